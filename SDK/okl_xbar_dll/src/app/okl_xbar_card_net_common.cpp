// Shared steps of the card network units.
#include <cstring>

#include "okl_dbTableCardNetwork.h"
#include "okl_prtl_gen2.h"
#include "okl_xbar_card_net_intra.h"
#include "okl_xbar_card_txn.h"

namespace okl_xbar::cardnet {

// Describes each stored network value as one record of link item, length, log label and database
// accessors, so that the other units handle MAC, address, mask and gateway with the same code. The
// helpers below check a slot, compare a value with its stored row and send one frame to the card.
const Field kMac{kItemMac, OKL_XBAR_NET_MAC_LEN, "MAC", okl_db_cardnet_get_mac, okl_db_cardnet_set_mac};
const Field kIp{kItemIp, OKL_XBAR_NET_ADDR_LEN, "IP", okl_db_cardnet_get_ip, okl_db_cardnet_set_ip};
const Field kMask{kItemMask, OKL_XBAR_NET_ADDR_LEN, "MASK", okl_db_cardnet_get_mask, okl_db_cardnet_set_mask};
const Field kGate{kItemGate, OKL_XBAR_NET_ADDR_LEN, "GATEWAY", okl_db_cardnet_get_gateway,
                  okl_db_cardnet_set_gateway};

bool bad_slot(OBJ_OKL_XBAR_HANDLE *h, u32 slot)
{
    return h == nullptr || slot < 1 || slot > h->slot_number;
}

bool stored_equals(const Field &f, u32 slot, const u8 *value)
{
    // Sized for the longest value, the 6-byte MAC; the 4-byte values use the front of it.
    u8 cur[OKL_XBAR_NET_MAC_LEN] = {0};
    // A value that cannot be read whole counts as different.
    return f.db_get(static_cast<int>(slot), cur, f.len) == f.len && std::memcmp(cur, value, f.len) == 0;
}

int send_item(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u8 item, const u8 *data, u8 len, const char *func, bool *sent)
{
    if (sent != nullptr)
        *sent = false;
    cardtxn::CardExchange x(h, slot, func);
    if (x.status() != 0)
        return x.status();
    // Set before the call, so it stays true when the card refuses the frame; only a failed lock or
    // route leaves it false.
    if (sent != nullptr)
        *sent = true;
    return okl_inner_prtl_gen2_net_cfg(item, kRoute, data, len);
}

}  // namespace okl_xbar::cardnet
