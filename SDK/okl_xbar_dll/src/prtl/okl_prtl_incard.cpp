/* Input-card orders. Frames carry the summed check byte. */
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "okl_basetool.h"
#include "okl_prtl_edid.h"
#include "okl_prtl_incard.h"

using namespace oklprtl;

namespace {

constexpr size_t kBufSize = 256;
u8 m_okl_inner_incard_sendbuf[kBufSize];
u8 m_okl_inner_incard_rcvbuf[kBufSize];

constexpr u32 kReplyWaitMs = 1000;
constexpr u32 kEdidBlockWaitMs = 3000;
constexpr useconds_t kEdidBlockPauseUs = 100 * 1000;
constexpr useconds_t kEdidReplyPauseUs = 100;

/* Builds a frame in the unit's send buffer; the data are at positions 1..com_len-1. */
int m_okl_prtl_incard_add_head_rong(u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(m_okl_inner_incard_sendbuf, kBufSize, address, order, sub, com_len, Check::summed);
}

int exchange(int len, u32 wait_ms)
{
    okl_inner_prtl_cmd_debugprint(0, m_okl_inner_incard_sendbuf, static_cast<u16>(len));
    const int n = okl_inprtl_cmd_process(m_okl_inner_incard_sendbuf, static_cast<u16>(len),
                                         m_okl_inner_incard_rcvbuf, kBufSize, wait_ms);
    if (n > 0)
        okl_inner_prtl_cmd_debugprint(1, m_okl_inner_incard_rcvbuf, static_cast<u16>(n));
    return n;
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
    const int len = m_okl_prtl_incard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_incard_factory, fac_mode, 1);
    const int n = exchange(len, kReplyWaitMs);
    const u8 *r = m_okl_inner_incard_rcvbuf;
    if (n <= 0)
        return em_err_inprtl_timeout;
    if (r[kOrder] != em_inprtl_order_incard_factory)
        return em_err_inprtl_format;
    if (!frame_holds(r, n, 1) || r[kStatus] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    return em_success;
}

OKL_ERROR okl_inner_prtl_get_insignal_information(u8 *getbuf, u16 buflen, u16 *getlen)
{
    if (!getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    const int len = m_okl_prtl_incard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_insignal, 0x01, 1);
    timeval start;
    gettimeofday(&start, nullptr);
    const int n = exchange(len, kReplyWaitMs);
    const u8 *r = m_okl_inner_incard_rcvbuf;
    if (n <= 0) {
        timeval end;
        gettimeofday(&end, nullptr);
        syslog(LOG_DEBUG, "func=[%s]RECV CMD = 0; (res=%d, TIMEOUT=%ld)", __func__, n,
               static_cast<long>(okl_btool_timestep(&start, &end)));
        return n < 0 ? static_cast<OKL_ERROR>(n) : em_err_inprtl_timeout;
    }
    if (r[kOrder] != em_inprtl_order_insignal)
        return em_err_inprtl_format;
    if (!frame_holds(r, n, 1))
        return em_err_inprtl_com_nosup;
    OKL_STRUCT_INPRTL_CMD cmd;
    const int b = okl_inprtl_break_cmd(r, static_cast<u16>(n), &cmd);
    if (b != em_success)
        return static_cast<OKL_ERROR>(b);
    if (cmd.cmd_len > buflen)
        return em_err_inparam;
    memcpy(getbuf, cmd.cmd_buffer, cmd.cmd_len);
    *getlen = cmd.cmd_len;
    return em_success;
}

OKL_ERROR okl_inner_prtl_get_in_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len)
{
    return edid_read({m_okl_inner_incard_sendbuf, m_okl_inner_incard_rcvbuf, kBufSize},
                     em_inprtl_order_get_in_edid, Check::summed, port_num, edid_buffer, buffer_len, true);
}

OKL_ERROR okl_inner_prtl_set_in_edid(u8 port_num, const u8 *edid_buffer, u16 buffer_len)
{
    if (!edid_buffer || (buffer_len != 128 && buffer_len != kEdidBytes))
        return em_err_inparam;
    std::array<u8, kEdidBytes> edid;
    edid.fill(0xFF);
    memcpy(edid.data(), edid_buffer, buffer_len);

    int block = 0;
    for (; block < kEdidBlocks; ++block) {
        m_okl_inner_incard_sendbuf[1] = static_cast<u8>(block);
        okl_btool_split_high_and_low(edid.data() + kEdidBlockBytes * block, kEdidBlockBytes,
                                     m_okl_inner_incard_sendbuf + 2, 2 * kEdidBlockBytes);
        const int len = m_okl_prtl_incard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_set_in_edid, port_num,
                                                        kEdidBlockComLen);
        okl_inner_prtl_cmd_dbgp_edid(0, m_okl_inner_incard_sendbuf, static_cast<u16>(len));
        if (okl_inprtl_send_cmd(m_okl_inner_incard_sendbuf, static_cast<u16>(len)) != len)
            break;
        usleep(kEdidBlockPauseUs);
        memset(m_okl_inner_incard_rcvbuf, 0, kBufSize);
        const int n = okl_inprtl_recv_cmd(m_okl_inner_incard_rcvbuf, kBufSize, kEdidBlockWaitMs);
        if (n < 1) {
            syslog(LOG_ERR, "func=[%s]recv_cmd error %d", __func__, n);
            continue;
        }
        okl_btool_print_buffer_noCaption(m_okl_inner_incard_rcvbuf, n);
        usleep(kEdidReplyPauseUs);
    }
    if (block == kEdidBlocks)
        return em_success;
    syslog(LOG_ERR, "func=[%s]ERROR TIME OUT", __func__);
    return em_err_inprtl_timeout;
}
