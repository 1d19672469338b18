/* Switch-ready re-send, called by the hardware server. */
#ifndef OKL_XBAR_RESEND_H
#define OKL_XBAR_RESEND_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
