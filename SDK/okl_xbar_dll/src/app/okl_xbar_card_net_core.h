/* Card network calls only the hardware server makes. */
#ifndef OKL_XBAR_CARD_NET_CORE_H
#define OKL_XBAR_CARD_NET_CORE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
