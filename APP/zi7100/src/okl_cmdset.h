/* The ASCII control protocol (7100 command set): the protocol session, the line parser
 * and dispatcher, the command table with its help lists, the reply and error writers and
 * packet mode. Handlers of the commands are declared in okl_cmdset_subfunc.h. */
#ifndef OKL_CMDSET_H
#define OKL_CMDSET_H

#include <stdio.h>

#include "okl_prtl_frame_define.h"
#include "okl_xbar_app_device_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sizes, rows and error numbers -------------------------------------------------- */

#define OKL_Q7_LINE_MAX 256        /* characters of a line kept */
#define OKL_Q7_NAME_MAX 31         /* characters of a command word */
#define OKL_Q7_NAME_BUF 33         /* word, its blank, terminator */
#define OKL_Q7_PARAM_BUF 257       /* parameters, their blank, terminator */
#define OKL_Q7_REPLY_MAX 2048      /* bytes of one reply */
#define OKL_Q7_PACKET_DATA_MAX 1026 /* bytes after a packet's head: data and two check bytes */
#define OKL_Q7_PACKET_BUF 1030
#define OKL_Q7_PACKET_TIMEOUT_MS 5000
#define OKL_Q7_FIRST_PACKET_GRACE_MS 5000
/* Beyond the upload's own time-out, after which the busy state an uploading session holds
 * lapses: its own time-out check, which comes first, gives the state back itself; the
 * lapse only frees the device from a session that can no longer do so. */
#define OKL_Q7_BUSY_SLACK_MS 3000
/* How often a session in packet mode moves the busy state's deadline. */
#define OKL_Q7_BUSY_RENEW_MS 1000

#define OKL_Q7_CMD_ROWS 147 /* rows of the command table, the end row included */
#define OKL_Q7_CMD_LOOKUP 146 /* rows searched by the dispatcher */
#define OKL_Q7_CMD_NONE 146   /* currentID: no command selected */
#define OKL_Q7_CMD_ENDED 255  /* currentID: packet transfer finished or aborted */
#define OKL_Q7_HELP_ROWS 96   /* rows listed by HELP */

#define OKL_Q7_ROW_HANDSHAKE 0
#define OKL_Q7_ROW_PRST_AUD 39
#define OKL_Q7_ROW_LDEDID 82
#define OKL_Q7_ROW_LOAD 85
#define OKL_Q7_ROW_HELP 96
#define OKL_Q7_ROW_ECHO 114

#define OKL_Q7_ERR_FORMAT 1
#define OKL_Q7_ERR_NOCMD 2
#define OKL_Q7_ERR_RANGE 3
#define OKL_Q7_ERR_DEFIN 4
#define OKL_Q7_ERR_ISP 5
#define OKL_Q7_ERR_BUSY 6
#define OKL_Q7_ERR_TIMEOUT 8
#define OKL_Q7_ERR_XREPLY 10
#define OKL_Q7_ERR_FILE 12
#define OKL_Q7_ERR_TMPFILE 13
#define OKL_Q7_ERR_SECURITY 14
#define OKL_Q7_ERR_PACKET_ID 22
#define OKL_Q7_ERR_PACKET_LEN 23
#define OKL_Q7_ERR_PRESET 24
#define OKL_Q7_ERR_PORT_USED 31
#define OKL_Q7_ERR_FAILED 34

/* ---- the session -------------------------------------------------------------------- */

typedef enum OKL_EM_Q7_MODE {
    em_q7_mode_normal = 0,
    em_q7_mode_packet = 1,
    em_q7_mode_other = 2
} OKL_EM_Q7_MODE;

