/* Output-card orders. Frames end in the constant 0xA5. */
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "okl_prtl_card_unit.h"
#include "okl_prtl_edid.h"
#include "okl_prtl_outcard.h"

using namespace oklprtl;

namespace {

// Sends the output card's orders through one pair of static buffers shared by all calls. Factory
// reset, display information and the EDID read go to the common unit helpers, while the
// switch-ready and delay orders write their data from position 1 on, add the head and exchange the
// frame here. Both switch-ready forms end in swready_exchange, which either returns after sending
// or passes the reply to status_reply. The next order overwrites the frame and the reply.
constexpr size_t kBufSize = 256;
u8 m_okl_inner_outcard_sendbuf[kBufSize];
u8 m_okl_inner_outcard_rcvbuf[kBufSize];
const Unit kUnit{m_okl_inner_outcard_sendbuf, m_okl_inner_outcard_rcvbuf, kBufSize, Check::constant};

constexpr u32 kReplyWaitMs = 1000;

/* Extended switch-ready item tags (item number << 4 | item length). */
constexpr u8 kTagHdcpVersion = 0x11;
// The length half is 0 here and is filled in with the number of SCDC bytes when the item is built.
constexpr u8 kTagScdc = 0x20;
// Item 3 with two bytes.
constexpr u8 kTagSeamless = 0x32;

/* Builds a frame in the unit's send buffer; the data are at positions 1..com_len-1. */
int m_okl_prtl_outcard_add_head_rong(u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(kUnit, address, order, sub, com_len);
}

/* Reply to an order whose status byte goes through the status table. */
OKL_ERROR status_reply(int n, u8 order)
{
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    // No reply and transport errors both become a timeout here; the original code is not kept.
    if (n <= 0)
        return em_err_inprtl_timeout;
    const OKL_ERROR e = check_reply(r, n, order);
    if (e != em_success)
        return e;
    return okl_inner_prtl_check_backflag(r[kStatus]);
}

/* Sends a built switch-ready frame; timeout 0 is the broadcast form without reply. */
OKL_ERROR swready_exchange(int len, u32 timeout_ms)
{
    const int n = exchange(kUnit, len, timeout_ms);
    // Without a wait no reply is expected, so 0 counts as success and only a negative result is
    // passed on.
    if (timeout_ms == 0)
        return n < 0 ? static_cast<OKL_ERROR>(n) : em_success;
    if (n <= 0) {
        syslog(LOG_ERR, "func=[%s]CMD_PROCESS ERROR = %d; \n", __func__, n);
        return em_err_inprtl_timeout;
    }
    const u8 *r = m_okl_inner_outcard_rcvbuf;
    // Tested ahead of status_reply so that an answer to another order is logged with its order
    // byte.
    if (r[kOrder] != em_inprtl_order_swready) {
        syslog(LOG_ERR, "func=[%s]CMD_ID ERROR, %d; \n", __func__, r[kOrder]);
        return em_err_inprtl_format;
    }
    return status_reply(n, em_inprtl_order_swready);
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
    return unit_factory(kUnit, em_inprtl_order_outcard_factory, fac_mode);
}

OKL_ERROR okl_inner_prtl_get_outdisplay_information(u8 *getbuf, u16 buflen, u16 *getlen)
{
    return unit_information(kUnit, em_inprtl_order_outdisplay, getbuf, buflen, getlen, __func__);
}

OKL_ERROR okl_inner_prtl_get_load_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len)
{
    return edid_read(kUnit, em_inprtl_order_load_edid, port_num, edid_buffer, buffer_len, false);
}

void okl_inner_prtl_outport_swready_debugprint(u8 b_excmd, const u8 *frame, u16 len)
{
    // Shorter frames have no complete body to print.
    if (!frame || len < kFrameOverhead + 1)
        return;
    /* From the order byte to the last data byte. */
    std::string text;
    // Two digits, a space and the closing null fill the four bytes exactly.
    char hex[4];
    // Leaves out the first two bytes and the check byte: a 7-byte frame prints indexes 2 to 5.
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
    // Ports count from 1 for the caller and from 0 in the frame, so pid 0 would wrap to 255.
    if (pid == 0)
        return em_err_inparam;
    // Only the lowest bit is sent, so a mode of 2 goes out as 0.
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
    // pos is always the next free position and ends up as the frame's length count. With two SCDC
    // bytes and the seamless item it grows 1, 3, 4, 6, 9, so the data are at 1 to 8.
    int pos = 1;
    d[pos++] = kTagHdcpVersion;
    d[pos++] = inp_hdcpversion;
    // Two SCDC bytes give tag 0x22. With none, the bare tag 0x20 is still sent.
    d[pos++] = static_cast<u8>(kTagScdc | scdc_buflen);
    for (u16 i = 0; i < scdc_buflen; ++i)
        d[pos++] = scdc_buffer[i];
    // Zero and negative flags leave the item out altogether. Flag 0x12 is sent as 1 and 2: bit 4
    // first, then the two lowest bits.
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
    // Here pid goes out unchanged, unlike the switch-ready orders, which send pid - 1.
    const int len =
        m_okl_prtl_outcard_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_outport_delay, pid, 2);
    return status_reply(exchange(kUnit, len, kReplyWaitMs), em_inprtl_order_outport_delay);
}
