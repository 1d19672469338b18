// Ports to slots and board-port bytes of the port parameter services.
#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_port_param_intra.h"

namespace okl_xbar::portparam {

namespace {
constexpr u32 kCtrlPort1 = 405, kCtrlPort2 = 406;
constexpr u32 kMonPort1 = 409, kMonPort2 = 410;
constexpr u32 kNetFirst = 500, kNetLast = 599;
constexpr int kSlotNetSwitch = 18, kSlotController = 19, kSlotMonitor = 20;

bool board_pseudo_port(u32 port)
{
    return port == kCtrlPort1 || port == kCtrlPort2 || port == kMonPort1 || port == kMonPort2;
}
bool switch_port(u32 port) { return port >= kNetFirst && port <= kNetLast; }
}  // namespace

bool real_port(const OBJ_OKL_XBAR_HANDLE *h, u32 port) { return h != nullptr && port >= 1 && port <= h->devtype; }

int slot_of(const OBJ_OKL_XBAR_HANDLE *h, u32 port)
{
    if (h == nullptr)
        return -2;
    // Two neighbouring ports share a slot: ports 1 and 2 give (1+1)/2 = 1 and (2+1)/2 = 1, port 3
    // gives 2.
    if (real_port(h, port))
        return static_cast<int>((port + 1) / 2);
    if (port == kCtrlPort1 || port == kCtrlPort2)
        return kSlotController;
    if (port == kMonPort1 || port == kMonPort2)
        return kSlotMonitor;
    if (switch_port(port))
        return kSlotNetSwitch;
    return -2;
}

// Real ports become their position on the card: port 1 gives 0, port 2 gives 1. The four board
// pseudo-ports keep their low byte, so 405 becomes 149.
u8 set_port_byte(const OBJ_OKL_XBAR_HANDLE *h, u32 port)
{
    if (real_port(h, port))
        return static_cast<u8>((port - 1) & 1);
    if (board_pseudo_port(port))
        return static_cast<u8>(port & 0xFF);
    // There is no check for an unknown port here. The setter has already had slot_of refuse those,
    // which leaves 500..599 and a result of 0..99.
    return static_cast<u8>(port - kNetFirst);
}

u8 port_byte(const OBJ_OKL_XBAR_HANDLE *h, u32 port)
{
    if (real_port(h, port))
        return static_cast<u8>((port - 1) & 1);
    // Pseudo-ports are reduced to 0 or 1 by the parity of their low byte: 405 gives (149+1)&1 = 0,
    // 406 gives 1. This differs from set_port_byte, so the two are not interchangeable.
    return static_cast<u8>(((port & 0xFF) + 1) & 1);
}

// A return of 0 does not mean the card accepted the request, so the caller must also check *card.
// On a non-zero return *card is left as it was and *len is 0.
int ask_attribute(OBJ_OKL_XBAR_HANDLE *h, u32 port, u32 slot, u8 id, u8 *buf, u16 room, u16 *len, int *card,
                  const char *func)
{
    *len = 0;
    cardtxn::CardExchange x(h, slot, func, cardtxn::kFlushUart);
    if (x.status() != 0)
        return x.status();
    *card = okl_inner_prtl_get_parameter_attribute(port_byte(h, port), id, buf, room, len);
    return 0;
}

}  // namespace okl_xbar::portparam

int okl_xbar_port_paramter_check_port_slod_id(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id)
{
    return okl_xbar::portparam::slot_of(handle, port_id);
}
