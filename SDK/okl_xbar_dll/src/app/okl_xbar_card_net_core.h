/* Card network calls only the hardware server makes: no equality or clash checks. */
#ifndef OKL_XBAR_CARD_NET_CORE_H
#define OKL_XBAR_CARD_NET_CORE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The card result; the MAC is stored when the card took it. */
int okl_xbar_force_set_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac);
/* Address, mask and gateway under one hardware lock; each value the card takes is stored.
 * 0 when all three were taken, else the card result of the first refusal, so that the
 * caller retries a failed set-up. */
int okl_xbar_force_set_card_netcfg(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, const u8 *mask,
                                   const u8 *gate);

#ifdef __cplusplus
}
#endif

#endif