typedef enum OKL_EM_Q7_COMMAND_STAUS {
    EM_Q7_COMMAND_INVALID = 0,
    EM_Q7_COMMAND_VALID_HEAD = 1,
    EM_Q7_COMMAND_RECEIVING = 2,
    EM_Q7_COMMAND_VALID_TAIL = 3,
    EM_Q7_COMMAND_RECEIVE_FINISH = 4,
    EM_Q7_PACKET_ID_RECEIVING = 5,
    EM_Q7_PACKET_LENGTH_RECEIVING = 6,
    EM_Q7_PACKET_DATA_RECEIVING = 7,
    EM_Q7_PACKET_CRC_RECEIVING = 8,
    EM_Q7_PACKET_RECEIVE_FINISH = 9
} OKL_EM_Q7_COMMAND_STAUS;

/* Session stat as the servers see it; never negative. */
typedef enum OKL_EM_Q7_STAT {
    em_q7_stat_idle = 0,
    em_q7_stat_line = 1,
    em_q7_stat_ready = 2,
    em_q7_stat_packet_in = 3,
    em_q7_stat_packet_out = 4
} OKL_EM_Q7_STAT;

/* The upload target of packet mode. */
typedef struct obj_tmpfile_info {
    char path[128];
    FILE *fp;
    u32 size;
    u32 check_code;
} OBJ_TMPFILE_INFO;

typedef struct prtl_q7_command {
    char content[OKL_Q7_LINE_MAX + 1];
    OKL_EM_Q7_COMMAND_STAUS status;
    u16 deviceAddress;
    char currentName[OKL_Q7_NAME_BUF];
    u16 currentID;
    char currentParameters[OKL_Q7_PARAM_BUF];
    u32 packetDataTotalLength;
    u8 packet[OKL_Q7_PACKET_BUF];
    u16 previousPacketID;
    u32 packetDataReceivedLength;
    char packetErrorType;
} prtl_q7_command;

typedef struct prtl_q7_response {
    char content[OKL_Q7_REPLY_MAX + 1];
    u16 byteLength;
    u16 deviceAddress;
} prtl_q7_response;

typedef struct prtl_q7_host_device_message {
    prtl_q7_command commandMessage;
    OKL_EM_Q7_MODE commandMode;
    u16 commandReceivedIndex;
    prtl_q7_response responseMessage;
    PORT_WRITE p_write;
    void *pwrite_param;
    OBJ_TMPFILE_INFO tmpfile_info;
    int stat;
    OKL_XBAR_APP_DEV_INFO *app_dev_info;
    u32 datatime;           /* monotonic ms of the last input */
    u32 time_out_boundary;  /* idle limit of a line in ms; 0 never times out */
    /* The rest of a packet refused in packet mode is dropped in normal mode, so that upload
     * data never runs as command lines: first the bytes of its length field that had not
     * arrived, then the bytes that field announced. A pause of one second also ends it. */
    u8 discardHeadLeft;
    u8 discardHead[2];
    u32 discardLeft;
    /* This session's name as the holder of the device's busy state, unique in the process,
     * and when it last moved the busy state's deadline. */
    u32 busyHolder;
    u32 busyRenewed;
} OBJ_Q7_MSG;

/* ---- the command table -------------------------------------------------------------- */

typedef void (*OKL_Q7_CMD_HANDLE)(OBJ_Q7_MSG *session);

typedef struct okl_struct_q7_cmd_array {
    int cmd_id;
    const char *cmdname;
    OKL_Q7_CMD_HANDLE function_handel;
    const char *help_func;
    const char *help_syn;
} OKL_STRUCT_Q7_CMD_ARRAY;

extern const OKL_STRUCT_Q7_CMD_ARRAY m_okl_cmdset_cmd_tag[OKL_Q7_CMD_ROWS];

/* ---- session operations (the protocol object) --------------------------------------- */

/* NULL when the session cannot be allocated. */
void *okl_cmdset_init(PORT_WRITE pwrite, void *param);
int okl_cmdset_init_lib(void *session, struct obj_okl_xbar_handle *dllhandle);
/* 0 a line or packet is ready, -1 more bytes needed, -2 null or empty input or bad mode. */
int okl_cmdset_unpacks(void *session, const u8 *databuff, int datalen);
int okl_cmdset_handle_packs(void *session, PORT_WRITE write);
int okl_cmdset_stat(void *session);
int okl_cmdset_getmode(void *session);
int okl_cmdset_destroy(void *session);
int okl_cmdset_timeout_set(void *session, u32 ms);
/* Non-zero when it timed the session out. */
int okl_cmdset_timeout_check(void *session);
void okl_cmdset_timeout_rebacknormal(OBJ_Q7_MSG *session);

