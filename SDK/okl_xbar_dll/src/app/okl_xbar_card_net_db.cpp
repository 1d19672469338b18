// Card network values as the state database keeps them.
#include <cstring>

#include "okl_dbTableCardNetwork.h"
#include "okl_xbar_card_net_intra.h"

using namespace okl_xbar::cardnet;

namespace {

// Reads and writes the stored network values of a slot without any exchange with the card. The
// byte values all pass through one store and one load helper, which take the length and the
// database accessors from the field record. The two ports are numbers and have their own accessor
// pairs, chosen by type.
int store(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *value, const Field &f)
{
    if (bad_slot(h, slot) || value == nullptr)
        return -2;
    f.db_set(static_cast<int>(slot), value, f.len);
    return 0;
}

int load(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u8 *value, const Field &f)
{
    if (bad_slot(h, slot) || value == nullptr)
        return -2;
    // Read into a local buffer first, so that a short read leaves the caller's buffer as it was.
    u8 tmp[OKL_XBAR_NET_MAC_LEN];
    // A MAC needs 6 bytes: a result of 4 gives -8, and so does a negative one.
    if (f.db_get(static_cast<int>(slot), tmp, f.len) < f.len)
        return -8;
    std::memcpy(value, tmp, f.len);
    return 0;
}

bool net_type_ok(EM_MATRIX_NET_PORT_TYPE type)
{
    return type == em_matrix_net_tcp || type == em_matrix_net_udp;
}

}  // namespace

int okl_xbar_set_card_mac_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac)
{
    return store(h, slot_id, mac, kMac);
}

int okl_xbar_set_card_ip_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip)
{
    return store(h, slot_id, ip, kIp);
}

int okl_xbar_set_card_mask_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask)
{
    return store(h, slot_id, mask, kMask);
}

int okl_xbar_set_card_gate_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate)
{
    return store(h, slot_id, gate, kGate);
}

int okl_xbar_set_card_net_port_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type,
                                           u16 port)
{
    // The type must be checked here, since the branch below takes whatever is not TCP as UDP.
    if (bad_slot(h, slot_id) || !net_type_ok(type))
        return -2;
    if (type == em_matrix_net_tcp)
        okl_db_cardnet_set_tcpport(static_cast<int>(slot_id), port);
    else
        okl_db_cardnet_set_udpport(static_cast<int>(slot_id), port);
    return 0;
}

int okl_xbar_get_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mac) { return load(h, slot_id, mac, kMac); }

int okl_xbar_get_card_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *ip) { return load(h, slot_id, ip, kIp); }

int okl_xbar_get_card_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mask) { return load(h, slot_id, mask, kMask); }

int okl_xbar_get_card_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *gate) { return load(h, slot_id, gate, kGate); }

int okl_xbar_get_card_net_port(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type)
{
    if (bad_slot(h, slot_id) || !net_type_ok(type))
        return -2;
    // Kept as int so that a negative failure stays distinct from the ports 0 to 65535.
    const int port = type == em_matrix_net_tcp ? okl_db_cardnet_get_tcpport(static_cast<int>(slot_id))
                                               : okl_db_cardnet_get_udpport(static_cast<int>(slot_id));
    // Port 0 is returned as a value, not as an error.
    return port < 0 ? -8 : port;
}
