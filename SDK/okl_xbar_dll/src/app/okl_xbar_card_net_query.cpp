// Card network values asked from the card.
#include <cstring>

#include "okl_prtl_gen2.h"
#include "okl_xbar_card_net_intra.h"
#include "okl_xbar_card_txn.h"

using namespace okl_xbar::cardnet;

namespace {

// Room for every item a 64-byte reply can carry, so that an over-long reply is read, not
// refused as a caller's mistake.
constexpr u8 kItemRoom = OKL_INPRTL_GEN2_NETBUF_MAX;
constexpr s32 kNoPortType = 0xFF;
// The port reply: 0, port type, port high byte, port low byte, maybe more.
constexpr u8 kPortReplyMin = 4;

// Asks the card of slot for item; the card result. On success data holds *got bytes
// (at least 1).
int ask(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u8 item, s32 port_type, u8 *data, u8 room, u8 *got, const char *func)
{
    okl_xbar::cardtxn::CardExchange x(h, slot, func);
    if (x.status() != 0)
        return x.status();
    return okl_inner_prtl_gen2_net_staus_get_len(item, kRoute, data, room, port_type, got);
}

int ask_value(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u8 *value, const Field &f, const char *func)
{
    if (bad_slot(h, slot) || value == nullptr)
        return -2;
    u8 data[kItemRoom] = {0};
    u8 got = 0;
    const int rc = ask(h, slot, f.item, kNoPortType, data, sizeof(data), &got, func);
    if (rc != 0)
        return rc;
    if (got < f.len)
        return em_err_inprtl_format;
    std::memcpy(value, data, f.len);
    return 0;
}

}  // namespace

int okl_xbar_get_card_mac_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mac)
{
    return ask_value(h, slot_id, mac, kMac, __func__);
}

int okl_xbar_get_card_ip_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *ip)
{
    return ask_value(h, slot_id, ip, kIp, __func__);
}

int okl_xbar_get_card_mask_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mask)
{
    return ask_value(h, slot_id, mask, kMask, __func__);
}

int okl_xbar_get_card_gate_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *gate)
{
    return ask_value(h, slot_id, gate, kGate, __func__);
}

int okl_xbar_get_card_ip_type(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id)
{
    if (bad_slot(h, slot_id))
        return -2;
    u8 type = 0;
    u8 got = 0;
    // Room 0: the type travels as one raw byte.
    const int rc = ask(h, slot_id, kItemIpType, kNoPortType, &type, 0, &got, __func__);
    return rc != 0 ? rc : type;
}

int okl_xbar_get_card_net_port_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type)
{
    if (bad_slot(h, slot_id) || (type != em_matrix_net_tcp && type != em_matrix_net_udp))
        return -2;
    u8 data[kItemRoom] = {0};
    u8 got = 0;
    const int rc = ask(h, slot_id, kItemPort, type, data, sizeof(data), &got, __func__);
    if (rc != 0)
        return rc;
    if (got < kPortReplyMin)
        return em_err_inprtl_format;
    return data[2] << 8 | data[3];
}
