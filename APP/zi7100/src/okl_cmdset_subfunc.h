/* Command handlers of the 7100 command set and the functions they share. A handler takes
 * the session, whose currentParameters hold the parameters upper-cased, without blanks and
 * with one trailing blank, and reports every outcome through the reply writers. */
#ifndef OKL_CMDSET_SUBFUNC_H
#define OKL_CMDSET_SUBFUNC_H

#include "okl_cmdset.h"
#include "okl_xbar_dll_for_app.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- shared ------------------------------------------------------------------------- */

/* The session's library handle and port count (NULL and 0 before init_dll). */
OBJ_OKL_XBAR_HANDLE *okl_cmdset_dll(OBJ_Q7_MSG *session);
int okl_cmdset_ports(OBJ_Q7_MSG *session);

/* Announces a changed system parameter (inner signal 0x2000); code is value << 8 | the
 * EM_OKL_SYS_PARAM code. A NULL handle sends nothing. */
void okl_cmdset_send_sys_irq(OBJ_OKL_XBAR_HANDLE *handle, u32 code);

typedef enum OKL_EM_PEMONITOR_STATUS_ID {
    em_monitor_status_id_temperature = 0,
    em_monitor_status_id_voltage = 1,
    em_monitor_status_id_fan = 2,
    em_monitor_status_id_poe = 3,
    em_monitor_status_id_ps1 = 4,
    em_monitor_status_id_ps2 = 5,
    em_monitor_status_id_hw_version = 6
} OKL_EM_PEMONITOR_STATUS_ID;

/* 0 or 1 for the digit at index of the monitor status file, -1 otherwise. */
int okl_cmdset_get_pemonitor_status(int index);
/* Defaults 0, -1, -1; the digits 6, 4 and 5 of the file when it can be read. */
void okl_cmdset_get_pemonitor_status_psu(int *hw_version, int *ps1, int *ps2);

/* Pacing pauses of the replies (help rows, the pause of destroy). Tests turn them off. */
void okl_cmdset_pace_sleep(u32 ms);
void okl_cmdset_set_pacing(int enable);

/* The process-wide lock over the library's switch queues, which every session of the
 * process shares: held from a command's first stash to its commit. Recursive. */
void okl_cmdset_switch_lock(void);
void okl_cmdset_switch_unlock(void);
/* Empties the queues of a command refused after it stashed. */
void okl_cmdset_switch_discard(OBJ_OKL_XBAR_HANDLE *handle);

/* ---- switching ---------------------------------------------------------------------- */

void okl_cmdset_set_vid(OBJ_Q7_MSG *session);
void okl_cmdset_set_aud(OBJ_Q7_MSG *session);
void okl_cmdset_set_av(OBJ_Q7_MSG *session);
void okl_cmdset_set_route(OBJ_Q7_MSG *session);
void okl_cmdset_get_vid(OBJ_Q7_MSG *session);
void okl_cmdset_get_aud(OBJ_Q7_MSG *session);
void okl_cmdset_get_route(OBJ_Q7_MSG *session);
/* type_flag 1 video, 2 audio, 3 both: 1 valid, 0 not. */
int okl_cmdset_is_valid_param_setSwitch(OBJ_Q7_MSG *session, int type_flag, const char *parambuffer, int buflen);
int okl_cmdset_is_valid_param_getSwitch(OBJ_Q7_MSG *session, int type_flag, const char *parambuffer, int buflen);
/* Start of the all-output pair ('*' as the first and only all-output pair), or NULL. */
const char *okl_cmdset_get_last_allswitch_string_start(const char *vidparameter);
/* Input at the start of text to every current output, committed: 1 done, 0 refused. */
int okl_cmdset_set_vid_all(OBJ_Q7_MSG *session, const char *text);
int okl_cmdset_set_aud_all(OBJ_Q7_MSG *session, const char *text);
void okl_cmdset_get_switch(OBJ_Q7_MSG *session, int type_flag);
void okl_cmdset_get_vid_all(OBJ_Q7_MSG *session);
void okl_cmdset_get_aud_all(OBJ_Q7_MSG *session);

/* ---- presets ------------------------------------------------------------------------ */

void okl_cmdset_get_prst_vid(OBJ_Q7_MSG *session);
void okl_cmdset_get_prst_aud(OBJ_Q7_MSG *session);
void okl_cmdset_get_prst_list(OBJ_Q7_MSG *session);
void okl_cmdset_set_prst_rcl(OBJ_Q7_MSG *session);
void okl_cmdset_set_prst_sto(OBJ_Q7_MSG *session);
void okl_cmdset_ext_prst_vid(OBJ_Q7_MSG *session);

/* ---- lanes and groups --------------------------------------------------------------- */

void okl_cmdset_set_ext_slot_vid(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_gvid(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_gvid(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_group(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_group(OBJ_Q7_MSG *session);

/* ---- notifications ------------------------------------------------------------------ */

void okl_cmdset_echo_command(OBJ_Q7_MSG *session);

/* ---- identity, versions and port information (okl_q7_matrix_information) ----------- */

void okl_cmdset_get_model(OBJ_Q7_MSG *session);
void okl_cmdset_fct_model(OBJ_Q7_MSG *session);
void okl_cmdset_get_name(OBJ_Q7_MSG *session);
void okl_cmdset_set_name(OBJ_Q7_MSG *session);
void okl_cmdset_set_defname(OBJ_Q7_MSG *session);
void okl_cmdset_get_build_date(OBJ_Q7_MSG *session);
void okl_cmdset_get_version(OBJ_Q7_MSG *session);
void okl_cmdset_get_prot_version(OBJ_Q7_MSG *session);
void okl_cmdset_get_sn(OBJ_Q7_MSG *session);
void okl_cmdset_fct_sn(OBJ_Q7_MSG *session);
void okl_cmdset_fct_manufacture(OBJ_Q7_MSG *session);
void okl_cmdset_get_manufacture(OBJ_Q7_MSG *session);
void okl_cmdset_ext_matrix_type(OBJ_Q7_MSG *session);
void okl_cmdset_get_info_io(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_info_io(OBJ_Q7_MSG *session);
void okl_cmdset_get_fpga_ver(OBJ_Q7_MSG *session);
void okl_cmdset_get_info_prst(OBJ_Q7_MSG *session);
void okl_cmdset_fct_io(OBJ_Q7_MSG *session);
/* "YYYY/MM/DD hh:mm:ss" of the library's build. */
const char *okl_cmdset_build_date_text(void);

#ifdef __cplusplus
}
#endif

#endif
