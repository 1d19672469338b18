/* Port parameters and output delays. */
#ifndef OKL_XBAR_PORT_PARAM_H
#define OKL_XBAR_PORT_PARAM_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
