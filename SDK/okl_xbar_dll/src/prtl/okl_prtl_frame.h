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

/* The static send and receive buffers of an order unit and the check byte its frames end in. */
struct Unit {
    u8 *send;
    u8 *recv;
    size_t size;
    Check check;
};

/* Builds a frame in place. The caller has put the data bytes at positions 1..com_len-1;
 * they move to 5..com_len+3 behind the header. Returns the frame length, or 0 when the
 * frame would not fit the buffer (nothing is changed then). */
int add_head(u8 *buf, size_t bufsize, u8 address, u8 order, u8 sub, u8 com_len, Check check);

/* The same in a unit's send buffer, with the unit's check byte. */
inline int add_head(const Unit &unit, u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(unit.send, unit.size, address, order, sub, com_len, unit.check);
}

/* Sends a frame and receives the reply into recv, through the debug hooks. Returns the
 * transport's result (reply length, 0 for silence, or a negative code). */
int exchange(const u8 *frame, int len, u8 *recv, size_t recv_size, u32 wait_ms);

/* The unit's send buffer out, its reply into the unit's receive buffer. */
inline int exchange(const Unit &unit, int len, u32 wait_ms)
{
    return exchange(unit.send, len, unit.recv, unit.size, wait_ms);
}

/* A received frame of n bytes (the transport's result) whose com_len agrees with n and
 * that holds at least min_com_len payload bytes. */
inline bool frame_holds(const u8 *buf, int n, int min_com_len)
{
    return n >= kFrameOverhead + 1 && buf[kComLen] + kFrameOverhead == n && buf[kComLen] >= min_com_len;
}

/* Result of an exchange that brought no reply (n <= 0): the transport's own code, or the
 * time-out for silence. */
inline OKL_ERROR no_reply(int n)
{
    return n < 0 ? static_cast<OKL_ERROR>(n) : em_err_inprtl_timeout;
}

/* A reply (n > 0) to order: another order is a format error, a malformed frame or one
 * shorter than min_com_len is not supported. */
OKL_ERROR check_reply(const u8 *r, int n, u8 order, int min_com_len = 1);

/* A reply whose status byte must be the accepted status; no reply is a time-out. */
OKL_ERROR accepted_reply(const u8 *r, int n, u8 order);

/* The split payload (status byte on) into getbuf; more than buflen is refused. */
OKL_ERROR copy_payload(const OKL_STRUCT_INPRTL_CMD &cmd, u8 *getbuf, u16 buflen, u16 *getlen);

/* A reply carrying a payload for the caller: no reply gives the transport's code, then the
 * reply is checked, split and copied into getbuf. */
OKL_ERROR payload_reply(const u8 *r, int n, u8 order, u8 *getbuf, u16 buflen, u16 *getlen);

} // namespace oklprtl

#endif
