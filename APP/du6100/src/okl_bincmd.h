/* The binary control protocol (libokl_bincmd): four-byte frames on a serial port, loaded
 * by the serial server in place of the ASCII library. Frame: instruction (bits 5..0, bit 6
 * marks a reply), two operands with bit 7 set, and the address byte (bit 7 set, bit 6 all
 * machines, bits 4..0 the machine number). Handlers of the instructions are declared in
 * okl_bincmd_subfunc.h. */
#ifndef OKL_BINCMD_H
#define OKL_BINCMD_H

#include <time.h>

#include "okl_prtl_frame_define.h"
#include "okl_xbar_app_device_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_BINCMD_FRAME_LEN 4
#define OKL_BINCMD_CMD_ROWS 64  /* instruction numbers 0..63 */
#define OKL_BINCMD_LOAD_MAX 64  /* entries kept by the load instruction */

/* Error codes of the error frame. */
#define OKL_BINCMD_ERR_FORM 1   /* operands not in the instruction's form; a recall failed */
#define OKL_BINCMD_ERR_RANGE 2  /* a number out of range; a broken frame */
#define OKL_BINCMD_ERR_REFUSED 4 /* no handler; a port or preset refused */

typedef enum OKL_BINCMD_MODE {
    em_okl_bincmd_normal = 0,
    em_okl_bincmd_data = 1,
    em_okl_bincmd_others = 2
} OKL_BINCMD_MODE;

typedef enum OKL_BINCMD_LOAD_TYPE {
    em_q6_load_vid = 0,
    em_q6_load_setup = 1
} OKL_BINCMD_LOAD_TYPE;

typedef struct q6_load_data_t {
    OKL_BINCMD_LOAD_TYPE load_type;
    u8 load_in;
    u8 load_out;
    u8 Reserved[2];
} OKL_STRUCT_Q6_LOAD_OBJ;

/* One protocol session (one serial port). */
typedef struct prtl_q6_host_device_message {
    OKL_BINCMD_MODE mode;
    u8 cmdbuff[8]; /* bytes 0..3: the frame being received */
    u8 edidbuff[255];
    OKL_STRUCT_Q6_LOAD_OBJ load_obj[OKL_BINCMD_LOAD_MAX];
    int load_obj_len; /* next entry of load_obj, 0..63 */
    int count;        /* frame bytes received, 0..4 */
    int error;        /* 0, or the error code of a broken frame */
    PORT_WRITE p_write;
    void *pwrite_param;
    void *dllhandle; /* not used: the library handle is app_dev_info->dllhandle */
    OKL_XBAR_APP_DEV_INFO *app_dev_info;
    time_t datatime;
    time_t time_out_boundary;
    int stat;
} OBJ_Q6_MSG;

typedef int (*OKL_BINCMD_HANDLER)(OBJ_Q6_MSG *s);

typedef struct okl_q6_cmd_array {
    OKL_BINCMD_HANDLER function_handel;
} OKL_STRUCT_Q6_CMD_ARRAY;

/* Library-wide values. The three amounts are set when a session is bound to the library:
 * inputs and outputs the port count, setups the preset count. */
extern u8 oq_prtl_q6_machine_number;
extern u8 OQ_PRTL_Q6_MIN_MACHINE_NUMBER;
extern u8 OQ_PRTL_Q6_MAX_MACHINE_NUMBER;
extern u8 oq_prtl_q6_input_amount;
extern u8 oq_prtl_q6_output_amount;
extern u8 oq_prtl_q6_setup_amount;

extern const OKL_STRUCT_Q6_CMD_ARRAY m_okl_bincmd_cmd_tag[OKL_BINCMD_CMD_ROWS];

/* The protocol object's operations. */
void *okl_bincmd_init(PORT_WRITE pwrite, void *param);
int okl_bincmd_init_lib(void *session, struct obj_okl_xbar_handle *dllhandle);
int okl_bincmd_unpacks(void *session, const u8 *databuff, int datalen);
int okl_bincmd_handle_packs(void *session, PORT_WRITE write);
int okl_bincmd_stat(void *session);
int okl_bincmd_get_mode(void *session);
int okl_bincmd_destroy(void *session);
int okl_bincmd_timeout_set(void *session, u32 ms);
int okl_bincmd_timeout_check(void *session);

/* Replies, sent only when the received address byte names this machine: the received
 * frame with bit 6 of byte 1 set (bytes 2..4 as they stand in cmdbuff), and the error
 * frame 0x50, byte 2 (codes 4 and 5) or 0x80, code | 0x80, machine | 0x80. */
void okl_bincmd_s_back(OBJ_Q6_MSG *s);
void okl_bincmd_s_err(OBJ_Q6_MSG *s, int code);

#ifdef __cplusplus
}
#endif

#endif
