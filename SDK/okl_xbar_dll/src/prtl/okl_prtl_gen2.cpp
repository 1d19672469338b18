/* Second-generation card services (order 0x22). Network frames carry the summed check
 * byte; the probe and the interrupt query are fixed frames ending in 0xA5. */
#include <array>
#include <cstring>

#include "okl_basetool.h"
#include "okl_prtl_frame.h"
#include "okl_prtl_gen2.h"

using namespace oklprtl;

namespace {

// Builds network orders for the card, exchanges them and decodes the answers, and asks for the
// card's generation and its interrupt data. The network calls write their data into one shared
// send buffer from position 1 on, have the head added, then exchange the frame; the two fixed
// queries build their request on the stack instead. Each reply lands in the same receive buffer,
// so it has to be decoded before the next exchange overwrites it.
constexpr size_t kBufSize = 64;
u8 m_okl_inner_gen2_sendbuf[kBufSize];
u8 m_okl_inner_gen2_rcvbuf[kBufSize];
const Unit kUnit{m_okl_inner_gen2_sendbuf, m_okl_inner_gen2_rcvbuf, kBufSize, Check::summed};

constexpr u32 kNetWaitMs = 1000;
constexpr u32 kQueryWaitMs = 300;
constexpr u8 kNetHead = 0x02;
constexpr s32 kNoPortType = 0xFF;
/* First nibble byte of a status reply's item. */
constexpr int kStatusItem = 9;

int m_okl_prtl_gen2_add_head_rong(u8 address, u8 order, u8 sub, u8 com_len)
{
    return add_head(kUnit, address, order, sub, com_len);
}

/* Fixed query frame and its split reply; a transport error is passed through. */
int query(u8 sub2, OKL_STRUCT_INPRTL_CMD &cmd)
{
    // The length 0x02 covers 0x00 and sub2, so sub2 0x10 sends EB 5F 22 02 00 10 A5.
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_gen2, 0x02, 0x00, sub2, OKL_INPRTL_CONST_CHECK};
    const int n = exchange(req, sizeof(req), kUnit.recv, kUnit.size, kQueryWaitMs);
    const u8 *r = m_okl_inner_gen2_rcvbuf;
    if (n <= 0)
        return no_reply(n);
    const OKL_ERROR e = check_reply(r, n, em_inprtl_order_gen2);
    if (e != em_success)
        return e;
    return okl_inprtl_break_cmd(r, static_cast<u16>(n), &cmd);
}

} // namespace

int okl_inner_prtl_gen2_init(void)
{
    memset(m_okl_inner_gen2_sendbuf, 0xFF, kBufSize);
    memset(m_okl_inner_gen2_rcvbuf, 0xFF, kBufSize);
    return 0;
}

OKL_ERROR okl_inner_prtl_gen2_net_cfg(u8 netsubcom, u8 route_id, const u8 *netbuf, u8 netbuflen)
{
    // At 27 bytes the counted part is 2 * (27 + 2) = 58, and head, length and check add five: 63
    // of the 64 buffer bytes. One byte more would need 65.
    if (!netbuf || netbuflen > OKL_INPRTL_GEN2_NETBUF_MAX)
        return em_err_inparam;
    u8 *d = m_okl_inner_gen2_sendbuf;
    d[1] = kNetHead;
    d[2] = route_id & 0xF0;
    d[3] = route_id & 0x0F;
    u8 com_len;
    // Length 0 still reads netbuf[0], so netbuf must point to at least one byte.
    if (netbuflen == 0) {
        /* One raw byte (IP type, port operation). */
        d[4] = netbuf[0];
        com_len = 5;
    } else {
        okl_btool_split_high_and_low(netbuf, netbuflen, d + 4, 2 * netbuflen);
        // Counts the sub byte, the 0x02, two route nibbles and two nibbles per data byte: three
        // data bytes give 10.
        com_len = static_cast<u8>(2 * (netbuflen + 2));
    }
    const int len = m_okl_prtl_gen2_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_gen2, netsubcom, com_len);
    return accepted_reply(m_okl_inner_gen2_rcvbuf, exchange(kUnit, len, kNetWaitMs), em_inprtl_order_gen2);
}

