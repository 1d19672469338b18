/* The protocol object a control server loads (dlopen + dlsym of g_okl_prtl_obj): one
 * interface version and nine operations on opaque protocol sessions. The ASCII library
 * (libokl_cmdset) and the binary library (libokl_bincmd) export an object of this type
 * under the same name, so a server can take either one by path. */
#ifndef OKL_PRTL_FRAME_DEFINE_H
#define OKL_PRTL_FRAME_DEFINE_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_PRTL_FRAME_VERSION 0x00010100u

/* Length of the connection text every server's port object starts with. */
#define OKL_PRTL_CLINFO_LEN 128

/* The server's reply writer: bytes written, 0 when the peer cannot take data now, or a
 * negative error. The protocol libraries ignore the result. */
typedef int (*PORT_WRITE)(const u8 *buff, int buf_len, void *cldev_info);

/* What a protocol library knows of a server's port object: its first member, the
 * NUL-terminated connection text "program pid thread peer-address peer-port" (the serial
 * server puts its device path and baud rate in the last two fields). The rest of the
 * server's object is opaque. */
typedef struct port_ctx {
    char clinfo[OKL_PRTL_CLINFO_LEN];
} port_ctx;

struct obj_okl_xbar_handle;

/* Operations; a session handle is opaque and used by one thread at a time. */
typedef void *(*PRTL_INIT)(PORT_WRITE pwrite, void *param);
typedef int (*PRTL_UNPACKS)(void *session, const u8 *databuff, int datalen);
typedef int (*PRTL_HANDLE_PACKS)(void *session, PORT_WRITE write);
typedef int (*PRTL_STAT)(void *session);
typedef int (*PRTL_GETMODE)(void *session);
typedef int (*PRTL_DESTROY)(void *session);
typedef int (*PRTL_TIMEOUT_SET)(void *session, u32 ms);
typedef int (*PRTL_TIMEOUT_CHECK)(void *session);
typedef int (*PRTL_INIT_DLL)(void *session, struct obj_okl_xbar_handle *dllhandle);

typedef struct obj_okl_prtl_frame {
    u32 version;
    PRTL_INIT init;
    PRTL_UNPACKS unpacks;
    PRTL_HANDLE_PACKS handle_packs;
    PRTL_STAT stat;
    PRTL_GETMODE get_mode;
    PRTL_DESTROY destory;
    PRTL_TIMEOUT_SET timeout_set;
    PRTL_TIMEOUT_CHECK timeout_check;
    PRTL_INIT_DLL init_dll;
} OBJ_OKL_PTRL_FRAME;

extern OBJ_OKL_PTRL_FRAME g_okl_prtl_obj;

#ifdef __cplusplus
}
#endif

#endif