/* Monotonic milliseconds (wrapping), the clock of the idle limits. */
u32 okl_cmdset_now_ms(void);

/* ---- line parser and dispatcher ----------------------------------------------------- */

int unpacks_NormalCommand(OBJ_Q7_MSG *session, const u8 *bytes, int count);
/* 1 no '@' (address 1), 0 an address was read (off_point after the '@'), 255 null
 * arguments. An address that is not a number 1..65535 reads as 0. */
int okl_cmdset_get_dev_address(char *cmdbuf, u16 *addrvalue, char **off_point);
/* 0, 253 (blank directly before '|': the rest of the line is dropped) or 255. */
int okl_cmdset_get_order(char *cmdbody, char *cmdname, int namebuf_len, char *cmdval, int valbuf_len,
                         char **next_point);
/* Removes every blank and appends one; the buffer needs room for one more character
 * when the text holds no blank. */
void okl_cmdset_delet_SP(char *str_buffer);
void okl_cmdset_handle_normal(OBJ_Q7_MSG *session);
bool_t okl_cmdset_cmd_noparam_valid(OBJ_Q7_MSG *session);
bool_t okl_cmdset_cmd_param_valid(OBJ_Q7_MSG *session);

/* ---- help --------------------------------------------------------------------------- */

void okl_cmdset_get_help(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_help(OBJ_Q7_MSG *session);
void okl_cmdset_get_help_by_index(OBJ_Q7_MSG *session, int first, int last);
void okl_cmdset_qsort(int *buff, int left, int right);

/* ---- replies ------------------------------------------------------------------------ */

int okl_cmdset_backheader(OBJ_Q7_MSG *session);
void okl_cmdset_s_back(OBJ_Q7_MSG *session, const char *text);
void okl_cmdset_s_back_onlyheader(OBJ_Q7_MSG *session);
void okl_cmdset_s_back_onlyresponse(OBJ_Q7_MSG *session, const char *text, int last);
void okl_cmdset_s_err(OBJ_Q7_MSG *session, int code);
void okl_cmdset_s_err_busy(OBJ_Q7_MSG *session);
void okl_cmdset_no_cmd(OBJ_Q7_MSG *session);
/* Bytes through the session's writer as they are. */
void okl_cmdset_write_raw(OBJ_Q7_MSG *session, const char *bytes, int len);

/* The handshake and the deferred answer of an upload that ended in a restart. */
void okl_cmdset_get_ok(OBJ_Q7_MSG *session);
void okl_cmdset_check_echo_load_infor(OBJ_Q7_MSG *session);

/* ---- packet mode -------------------------------------------------------------------- */

/* Entering packet mode takes the device from normal to busy in one step: -1 (nothing
 * changed) when the device was not normal or its state could not be set; the caller
 * answers ERR 006. Leaving it (or any other call) gives 0. */
int okl_cmdset_set_prtl_mode(OBJ_Q7_MSG *session, OKL_EM_Q7_MODE mode);
int unpacks_PacketCommand(OBJ_Q7_MSG *session, const u8 *bytes, int count);
void okl_cmdset_handle_packet(OBJ_Q7_MSG *session);
/* The finishing step of an upload command: runs once all announced bytes are written
 * (currentID is then OKL_Q7_CMD_ENDED); it closes tmpfile_info.fp (setting it NULL), leaves
 * packet mode and answers. */
typedef void (*OKL_Q7_PACKET_FINISH)(OBJ_Q7_MSG *session);
void okl_cmdset_packet_handle(OBJ_Q7_MSG *session, OKL_Q7_PACKET_FINISH q7_fun_normal);

#ifdef __cplusplus
}
#endif

#endif
