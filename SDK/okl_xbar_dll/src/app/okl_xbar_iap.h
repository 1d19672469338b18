/* Card firmware update and its progress. */
#ifndef OKL_XBAR_IAP_H
#define OKL_XBAR_IAP_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
