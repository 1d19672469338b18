/* Input-card orders: factory reset (0x14), input-signal information (0x12), EDID read
 * (0x1A) and write (0x11). Frames carry the summed check byte. Not reentrant: callers
 * hold the hardware lock and have routed the card UART. */
#ifndef OKL_PRTL_INCARD_H
#define OKL_PRTL_INCARD_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the unit's frame buffers with 0xFF; 0. */
int okl_inner_prtl_incard_init(void);
OKL_ERROR okl_inner_prtl_incard_factory(u8 fac_mode);
/* Payload of the 0x12 reply (format byte first) into getbuf. */
OKL_ERROR okl_inner_prtl_get_insignal_information(u8 *getbuf, u16 buflen, u16 *getlen);
/* Four 64-byte blocks into edid_buffer (needs 256 bytes for a full read). */
OKL_ERROR okl_inner_prtl_get_in_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len);
/* buffer_len 128 (padded with 0xFF) or 256. */
OKL_ERROR okl_inner_prtl_set_in_edid(u8 port_num, const u8 *edid_buffer, u16 buffer_len);

#ifdef __cplusplus
}
#endif

#endif
