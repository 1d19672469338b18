/* Output-card orders. Frames end in the constant 0xA5. */
#include <sys/time.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "okl_basetool.h"
#include "okl_prtl_edid.h"
#include "okl_prtl_outcard.h"

using namespace oklprtl;

namespace {

constexpr size_t kBufSize = 256;
u8 m_okl_inner_outcard_sendbuf[kBufSize];
u8 m_okl_inner_outcard_rcvbuf[kBufSize];

constexpr u32 kReplyWaitMs = 1000;

/* Extended switch-ready item tags (item number << 4 | item length). */
constexpr u8 kTagHdcpVersion = 0x11;
constexpr u8 kTagScdc = 0x20;
constexpr u8 kTagSeamless = 0x32;

/* Builds a frame in the unit's send buffer; the data are at positions 1..com_len-1. */
int m_okl_prtl_outcard_add_head_rong(u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(m_okl_inner_outcard_sendbuf, kBufSize, address, order, sub, com_len, Check::constant);
}

int exchange(int len, u32 wait_ms)
{
    okl_inner_prtl_cmd_debugprint(0, m_okl_inner_outcard_sendbuf, static_cast<u16>(len));
    const int n = okl_inprtl_cmd_process(m_okl_inner_outcard_sendbuf, static_cast<u16>(len),
                                         m_okl_inner_outcard_rcvbuf, kBufSize, wait_ms);
    if (n > 0)
        okl_inner_prtl_cmd_debugprint(1, m_okl_inner_outcard_rcvbuf, static_cast<u16>(n));
    return n;
}

/* Reply to an order whose status byte goes through the status table. */
OKL_ERROR status_reply(int n, u8 order)
{
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    if (n <= 0)
        return em_err_inprtl_timeout;
    if (r[kOrder] != order)
        return em_err_inprtl_format;
    if (!frame_holds(r, n, 1))
        return em_err_inprtl_com_nosup;
    return okl_inner_prtl_check_backflag(r[kStatus]);
}

/* Sends a built switch-ready frame; timeout 0 is the broadcast form without reply. */
OKL_ERROR swready_exchange(int len, u32 timeout_ms)
{
    const int n = exchange(len, timeout_ms);
    if (timeout_ms == 0)
        return n < 0 ? static_cast<OKL_ERROR>(n) : em_success;
    if (n <= 0) {
        syslog(LOG_ERR, "func=[%s]CMD_PROCESS ERROR = %d; \n", __func__, n);
        return em_err_inprtl_timeout;
    }
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    if (r[kOrder] != em_inprtl_order_swready) {
        syslog(LOG_ERR, "func=[%s]CMD_ID ERROR, %d; \n", __func__, r[kOrder]);
        return em_err_inprtl_format;
    }
    if (!frame_holds(r, n, 1))
        return em_err_inprtl_com_nosup;
    return okl_inner_prtl_check_backflag(r[kStatus]);
}

} // namespace

int okl_inner_prtl_outcard_init(void)
{
    memset(m_okl_inner_outcard_sendbuf, 0xFF, kBufSize);
    memset(m_okl_inner_outcard_rcvbuf, 0xFF, kBufSize);
    return 0;
}

OKL_ERROR okl_inner_prtl_outcard_factory(u8 fac_mode)
{
    const int len =
        m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_outcard_factory, fac_mode, 1);
    const int n = exchange(len, kReplyWaitMs);
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    if (n <= 0)
        return em_err_inprtl_timeout;
    if (r[kOrder] != em_inprtl_order_outcard_factory)
        return em_err_inprtl_format;
    if (!frame_holds(r, n, 1) || r[kStatus] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    return em_success;
}

