// Decoding of the measurement replies of cards and boards (parameters 126 and 125).
#ifndef OKL_XBAR_CARD_MEASURE_H
#define OKL_XBAR_CARD_MEASURE_H

#include "okl_xbar_dll.h"

namespace okl_xbar::measure {

// Voltage points start at this reply byte, six bytes each.
constexpr int kPointOffset = 7;
constexpr int kPointSize = 6;

// Number of whole points a voltage reply of len bytes carries (may be below 1).
inline int voltage_point_count(int len) { return (len - kPointOffset) / kPointSize; }

// One voltage point from its six reply bytes; slot_arg is the slot the caller asked for
// (0, 203, 205 or a card slot) and becomes the point's slot.
OKL_XBAR_OBJ_EMNT_BASE decode_voltage_point(const u8 *point, u32 slot_arg);

// The temperature point of a reply of at least 11 bytes, for the board or card asked.
OKL_XBAR_OBJ_EMNT_BASE decode_temperature(const u8 *reply, u32 target_slot);

}  // namespace okl_xbar::measure

#endif