OKL_ERROR okl_inner_prtl_gen2_net_staus_get(u8 netsubcom, u8 route_id, u8 *netbuf, u8 netbuflen, s32 port_type)
{
    return okl_inner_prtl_gen2_net_staus_get_len(netsubcom, route_id, netbuf, netbuflen, port_type, nullptr);
}

OKL_ERROR okl_inner_prtl_gen2_net_staus_get_len(u8 netsubcom, u8 route_id, u8 *netbuf, u8 netbuflen,
                                                s32 port_type, u8 *getlen)
{
    // Cleared before the first check, so every failure below leaves the length at 0.
    if (getlen)
        *getlen = 0;
    if (!netbuf)
        return em_err_inparam;
    u8 *d = m_okl_inner_gen2_sendbuf;
    // Here netsubcom is the first data byte and the head's sub is 0x00; the configure order puts
    // netsubcom in the sub itself.
    d[1] = netsubcom;
    d[2] = kNetHead;
    d[3] = route_id & 0xF0;
    d[4] = route_id & 0x0F;
    u8 com_len = 5;
    // Port type 0x1234 goes out as 10 02 30 04. As 0xFF marks a request without port type, that
    // value cannot itself be sent as one.
    if (port_type != kNoPortType) {
        d[5] = static_cast<u8>((port_type >> 8) & 0xF0);
        d[6] = static_cast<u8>((port_type >> 8) & 0x0F);
        d[7] = static_cast<u8>(port_type & 0xF0);
        d[8] = static_cast<u8>(port_type & 0x0F);
        com_len = 9;
    }
    const int len = m_okl_prtl_gen2_add_head_rong(OKL_INPRTL_ADDRESS, em_inprtl_order_gen2, 0x00, com_len);
    const int n = exchange(kUnit, len, kNetWaitMs);
    const u8 *r = m_okl_inner_gen2_rcvbuf;
    if (n <= 0)
        return em_err_inprtl_timeout;
    const OKL_ERROR e = check_reply(r, n, em_inprtl_order_gen2);
    if (e != em_success)
        return e;
    if (r[kStatus] == 0xF1 || r[kStatus] == 0xF2)
        return em_err_inprtl_com_nosup;
    /* The item starts at byte 9: a reply that ends before it carries no value. */
    const int item_bytes = r[kComLen] - (kStatusItem - kStatus);
    // The length byte counts from the status byte on, and five of those bytes come before the
    // item: a length of 13 leaves 8 nibble bytes, which is 4 data bytes.
    if (item_bytes < 1)
        return em_err_inprtl_com_nosup;
    if (netbuflen == 0) {
        netbuf[0] = r[kStatusItem];
        if (getlen)
            *getlen = 1;
        return em_success;
    }
    if (item_bytes < 2)
        return em_err_inprtl_com_nosup;
    // A value longer than the caller's buffer is refused, not cut short.
    if (item_bytes / 2 > netbuflen)
        return em_err_inparam;
    okl_btool_combine_high_and_low(r + kStatusItem, item_bytes, netbuf, netbuflen);
    if (getlen)
        *getlen = static_cast<u8>(item_bytes / 2);
    return em_success;
}

s32 okl_inner_prtl_is_gen2card(void)
{
    OKL_STRUCT_INPRTL_CMD cmd;
    const int q = query(0x00, cmd);
    if (q != em_success)
        return q;
    // The generation is the third payload byte and counts only after two zero bytes: 00 00 02
    // gives 2.
    if (cmd.cmd_len < 3 || cmd.cmd_buffer[0] != 0 || cmd.cmd_buffer[1] != 0)
        return -1;
    return cmd.cmd_buffer[2];
}

OKL_ERROR okl_inner_prtl_get_irq_information(u8 *getbuf, u16 buflen, u16 *getlen)
{
    if (!getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    OKL_STRUCT_INPRTL_CMD cmd;
    const int q = query(0x10, cmd);
    if (q != em_success)
        return static_cast<OKL_ERROR>(q);
    return copy_payload(cmd, getbuf, buflen, getlen);
}
