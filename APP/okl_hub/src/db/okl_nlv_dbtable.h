/* The two databases of the matrix application: okl_hub.db (device row, cards, pipes,
 * connections, presets) and /tmp/db/okl_echo_cmd.db (busy queue tabECHO, EDID texts
 * tabEDID). Reads return the value, -2 for a bad key or no row, -5 when the database is
 * closed, -8 (-1 for force_set and output_delay) when the query failed; writes return 0,
 * -2, -5 or -8 and create a missing row first. */
#ifndef OKL_NLV_DBTABLE_H
#define OKL_NLV_DBTABLE_H

#include "okl_exbdb.h"
#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_NLV_HUB_DB "/nandflash/database/okl_hub.db"
#define OKL_NLV_ECHO_DB "/tmp/db/okl_echo_cmd.db"

/* Presets the accessors accept. */
#define OKL_NLV_MACRO_MAX 60
/* Longest tabECHO text. */
#define OKL_NLV_ECHO_TEXT_MAX 127

typedef enum OKL_ENUM_NELVORDB_TABLE {
    em_nlv_table_device = 0,
    em_nlv_table_card,
    em_nlv_table_pipe,
    em_nlv_table_connect,
    em_nlv_table_macro
} OKL_ENUM_NELVORDB_TABLE;

typedef enum OKL_ENUM_NELVORDB_FIELD_TABDEVICE {
    em_field_nlv_device_id = 0,
    em_field_nlv_device_model,
    em_field_nlv_device_type,
    em_field_nlv_device_sn,
    em_field_nlv_device_name,
    em_field_nlv_device_uart_rate,
    em_field_nlv_device_vid_innum,
    em_field_nlv_device_vid_outnum,
    em_field_nlv_device_aud_innum,
    em_field_nlv_device_aud_outnum,
    em_field_nlv_device_busy
} OKL_ENUM_NELVORDB_FIELD_TABDEVICE;

typedef enum OKL_ENUM_NELVORDB_FIELD_TABCARD {
    em_field_nlv_card_slotid = 0,
    em_field_nlv_card_direction,
    em_field_nlv_card_link_mode
} OKL_ENUM_NELVORDB_FIELD_TABCARD;

typedef enum OKL_ENUM_NELVORDB_FIELD_TABPIPE {
    em_field_nlv_pipe_tabid = 0,
    em_field_nlv_pipe_phy_index,
    em_field_nlv_pipe_type,
    em_field_nlv_pipe_direction,
    em_field_nlv_pipe_force_set,
    em_field_nlv_pipe_output_delay
} OKL_ENUM_NELVORDB_FIELD_TABPIPE;

typedef enum OKL_ENUM_NELVORDB_FIELD_TABCONNECT {
    em_field_nlv_connect_tabid = 0,
    em_field_nlv_connect_type,
    em_field_nlv_connect_up_pipe_id,
    em_field_nlv_connect_down_pipe_id
} OKL_ENUM_NELVORDB_FIELD_TABCONNECT;

typedef enum OKL_ENUM_NELVORDB_FIELD_TABMACRO {
    em_field_nlv_macro_tabid = 0,
    em_field_nlv_macro_used,
    em_field_nlv_macro_aud,
    em_field_nlv_macro_vid
} OKL_ENUM_NELVORDB_FIELD_TABMACRO;

extern const char *const okl_nelvordb_c_table_name[5];
extern const char *const okl_nelvordb_c_field_tabdevice[11];
extern const char *const okl_nelvordb_c_field_tabcard[3];
extern const char *const okl_nelvordb_c_field_tabpipe[6];
extern const char *const okl_nelvordb_c_field_tabconnect[4];
extern const char *const okl_nelvordb_c_field_tabmacro[4];

/* A popped tabECHO row; cmd_buffer is the caller's area of at least 128 bytes. */
typedef struct EXDB_OBJ_ECHOCMD_NORAML {
    u32 pid;
    u32 thread_id;
    char *cmd_buffer;
} CEXDB_OBJ_ECHOCMD_NORAML;

/* Output-list query of tabconnect. */
typedef struct OBJ_NLVDBTAB_CONNECT {
    s32 *downPipeID_buffer;
    int downPipeID_bufLength;
    int downPipeID_getLength;
} CVNLDBConnect;

/* ---- open, close, transactions ---- */
int okl_nelvordb_initial(void);
int okl_nlvdb_echocmd_initial(void);
int okl_nlv_dbtable_initial(void);
void okl_nelvordb_destroy(void);
void okl_nlvdb_echocmd_destroy(void);
void okl_nlv_dbtable_destroy(void);
void okl_nelvordb_mode_transaction(int flag);
int okl_nelvordb_is_open(void);

