// Card-link frames as a card's own firmware sees them: reassembly from the byte stream,
// the summed check byte, nibble-split fields and reply building.
#ifndef OKL_SIM_LINK_FRAME_H
#define OKL_SIM_LINK_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "card_model.h"

namespace oklsim {

constexpr uint8_t kFrameStart = 0xEB;
constexpr uint8_t kFrameAddr = 0x5F;
constexpr uint8_t kConstCheck = 0xA5;  // what the controller puts in place of a summed check
constexpr size_t kMaxComLen = 139;     // frames are 6..144 bytes

// Reply status bytes.
constexpr uint8_t kStAccepted = 0xFA;
constexpr uint8_t kStNotSupported = 0xF1;
constexpr uint8_t kStBadData = 0xF2;
constexpr uint8_t kStBadCheck = 0xF5;
constexpr uint8_t kStBusy = 0xF9;

// Summed check byte of the n bytes that precede it (sum from byte 1 when byte 0 is the
// start byte; a sum of 0xEB travels as 0x14 so that the check never restarts a frame).
uint8_t link_check(const uint8_t *frame, size_t n);

// A whole frame: EB 5F order com_len payload[com_len] check, summed check byte.
Bytes make_frame(uint8_t order, const Bytes &payload);

// Nibble split: b travels as (b & 0xF0), (b & 0x0F).
void put_nibbles(Bytes &out, uint8_t b);
void put_nibbles(Bytes &out, const uint8_t *data, size_t n);
// Combines pairs; n must be even.
Bytes take_nibbles(const uint8_t *data, size_t n);

std::string to_hex(const uint8_t *data, size_t n);
inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }
// Accepts "EB 5F 00", "eb5f00" and "EB-5F-00"; false on odd digits or other characters.
bool from_hex(const std::string &text, Bytes &out);

struct LinkFrame {
    Bytes bytes;         // the whole frame, start byte to check byte
    bool check_ok = true;

    uint8_t order() const { return bytes[2]; }
    size_t com_len() const { return bytes[3]; }
    uint8_t sub() const { return bytes[4]; }
    // Bytes after the sub-command byte.
    const uint8_t *data() const { return bytes.data() + 5; }
    size_t data_len() const { return com_len() - 1; }
    uint8_t data_at(size_t i, uint8_t dflt = 0) const { return i < data_len() ? data()[i] : dflt; }
};

// Byte-wise reassembly. Every 0xEB restarts a frame (as the controller's receiver does);
// a frame whose second byte is not 0x5F or whose length is outside 1..139 is dropped.
class FrameReader {
public:
    // True when this byte completed a frame; take it with take().
    bool feed(uint8_t b);
    LinkFrame take();
    bool idle() const { return state_ == State::Idle; }
    void reset();

private:
    enum class State { Idle, Addr, Order, Len, Body, Check };
    State state_ = State::Idle;
    Bytes buf_;
    size_t left_ = 0;
    LinkFrame done_;
};

}  // namespace oklsim

#endif
