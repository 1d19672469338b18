/* Port EDIDs, input EDID files and the built-in defaults. */
#ifndef OKL_XBAR_EDID_H
#define OKL_XBAR_EDID_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