OKL_ERROR okl_inner_prtl_get_outdisplay_information(u8 *getbuf, u16 buflen, u16 *getlen)
{
    if (!getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    const int len = m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_outdisplay, 0x01, 1);
    timeval start;
    gettimeofday(&start, nullptr);
    const int n = exchange(len, kReplyWaitMs);
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    if (n <= 0) {
        timeval end;
        gettimeofday(&end, nullptr);
        syslog(LOG_DEBUG, "func=[%s]RECV CMD = 0; (res=%d, TIMEOUT=%ld)", __func__, n,
               static_cast<long>(okl_btool_timestep(&start, &end)));
        return n < 0 ? static_cast<OKL_ERROR>(n) : em_err_inprtl_timeout;
    }
    if (r[kOrder] != em_inprtl_order_outdisplay)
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

OKL_ERROR okl_inner_prtl_get_load_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len)
{
    return edid_read({m_okl_inner_outcard_sendbuf, m_okl_inner_outcard_rcvbuf, kBufSize},
                     em_inprtl_order_load_edid, Check::constant, port_num, edid_buffer, buffer_len, false);
}

void okl_inner_prtl_outport_swready_debugprint(u8 b_excmd, const u8 *frame, u16 len)
{
    if (!frame || len < kFrameOverhead + 1)
        return;
    /* From the order byte to the last data byte. */
    std::string text;
    char hex[4];
    for (int i = kOrder; i < len - 1; ++i) {
        snprintf(hex, sizeof(hex), "%02X ", frame[i]);
        text += hex;
    }
    if (b_excmd)
        syslog(LOG_DEBUG, "func=[%s]SEND EX_SWREADY_CMD = %s", __func__, text.c_str());
    else
        syslog(LOG_DEBUG, "func=[%s]SEND STD_SWREADY_CMD = %s", __func__, text.c_str());
}

OKL_ERROR okl_inner_prtl_outport_swready(u8 pid, u8 inp_hdcpmode, u32 timeout_ms)
{
    if (pid == 0)
        return em_err_inparam;
    m_okl_inner_outcard_sendbuf[1] = inp_hdcpmode & 0x01;
    const int len = m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_swready,
                                                     static_cast<u8>(pid - 1), 2);
    okl_inner_prtl_outport_swready_debugprint(0, m_okl_inner_outcard_sendbuf, static_cast<u16>(len));
    return swready_exchange(len, timeout_ms);
}

OKL_ERROR okl_inner_prtl_outport_ex_swready(u8 pid, u8 inp_hdcpmode, u8 inp_hdcpversion, const u8 *scdc_buffer,
                                            u16 scdc_buflen, s8 seamless_flag, u32 timeout_ms)
{
    /* The SCDC item's length travels in four bits: more data than that cannot be sent. */
    if (pid == 0 || scdc_buflen > OKL_INPRTL_SCDC_MAX || (scdc_buflen > 0 && !scdc_buffer))
        return em_err_inparam;
    u8 *d = m_okl_inner_outcard_sendbuf;
    int pos = 1;
    d[pos++] = kTagHdcpVersion;
    d[pos++] = inp_hdcpversion;
    d[pos++] = static_cast<u8>(kTagScdc | scdc_buflen);
    for (u16 i = 0; i < scdc_buflen; ++i)
        d[pos++] = scdc_buffer[i];
    if (seamless_flag > 0) {
        d[pos++] = kTagSeamless;
        d[pos++] = static_cast<u8>((seamless_flag >> 4) & 1);
        d[pos++] = static_cast<u8>(seamless_flag & 3);
    }
    const int len = m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_swready,
                                                     static_cast<u8>(pid - 1), static_cast<u8>(pos));
    okl_inner_prtl_outport_swready_debugprint(1, m_okl_inner_outcard_sendbuf, static_cast<u16>(len));
    return swready_exchange(len, timeout_ms);
}

OKL_ERROR okl_inner_prtl_outport_delay(u8 pid, u8 delay_step)
{
    m_okl_inner_outcard_sendbuf[1] = delay_step;
    const int len =
        m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_outport_delay, pid, 2);
    return status_reply(exchange(len, kReplyWaitMs), em_inprtl_order_outport_delay);
}
