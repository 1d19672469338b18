/* EDID transfer in four nibble-split blocks, shared by the input- and output-card units
 * (internal to src/prtl). */
#ifndef OKL_PRTL_EDID_H
#define OKL_PRTL_EDID_H

#include "okl_prtl_frame.h"

namespace oklprtl {

/* com_len of an EDID block frame: sub byte, block byte, 128 nibble bytes. */
constexpr u8 kEdidBlockComLen = 0x82;
constexpr int kEdidBlocks = 4;
constexpr int kEdidBlockBytes = 64;
constexpr int kEdidBytes = kEdidBlocks * kEdidBlockBytes;

/* Sends the read request (sub = port) and collects the four block frames into edid.
 * log_missing: the input-card form names the missing block in the log. */
OKL_ERROR edid_read(const Unit &unit, u8 order, u8 port, u8 *edid, u16 buffer_len, bool log_missing);

} // namespace oklprtl

#endif
