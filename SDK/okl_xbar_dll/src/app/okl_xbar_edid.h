/* Port EDIDs, input EDID files and the built-in defaults. */
#ifndef OKL_XBAR_EDID_H
#define OKL_XBAR_EDID_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An EDID is two 128-byte blocks, each ending in the byte that makes it sum to 0. */
#define OKL_XBAR_EDID_LEN 256
#define OKL_XBAR_EDID_BLOCK_LEN 128

/* Built-in defaults: DVI for DVI, VGA and SDI cards, DP for DP cards, HDMI for every other
 * card and for the matrix itself. */
extern const u8 NLV_EDID_DEF_DVI[OKL_XBAR_EDID_LEN];
extern const u8 NLV_EDID_DEF_DP[OKL_XBAR_EDID_LEN];
extern const u8 NLV_EDID_DEF_HDMI[OKL_XBAR_EDID_LEN];

/* The port's EDID of edid_type into edid_buf (buf_len at least 256): port 0 gives the
 * matrix default; an input's presented EDID and an output's display EDID come from the
 * state database's cache when it holds one, else from the input EDID file or the card;
 * the default type builds the card's default. 0; -2 bad arguments, wrong direction or no
 * default; -5 lock; -1 card UART route; a negative card-link code. Bytes not obtained keep
 * the caller's fill. */
int okl_xbar_get_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type, u8 *edid_buf,
                           int buf_len);
/* The same without the cache (neither read nor filled). */
int okl_xbar_get_port_real_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type,
                                u8 *edid_buf, int buf_len);
/* Writes an input's EDID (to its EDID file or its card) or records an output's display
 * EDID; buf_len 128 (padded with 0xFF) or 256. 0; -2 bad arguments, wrong direction or
 * file not writable; -5 lock; -1 route; -8 state database; a negative card-link code. A
 * success is announced as a port-parameter change. */
int okl_xbar_set_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type,
                           const u8 *edid_buf, int buf_len);
/* The default input EDID of the card in slot_id, named after the device and the card, into
 * 256 bytes. 0; -1 NULL argument, or (slot 0) no device name; -2 card not normal (the
 * buffer is left as it was). */
int okl_xbar_get_edid_cardDefault(OBJ_OKL_XBAR_HANDLE *dllHandle, u32 slot_id, u8 *edid_buffer);

#ifdef __cplusplus
}
#endif

#endif
