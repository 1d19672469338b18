/*
 * Builds order frames, passes them to the transport and turns replies into result codes. An order
 * unit calls add_head, then exchange, then accepted_reply when only the status counts or
 * payload_reply when the caller wants the data. Both run check_reply before they use the contents.
 */
#include "okl_prtl_frame.h"

#include <cstring>

#include "okl_inner_prtl.h"

namespace oklprtl {

int add_head(u8 *buf, size_t bufsize, u8 address, u8 order, u8 sub, u8 com_len, Check check)
{
    const size_t frame_len = static_cast<size_t>(com_len) + kFrameOverhead;
    if (!buf || com_len < 1 || frame_len > bufsize)
        return 0;
    // Runs from the top down because source and target overlap: with com_len 6, going upwards
    // would overwrite buf[5] before it was moved. It must also precede the header, which is
    // written over positions 1 to 4.
    for (int i = com_len - 1; i >= 1; --i)
        buf[i + 4] = buf[i];
    buf[0] = OKL_INPRTL_HEAD0;
    buf[1] = address;
    buf[kOrder] = order;
    buf[kComLen] = com_len;
    buf[kStatus] = sub;
    // Index of the check byte, right behind the payload: com_len 1 puts it at 5 in a frame of 6
    // bytes.
    const u16 body = static_cast<u16>(com_len + 4);
    buf[body] = check == Check::summed ? okl_inprtl_count_rong(buf, body) : OKL_INPRTL_CONST_CHECK;
    return static_cast<int>(frame_len);
}

int exchange(const u8 *frame, int len, u8 *recv, size_t recv_size, u32 wait_ms)
{
    okl_inner_prtl_cmd_debugprint(0, frame, static_cast<u16>(len));
    const int n = okl_inprtl_cmd_process(frame, static_cast<u16>(len), recv, static_cast<u16>(recv_size), wait_ms);
    if (n > 0)
        okl_inner_prtl_cmd_debugprint(1, recv, static_cast<u16>(n));
    return n;
}

OKL_ERROR check_reply(const u8 *r, int n, u8 order, int min_com_len)
{
    if (r[kOrder] != order)
        return em_err_inprtl_format;
    if (!frame_holds(r, n, min_com_len))
        return em_err_inprtl_com_nosup;
    return em_success;
}

OKL_ERROR accepted_reply(const u8 *r, int n, u8 order)
{
    // Negative transport codes become a time-out here too, whereas payload_reply hands them on
    // through no_reply.
    if (n <= 0)
        return em_err_inprtl_timeout;
    const OKL_ERROR e = check_reply(r, n, order);
    if (e != em_success)
        return e;
    return r[kStatus] == OKL_INPRTL_BACK_OK ? em_success : em_err_inprtl_com_nosup;
}

OKL_ERROR copy_payload(const OKL_STRUCT_INPRTL_CMD &cmd, u8 *getbuf, u16 buflen, u16 *getlen)
{
    // On refusal neither getbuf nor *getlen is written.
    if (cmd.cmd_len > buflen)
        return em_err_inparam;
    memcpy(getbuf, cmd.cmd_buffer, cmd.cmd_len);
    *getlen = cmd.cmd_len;
    return em_success;
}

OKL_ERROR payload_reply(const u8 *r, int n, u8 order, u8 *getbuf, u16 buflen, u16 *getlen)
{
    if (n <= 0)
        return no_reply(n);
    const OKL_ERROR e = check_reply(r, n, order);
    if (e != em_success)
        return e;
    OKL_STRUCT_INPRTL_CMD cmd;
    const int b = okl_inprtl_break_cmd(r, static_cast<u16>(n), &cmd);
    if (b != em_success)
        return static_cast<OKL_ERROR>(b);
    return copy_payload(cmd, getbuf, buflen, getlen);
}

} // namespace oklprtl
