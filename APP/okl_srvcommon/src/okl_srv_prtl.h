/* Driving a protocol session (the object a protocol library exports as g_okl_prtl_obj) the
 * way every control server does. */
#ifndef OKL_SRV_PRTL_H
#define OKL_SRV_PRTL_H

#include <stddef.h>

#include "okl_prtl_frame_define.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The idle limit servers give their sessions, in milliseconds. */
#define OKL_SRV_PRTL_TIMEOUT_MS 3000

/* Feeds bytes one per unpacks call and runs handle_packs with writer after each complete
 * command or packet. Returns the number of handle_packs calls. */
int okl_srv_prtl_feed(const OBJ_OKL_PTRL_FRAME *obj, void *session, const u8 *bytes, size_t n, PORT_WRITE writer);

/* Whether a line from outside the client's own stream (a notification, a query of the
 * supervisor) must wait: the client has a line begun (stat 1) or an upload runs (stat 3,
 * or packet mode by get_mode). Fed then, it would cut into the command or the upload. */
int okl_srv_prtl_line_held(const OBJ_OKL_PTRL_FRAME *obj, void *session);

#ifdef __cplusplus
}
#endif

#endif
