/* Frame building and reply checks shared by the order units (internal to src/prtl). */
#ifndef OKL_PRTL_FRAME_H
#define OKL_PRTL_FRAME_H

#include <cstddef>

#include "okl_inner_prtl.h"
#include "okl_prtl_public.h"

namespace oklprtl {

/* Frame bytes around the payload: 0xEB, address, order, com_len ... check byte. */
constexpr int kFrameOverhead = 5;
/* Offsets in a frame. */
constexpr int kOrder = 2;
constexpr int kComLen = 3;
constexpr int kStatus = 4;

enum class Check { summed, constant };

/* Builds a frame in place. The caller has put the data bytes at positions 1..com_len-1;
 * they move to 5..com_len+3 behind the header. Returns the frame length, or 0 when the
 * frame would not fit the buffer (nothing is changed then). */
int add_head(u8 *buf, size_t bufsize, u8 address, u8 order, u8 sub, u8 com_len, Check check);

/* A received frame of n bytes (the transport's result) whose com_len agrees with n and
 * that holds at least min_com_len payload bytes. */
inline bool frame_holds(const u8 *buf, int n, int min_com_len)
{
    return n >= kFrameOverhead + 1 && buf[kComLen] + kFrameOverhead == n && buf[kComLen] >= min_com_len;
}

} // namespace oklprtl

#endif
