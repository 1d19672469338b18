/* Handlers of the upload, device, service, diagnostic, clock, default-input, serial-speed
 * and device-request commands. */
#ifndef OKL_CMDSET_SERVICE_H
#define OKL_CMDSET_SERVICE_H

#include "okl_cmdset.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- upload ------------------------------------------------------------------------- */

void okl_cmdset_set_load(OBJ_Q7_MSG *session);
/* The command step, or the finish step when currentID is OKL_Q7_CMD_ENDED. */
void okl_cmdset_set_load_normal(OBJ_Q7_MSG *session);
/* Writes the upload record (parameter text, connection text). */
void okl_cmdset_load_normal_record_fileinfo(OBJ_Q7_MSG *session);

/* ---- device and service ------------------------------------------------------------- */

void okl_cmdset_set_fp_lock(OBJ_Q7_MSG *session);
void okl_cmdset_get_fp_lock(OBJ_Q7_MSG *session);
void okl_cmdset_get_getfile(OBJ_Q7_MSG *session);
void okl_cmdset_set_kbtest(OBJ_Q7_MSG *session);
void okl_cmdset_ext_telnetd(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_log(OBJ_Q7_MSG *session);
void okl_cmdset_set_fct_isp(OBJ_Q7_MSG *session);
void okl_cmdset_get_security(OBJ_Q7_MSG *session);
void okl_cmdset_get_webpassword(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_cfgfile(OBJ_Q7_MSG *session);
/* Byte with a..z turned into A..Z. */
int uppercase(int c);
/* GET of a name of the download table: 1 for an unknown name (nothing sent), else 0 once
 * the file or an error was sent. */
int okl_cmdset_get_getfile_json(OBJ_Q7_MSG *session);
/* Sends folder/file: the READY line, the bytes, the OK line; ERR 012 for a path of the wrong
 * length or a file that is missing, empty or unreadable. */
void okl_cmdset_get_getfile_other(OBJ_Q7_MSG *session, const char *file, const char *folder);
/* Sends up to size bytes of the file at path raw, in 128-byte pieces 60 ms apart. */
void okl_cmdset_get_getfile_data(OBJ_Q7_MSG *session, const char *path, long size);
/* Size of the file at a device path; -1 missing, -2 cannot be opened. */
long okl_cmdset_get_filesize(const char *path);
/* 0 when the six card-programming values are valid, else -1. */
int check_isp_parameter(int slot, int baud, int data_bits, int parity, int stop_bits, int wait_s);

/* ---- diagnostics, clock, defaults, serial speed, device requests -------------------- */

void okl_cmdset_ext_switch_reg(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_volt(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_temperature(OBJ_Q7_MSG *session);
void okl_cmdset_get_log_tail(OBJ_Q7_MSG *session);
void okl_cmdset_get_time(OBJ_Q7_MSG *session);
void okl_cmdset_set_time(OBJ_Q7_MSG *session);
void okl_cmdset_get_def_vidin(OBJ_Q7_MSG *session);
void okl_cmdset_set_def_vidin(OBJ_Q7_MSG *session);
void okl_cmdset_get_uart_baud(OBJ_Q7_MSG *session);
void okl_cmdset_set_uart_baud(OBJ_Q7_MSG *session);
void okl_cmdset_set_reset(OBJ_Q7_MSG *session);
void okl_cmdset_set_factory(OBJ_Q7_MSG *session);
void okl_cmdset_ext_welcome(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_fflush(OBJ_Q7_MSG *session);
/* The weekday names of TIME and TIME?, index 0 (SUN) to 6 (SAT). */
extern const char *const m_okl_cmdset_day_of_week_list[7];

#ifdef __cplusplus
}
#endif

#endif
