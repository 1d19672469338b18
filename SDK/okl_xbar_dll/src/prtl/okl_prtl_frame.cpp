#include "okl_prtl_frame.h"

#include "okl_inner_prtl.h"

namespace oklprtl {

int add_head(u8 *buf, size_t bufsize, u8 address, u8 order, u8 sub, u8 com_len, Check check)
{
    const size_t frame_len = static_cast<size_t>(com_len) + kFrameOverhead;
    if (!buf || com_len < 1 || frame_len > bufsize)
        return 0;
    for (int i = com_len - 1; i >= 1; --i)
        buf[i + 4] = buf[i];
    buf[0] = OKL_INPRTL_HEAD0;
    buf[1] = address;
    buf[kOrder] = order;
    buf[kComLen] = com_len;
    buf[kStatus] = sub;
    const u16 body = static_cast<u16>(com_len + 4);
    buf[body] = check == Check::summed ? okl_inprtl_count_rong(buf, body) : OKL_INPRTL_CONST_CHECK;
    return static_cast<int>(frame_len);
}

} // namespace oklprtl
