// Shared steps of the port parameter units: ports to slots and board-port bytes, and the
// card's attribute reply.
#ifndef OKL_XBAR_PORT_PARAM_INTRA_H
#define OKL_XBAR_PORT_PARAM_INTRA_H

#include <cstddef>

#include "okl_xbar_port_param.h"

namespace okl_xbar::portparam {

// Ids whose value or name the card knows best.
constexpr int kFirstCardNamedId = 151;
constexpr int kMaxId = 255;
// Reply buffers of the parameter service.
constexpr u16 kReplyRoom = 64;

inline bool id_ok(int id) { return id >= 1 && id <= kMaxId; }

// True for ports 1..devtype (not the pseudo-ports).
bool real_port(const OBJ_OKL_XBAR_HANDLE *h, u32 port);
// Slot of a port, or -2 (null handle, unknown port).
int slot_of(const OBJ_OKL_XBAR_HANDLE *h, u32 port);
// Board-port byte of a set-value request, and of every other request.
u8 set_port_byte(const OBJ_OKL_XBAR_HANDLE *h, u32 port);
u8 port_byte(const OBJ_OKL_XBAR_HANDLE *h, u32 port);

// A 7-bit pair of an attribute reply.
inline u16 pair7(u8 hi, u8 lo) { return static_cast<u16>((hi & 0x7F) * 128 + (lo & 0x7F)); }

// Attribute reply of the card for id at port (slot from slot_of), under the lock with
// stale UART bytes dropped first: 0 when the card was asked (its result in *card), -5
// lock, -1 route.
int ask_attribute(OBJ_OKL_XBAR_HANDLE *h, u32 port, u32 slot, u8 id, u8 *buf, u16 room, u16 *len, int *card,
                  const char *func);

// Name of an id of 151 and above in the card's detail reply: the text from byte 4 up to
// its first zero byte or the end of the reply's room (the caller zero-fills the room
// before the exchange, so only received bytes count), cut to dst_size - 1 and always
// terminated. The name's length.
int card_name(const u8 *reply, size_t room, char *dst, size_t dst_size);

// Card port reset (36) taken by the card, still under the lock with the UART routed to
// the slot: waits for the card's restart and, for reset 2 of an active input, sends the
// card's default EDID back to it. True when that EDID reached the card; edid then holds it
// for the cache (written after the lock is gone).
bool port_reset_card_steps(OBJ_OKL_XBAR_HANDLE *h, u32 port, u32 slot, u32 how, u8 (&edid)[256]);
// Seamless switching of the slot and its record after a seamless enable or a reset 2.
void refresh_seamless(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u32 seamless_value);

}  // namespace okl_xbar::portparam

#endif
