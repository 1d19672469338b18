/* Card-record calls only the hardware server makes. */
#ifndef OKL_XBAR_CARD_INFO_CORE_H
#define OKL_XBAR_CARD_INFO_CORE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores a slot's card record (a card that is not normal is stored as the defaults and
 * loses its network, seamless and EDID rows) and refreshes the EPLD interrupt mask.
 * 0 or -2; the individual writes are not reported. */
int okl_xbar_set_card_information(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card);

#ifdef __cplusplus
}
#endif

#endif
