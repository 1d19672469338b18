/* Card network settings. */
#ifndef OKL_XBAR_CARD_NET_H
#define OKL_XBAR_CARD_NET_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
