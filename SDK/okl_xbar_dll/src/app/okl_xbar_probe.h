/* Card probing and the decoders of board-attribute, signal and display replies. */
#ifndef OKL_XBAR_PROBE_H
#define OKL_XBAR_PROBE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
