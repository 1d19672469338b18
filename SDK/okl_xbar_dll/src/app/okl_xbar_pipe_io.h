/* Port directions, lane power and audio switching. */
#ifndef OKL_XBAR_PIPE_IO_H
#define OKL_XBAR_PIPE_IO_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
