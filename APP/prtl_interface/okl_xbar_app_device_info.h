/* Device-information interface: the device row, presets, default inputs, port status,
 * HDCP, directions, output delays, fans, temperatures, voltages and versions, as the
 * protocol libraries and the JSON tool read and change them.
 *
 * Device settings and presets live in the application database okl_hub.db (owned by the
 * main application); this unit reaches it through a SQLite connection of its own, with
 * every value bound. Live values go through the matrix control library. */
#ifndef OKL_XBAR_APP_DEVICE_INFO_H
#define OKL_XBAR_APP_DEVICE_INFO_H

#include "okl_types.h"
#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- record and device row ------------------------------------------------------- */

/* One per protocol session (heap). */
typedef struct okl_xbar_app_dev_info {
    OBJ_OKL_XBAR_HANDLE *dllhandle;
    int app_db_fd; /* always 0 */
    u16 devtype;   /* port count of the chassis */
    u16 inport_num;
    u16 outport_num;
} OKL_XBAR_APP_DEV_INFO;

/* Columns of the device row (tabdevice, dev_id 0). */
typedef enum EM_DEV_INFO_INDEX {
    em_dev_index_model = 0,
    em_dev_index_type = 1,
    em_dev_index_sn = 2,
    em_dev_index_name = 3,
    em_dev_index_uart_rate = 4,
    em_dev_index_vid_in_number = 5,
    em_dev_index_vid_out_number = 6,
    em_dev_index_aud_in_number = 7,
    em_dev_index_aud_out_number = 8,
    em_dev_index_busy_stat = 9,
    em_dev_index_max = 10
} EM_DEV_INFO_INDEX;

/* Column names, indexed by EM_DEV_INFO_INDEX. */
extern const char *const m_okl_xbar_app_devtable_head[em_dev_index_max];

/* NULL for a NULL session or when memory runs out. */
OKL_XBAR_APP_DEV_INFO *okl_xbar_app_device_info_init(OBJ_OKL_XBAR_HANDLE *dllhandle);
void okl_xbar_app_device_info_destroy(OKL_XBAR_APP_DEV_INFO *app_dev);

/* Column of the device row as text, cut at the first CR or LF and at bufflen - 1; its
 * length, 0 on any failure (buffer then untouched). */
int okl_xbar_app_get_from_app_db(EM_DEV_INFO_INDEX index, char *getbuff, int bufflen);
/* Writes datalen bytes of setbuff (text for indexes 0-3, a decimal number otherwise);
 * non-zero on success, 0 on failure, NULL setbuff, datalen 0 or a missing device row. */
int okl_xbar_app_set_to_app_db(EM_DEV_INFO_INDEX index, const char *setbuff, int datalen);

/* The record is not used by these (it may be NULL). Getters: the length, 0 on failure.
 * Setters: the result of the database write (non-zero success). */
int okl_xbar_app_get_model(OKL_XBAR_APP_DEV_INFO *app_dev, char *buffer, int bufflen);
int okl_xbar_app_get_name(OKL_XBAR_APP_DEV_INFO *app_dev, char *buffer, int bufflen);
int okl_xbar_app_get_sn(OKL_XBAR_APP_DEV_INFO *app_dev, char *buffer, int bufflen);
int okl_xbar_app_set_model(OKL_XBAR_APP_DEV_INFO *app_dev, const char *text, int datalen);
int okl_xbar_app_set_sn(OKL_XBAR_APP_DEV_INFO *app_dev, const char *text, int datalen);
/* Starts /nandflash/script/dns-name -s NAME in the background (no shell, reaped), then
 * writes the name column. */
int okl_xbar_app_set_name(OKL_XBAR_APP_DEV_INFO *app_dev, const char *name, int datalen);
void okl_xbar_app_set_model_default(OKL_XBAR_APP_DEV_INFO *app_dev);
/* 0 with *baud set, or -1 leaving *baud unchanged. */
int okl_xbar_app_get_baud(OKL_XBAR_APP_DEV_INFO *app_dev, long *baud);
/* The result of the database write (non-zero success). */
int okl_xbar_app_set_baud(OKL_XBAR_APP_DEV_INFO *app_dev, long baud);

/* Stored video input and output counts into *in / *out (each unchanged when its read
 * fails) and into the record; *in + *out, 0 for NULL arguments. */
int okl_xbar_app_get_video_infoio(OKL_XBAR_APP_DEV_INFO *app_dev, u16 *in, u16 *out);
u16 okl_xbar_app_get_video_in(OKL_XBAR_APP_DEV_INFO *app_dev);
u16 okl_xbar_app_get_video_out(OKL_XBAR_APP_DEV_INFO *app_dev);
u16 okl_xbar_app_get_devtype(OKL_XBAR_APP_DEV_INFO *app_dev);

/* ---- presets and default inputs ---------------------------------------------------- */

/* Presets are numbered 1..OKL_XBAR_APP_PRESET_MAX; layers 'v' (video) and 'a' (audio). */
#define OKL_XBAR_APP_PRESET_MAX 60
/* Longest stored layer text (two hex digits per port). */
#define OKL_XBAR_APP_PRESET_TEXT_MAX 511
/* Result of a recall that cannot be read or no longer fits the port directions. */
#define OKL_XBAR_APP_PRESET_RECALL_FAIL 34

/* Rows of tabmacro; 0 on any failure. */
int okl_xbar_app_get_preset_max(void);
/* 0; -1 failure (bad preset, text over 511 characters, no such row, write failed ten
 * times); -2 other layer letter. */
int okl_xbar_app_set_preset_state(int preset, char a_or_v, const u8 *buff, int datalen);
/* Bytes decoded into buffer (at most buflen); 0 no row, database unreadable or an empty
 * state; -2 other letter or preset not used; -1 used flag not a number. */
