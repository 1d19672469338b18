// Shared steps of the card network units.
#ifndef OKL_XBAR_CARD_NET_INTRA_H
#define OKL_XBAR_CARD_NET_INTRA_H

#include "okl_xbar_card_net.h"

namespace okl_xbar::cardnet {

// Network items of the card link (order 0x22); route id 0 throughout.
enum Item : u8 {
    kItemMac = 3,
    kItemIpType = 4,
    kItemIp = 5,
    kItemMask = 6,
    kItemGate = 7,
    kItemPort = 8,
    kItemOperate = 9,
};
constexpr u8 kRoute = 0;

// One value kept in tabcardnetwork as hexadecimal text.
struct Field {
    u8 item;
    u8 len;
    const char *label;  // as the log lines name it
    int (*db_get)(int slot, u8 *buf, int len);
    int (*db_set)(int slot, const u8 *buf, int len);
};
extern const Field kMac;
extern const Field kIp;
extern const Field kMask;
extern const Field kGate;

// Null handle, slot 0 or above the session's slot count.
bool bad_slot(OBJ_OKL_XBAR_HANDLE *h, u32 slot);
// True when the stored value of the slot reads back whole and equals value.
bool stored_equals(const Field &f, u32 slot, const u8 *value);
// One configure frame to the card under the hardware lock: the card result, -5, -1.
// The UART route stays in place. *sent (may be null): whether the frame went out.
int send_item(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u8 item, const u8 *data, u8 len, const char *func,
              bool *sent = nullptr);

}  // namespace okl_xbar::cardnet

#endif
