/* Two-phase video switching and the seamless phase. */
#ifndef OKL_XBAR_VIDEO_SWITCH_H
#define OKL_XBAR_VIDEO_SWITCH_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