int okl_nelvordb_class_get_version(void);
int okl_nlvdb_echocmd_class_get_version(void);
int okl_nlv_dbtable_class_get_version(void);
int okl_nlvdb_card_class_get_version(void);
int okl_nlvdb_connect_class_get_version(void);
int okl_nlvdb_macro_class_get_version(void);
int okl_nlvdb_pipe_class_get_version(void);
int okl_nlvdb_device_class_get_version(void);

/* ---- row callbacks ---- */
int okl_nelvordb_backcall_Query_integer(void *arg, int ncol, char **values, char **names);
int okl_nelvordb_backcall_Query_string(void *arg, int ncol, char **values, char **names);
int okl_nlvdb_macro_backcall_Query_string(void *arg, int ncol, char **values, char **names);
int okl_nlvdb_echocmd_backcall_Query_string(void *arg, int ncol, char **values, char **names);
int okl_nlvdb_connect_parseDBQuery_Array(void *arg, int ncol, char **values, char **names);

/* ---- tabdevice ---- */
int okl_nlvdb_device_get_record(int dev_id, int field);
int okl_nlvdb_device_get_record_string(int dev_id, int field, char *buf, int buflen);
int okl_nlvdb_device_get_model(int dev_id, char *buf, int buflen);
int okl_nlvdb_device_get_sn(int dev_id, char *buf, int buflen);
int okl_nlvdb_device_get_name(int dev_id, char *buf, int buflen);
int okl_nlvdb_device_get_type(int dev_id);
int okl_nlvdb_device_get_uart_rate(int dev_id);
int okl_nlvdb_device_set_record(int dev_id, int field, int value);
int okl_nlvdb_device_set_port_number(int dev_id, int medium, int direction, int number);
int okl_nlvdb_device_insert_record(int dev_id);
void okl_nlvdb_device_factory_name(OBJ_OKL_XBAR_HANDLE *handle, int dev_id);
void okl_nlvdb_device_clearTable(void);

/* ---- tabcard ---- */
int okl_nlvdb_card_get_record(int slot, int field);
int okl_nlvdb_card_get_direction(int slot);
int okl_nlvdb_card_get_linkmode(int slot);
int okl_nlvdb_card_set_record(int slot, int field, int value);
int okl_nlvdb_card_set_direction(int slot, int direction);
int okl_nlvdb_card_set_linkmode(int slot, int link_mode);
int okl_nlvdb_card_insert_record(int slot);
void okl_nlvdb_card_clearTable(void);

/* ---- tabpipe (medium 0 video, 1 audio) ---- */
int okl_nlvdb_pipe_get_direction(int port, int medium);
int okl_nlvdb_pipe_set_direction(int port, int medium, int direction);
int okl_nlvdb_pipe_get_forcesetting(int port, int medium);
int okl_nlvdb_pipe_get_output_delay(int port, int medium);
int okl_nlvdb_pipe_set_forcesetting(int port, int medium, int flag);
int okl_nlvdb_pipe_set_output_delay(int port, int medium, int delay);
int okl_nlvdb_pipe_insert_record(int port, int medium);
void okl_nlvdb_pipe_clearTable(void);

/* ---- tabconnect ---- */
int okl_nlvdb_connect_get_input_port_id(int medium, int output);
int okl_nlvdb_connect_set_input_port_id(int medium, int output, int input);
int okl_nlvdb_connect_insert_record(int medium, int output);
int okl_nlvdb_connect_get_all_output_port_Id(int medium, int input, s32 *buf, int buflen);
int okl_nlvdb_connect_delete_by_output_port_id(int medium, int output);
void okl_nlvdb_connect_clearTable(void);

/* ---- tabmacro ---- */
int okl_nlvdb_macro_is_used(int preset);
/* Entries decoded into buf (at most buflen): the input, -1 no value (FF), -2 an input
 * (FE); the count, -2 bad preset or buffer, -5, -8 read failed, -9 no text. */
int okl_nlvdb_macro_get_value(int preset, int medium, s32 *buf, int buflen);
int okl_nlvdb_macro_get_audio(int preset, s32 *buf, int buflen);
int okl_nlvdb_macro_get_video(int preset, s32 *buf, int buflen);

/* ---- okl_echo_cmd.db ---- */
int okl_nlvdb_echocmd_set_normal(u32 pid, u32 thread_id, const char *text, int textlen);
int okl_nlvdb_echocmd_get_normal(u32 *pid, u32 *thread_id, char *buf, int buflen);
int okl_nlvdb_echocmd_get_edid(char *buf, int buflen);
/* Rows waiting in tabECHO as this process counts them. */
int okl_nlvdb_echocmd_pending(void);

#ifdef __cplusplus
}
#endif

#endif
