/* Second-generation card services (order 0x22): generation probe, interrupt-event query,
 * and the card's own network settings. Network frames carry the summed check byte. Not
 * reentrant: callers hold the hardware lock and have routed the card UART. */
#ifndef OKL_PRTL_GEN2_H
#define OKL_PRTL_GEN2_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest configure data (64-byte request buffer, nibble-split). */
#define OKL_INPRTL_GEN2_NETBUF_MAX 27

/* Fills the unit's frame buffers with 0xFF; 0. */
int okl_inner_prtl_gen2_init(void);
/* netbuflen 0 sends netbuf[0] raw; 1..27 nibble-split; longer: -2. */
OKL_ERROR okl_inner_prtl_gen2_net_cfg(u8 netsubcom, u8 route_id, const u8 *netbuf, u8 netbuflen);
/* port_type 0xFF: no port type in the request. netbuflen 0 takes one raw byte. */
OKL_ERROR okl_inner_prtl_gen2_net_staus_get(u8 netsubcom, u8 route_id, u8 *netbuf, u8 netbuflen,
                                            s32 port_type);
/* The same; *getlen (may be null) receives the number of data bytes decoded into netbuf
 * (1 for the raw byte), 0 when nothing was decoded. */
OKL_ERROR okl_inner_prtl_gen2_net_staus_get_len(u8 netsubcom, u8 route_id, u8 *netbuf, u8 netbuflen,
                                                s32 port_type, u8 *getlen);
/* Card generation 0..255, -1 not a second-generation answer, or a transport/format code. */
s32 okl_inner_prtl_is_gen2card(void);
OKL_ERROR okl_inner_prtl_get_irq_information(u8 *getbuf, u16 buflen, u16 *getlen);

#ifdef __cplusplus
}
#endif

#endif
