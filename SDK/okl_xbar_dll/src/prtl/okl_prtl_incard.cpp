/* Input-card orders. Frames carry the summed check byte. */
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "okl_basetool.h"
#include "okl_prtl_card_unit.h"
#include "okl_prtl_edid.h"
#include "okl_prtl_incard.h"
#include "okl_wait.h"

using namespace oklprtl;

namespace {

// Sends the input card's orders through one pair of static buffers that every call reuses. Factory
// reset, signal information and the EDID read are handed to shared unit helpers together with this
// unit and an order code. Only the EDID write runs its own loop, because it has to pause between
// the blocks it sends.
constexpr size_t kBufSize = 256;
u8 m_okl_inner_incard_sendbuf[kBufSize];
u8 m_okl_inner_incard_rcvbuf[kBufSize];
const Unit kUnit{m_okl_inner_incard_sendbuf, m_okl_inner_incard_rcvbuf, kBufSize, Check::summed};

constexpr u32 kEdidBlockWaitMs = 3000;
constexpr useconds_t kEdidBlockPauseUs = 100 * 1000;
constexpr useconds_t kEdidReplyPauseUs = 100;

/* Builds a frame in the unit's send buffer; the data are at positions 1..com_len-1. */
int m_okl_prtl_incard_add_head_rong(u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(kUnit, address, order, sub, com_len);
}

} // namespace

int okl_inner_prtl_incard_init(void)
{
    memset(m_okl_inner_incard_sendbuf, 0xFF, kBufSize);
    memset(m_okl_inner_incard_rcvbuf, 0xFF, kBufSize);
    return 0;
}

OKL_ERROR okl_inner_prtl_incard_factory(u8 fac_mode)
{
    return unit_factory(kUnit, em_inprtl_order_incard_factory, fac_mode);
}

OKL_ERROR okl_inner_prtl_get_insignal_information(u8 *getbuf, u16 buflen, u16 *getlen)
{
    return unit_information(kUnit, em_inprtl_order_insignal, getbuf, buflen, getlen, __func__);
}

OKL_ERROR okl_inner_prtl_get_in_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len)
{
    return edid_read(kUnit, em_inprtl_order_get_in_edid, port_num, edid_buffer, buffer_len, true);
}

OKL_ERROR okl_inner_prtl_set_in_edid(u8 port_num, const u8 *edid_buffer, u16 buffer_len)
{
    if (!edid_buffer || (buffer_len != 128 && buffer_len != kEdidBytes))
        return em_err_inparam;
    // Filled before the copy, so 128 bytes of input leave positions 128 to 255 at 0xFF and all
    // blocks are still sent.
    std::array<u8, kEdidBytes> edid;
    edid.fill(0xFF);
    memcpy(edid.data(), edid_buffer, buffer_len);

    int block = 0;
    for (; block < kEdidBlocks; ++block) {
        // The block number comes first and the 64 bytes follow as 128 nibble bytes from position
        // 2; block 1 carries EDID bytes 64 to 127. The frame is rebuilt on each turn.
        m_okl_inner_incard_sendbuf[1] = static_cast<u8>(block);
        okl_btool_split_high_and_low(edid.data() + kEdidBlockBytes * block, kEdidBlockBytes,
                                     m_okl_inner_incard_sendbuf + 2, 2 * kEdidBlockBytes);
        const int len = m_okl_prtl_incard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_set_in_edid, port_num,
                                                        kEdidBlockComLen);
        okl_inner_prtl_cmd_dbgp_edid(0, m_okl_inner_incard_sendbuf, static_cast<u16>(len));
        // An incomplete send leaves the loop with block below kEdidBlocks, which gives the timeout
        // result at the end.
        if (okl_inprtl_send_cmd(m_okl_inner_incard_sendbuf, static_cast<u16>(len)) != len)
            break;
        okl_wait_us(kEdidBlockPauseUs);
        // Cleared so that no bytes of the previous block's reply are left in the buffer.
        memset(m_okl_inner_incard_rcvbuf, 0, kBufSize);
        const int n = okl_inprtl_recv_cmd(m_okl_inner_incard_rcvbuf, kBufSize, kEdidBlockWaitMs);
        // A block without a reply is logged and the loop goes on with the next one.
        if (n < 1) {
            syslog(LOG_ERR, "func=[%s]recv_cmd error %d", __func__, n);
            continue;
        }
        okl_btool_print_buffer_noCaption(m_okl_inner_incard_rcvbuf, n);
        okl_wait_us(kEdidReplyPauseUs);
    }
    // The result depends on whether every block was sent; replies are only logged.
    if (block == kEdidBlocks)
        return em_success;
    syslog(LOG_ERR, "func=[%s]ERROR TIME OUT", __func__);
    return em_err_inprtl_timeout;
}
