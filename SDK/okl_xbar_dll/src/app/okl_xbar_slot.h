/* Slot power, UART routing, raw register access and card pass-through. */
#ifndef OKL_XBAR_SLOT_H
#define OKL_XBAR_SLOT_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