int okl_xbar_app_get_preset_state(int preset, char a_or_v, u8 *buffer, int buflen);
/* >= 0 success; -1 failure. */
int okl_xbar_app_set_preset_used(int preset, int flag);
/* Used preset numbers, in the database's order, at most buflen; 0 on failure. */
int okl_xbar_app_get_preset_used(s8 *buff, int buflen);
/* Stores the current video and audio routing into the preset (both layers or neither):
 * 0; -1 bad arguments or the write failed. The used flag is the caller's. */
int okl_xbar_app_set_cursw2preset(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset);
/* Marks the preset used and stores the current routing into it: 0; -1 bad arguments or
 * the used flag not written (nothing stored); -2 the routing not stored (the used flag
 * back as it was). */
int okl_xbar_app_store_preset(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset);
/* Recalls the preset: 0, or 34 when it cannot be read or does not fit the current port
 * directions (nothing switched then). */
int okl_xbar_app_set_preset2cursw(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset);

/* Default input of an output from /nandflash/config/okl_hub.cfg; -1 file unreadable, -2
 * no such line, -3 no "=" in the line. */
int okl_xbar_app_get_def_vidin(int outport_id);
/* Rewrites the output's line; 0, -1 failure. Sends no inner signal: the caller announces
 * the change. */
int okl_xbar_app_set_def_vidin(int outport_id, int inport_id);

/* ---- port status, HDCP, directions and output delays ------------------------------- */

/* 1 display, 0 none; -1 card not working, board type excluded or read error; -2 port not
 * an active output. */
int okl_xbar_app_get_out_dislpay(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id, int check_boardtype);
/* 1 signal, 0 none; -1 slot empty or read error; -2 port not an active input. */
int okl_xbar_app_get_in_signal(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id);
/* 1 HDCP active, 0 not; -1 otherwise. */
int okl_xbar_app_get_hdcp_stat(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id);
/* port_dir 0 input, 1 output. The mode; -1; -10 card type without HDCP control; a
 * parameter-read error. */
int okl_xbar_app_get_hdcp_mod(OKL_XBAR_APP_DEV_INFO *app_dev, int port_dir, int port_id, int b_act_version);
/* The mode written; -1 (also for a negative mode); -10; a parameter-write error. */
int okl_xbar_app_set_hdcp_mod(OKL_XBAR_APP_DEV_INFO *app_dev, int port_dir, int port_id, int mode,
                              int b_act_version);

/* Directions: -3 for a port outside 1..N (or a bad direction). */
int okl_xbar_app_get_vid_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid);
int okl_xbar_app_get_aud_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid);
int okl_xbar_app_get_vid_active_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid);
int okl_xbar_app_get_aud_active_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid);
/* dir; -3 bad port or dir; -1 the library refused. */
int okl_xbar_app_set_vid_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, int dir);
int okl_xbar_app_set_aud_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, int dir);

/* Delay step; -3 bad port. */
int okl_xbar_app_get_outport_delay(OKL_XBAR_APP_DEV_INFO *app_dev, int portid);
/* delay_step; -3 bad port or delay (0..15); -1 the library refused. */
int okl_xbar_app_set_outport_delay(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, s8 delay_step);
/* The okl_hub.db copy (tabpipe.output_delay of the port's video row, created when
 * missing). */
void okl_xbar_app_set_outport_delay_toDB(int portid, s8 delay_step);

/* ---- fans, temperatures, voltages and versions ------------------------------------- */

/* Fans a status read reports; fan_gear and fan_state hold this many for fan_id 255. */
#define OKL_XBAR_APP_FAN_NUM 8
#define OKL_XBAR_APP_FAN_ALL 255

/* fan_id 1..8 fills element 0, 255 elements 0..7. 0; -1 read error, not exactly eight
 * fans, fan id out of range. */
int okl_xbar_app_get_fanstatus(OKL_XBAR_APP_DEV_INFO *app_dev, int fan_id, int *fan_gear, int *fan_state);
/* force_flag 1 marks the fan forced in /tmp/.forcefan, 0 releases it, 2 refuses a forced
 * fan (-2). 0; -2; -1 write error or fan id outside 1..31, level outside 0..7. */
int okl_xbar_app_set_fanstatus(OKL_XBAR_APP_DEV_INFO *app_dev, int fan_id, int fan_gear, int force_flag);
/* The decimal number in the file (a device path); -1 when it cannot be opened or read. */
int isFileExist(const char *file_name);

/* Card temperature (slot 1..N/2, 203 controller, 205 monitor): 0; -1. */
int okl_xbar_app_get_hwtemp(OKL_XBAR_APP_DEV_INFO *app_dev, int slotid, int *tinter, int *tfloat, bool_t *tstate);
/* Chassis temperature from the switch chip: 0; -1. */
int okl_xbar_app_get_ext_21167temp(OKL_XBAR_APP_DEV_INFO *app_dev, int *tinter, int *tfloat);
/* power_id 0, 205, 255: the power supplies (255 both, in consecutive elements); any other
 * value a slot. 0; -1. */
int okl_xbar_app_get_ext_hwvolt(OKL_XBAR_APP_DEV_INFO *app_dev, int power_id, int *tinter, int *tfloat,
                                int *volt_state);

/* Version record through the version tool: 0; -1 NULL argument; -2 the tool cannot be
 * started; -3 no output. Numbers that do not parse keep their values. */
int okl_xbar_app_get_version(const char *app_name_string, int *major, int *minor, int *build);
void okl_xbar_app_get_keyb_ver(u8 isSoftKB, int *major, int *minor, int *build);
void okl_xbar_app_set_version(const char *app_name_string, int major, int minor, int build);

#ifdef __cplusplus
}
#endif

#endif
