/* The matrix control library as the hardware server (the core) sees it: the application
 * API and the core's side of the inner-signal bus. */
#ifndef OKL_XBAR_DLL_FOR_CORE_H
#define OKL_XBAR_DLL_FOR_CORE_H

#include "okl_xbar_dll_for_app.h"
#include "okl_xbar_card_info_core.h"
#include "okl_xbar_card_net_core.h"
#include "okl_xbar_port_signal_core.h"
#include "okl_xbar_resend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One receive on the core's socket: 1 an event parsed, 0 nothing waiting, -5 malformed,
 * -2 bad argument. */
int okl_xbar_get_inner_signal_fromAPP(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info);
/* Forwards one event to every registered process whose mask shares a bit with it:
 * 0, -2 bad argument, -8 table not readable. */
int okl_xbar_set_inner_signal_toAPP(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info);

#ifdef __cplusplus
}
#endif

#endif
