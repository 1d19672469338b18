/*
 * Builds, checks and reassembles the byte frames exchanged with a card, and converts bytes to and
 * from nibble pairs and hex text. FrameReader collects one frame in buf_ as bytes arrive, then
 * moves it to done_, where it waits for take(). make_frame and the reader share link_check, so
 * both sides sum the same bytes.
 */
#include "link_frame.h"

#include <cctype>

namespace oklsim {

uint8_t link_check(const uint8_t *frame, size_t n)
{
    if (frame == nullptr || n < 4) {
        return 0;
    }
    unsigned sum = 0;
    // The sum wraps at 8 bits. For EB 5F 80 01 0B it is 5F+80+01+0B = EB, so 0x14 is returned.
    for (size_t i = frame[0] == kFrameStart ? 1 : 0; i < n; ++i) {
        sum += frame[i];
    }
    uint8_t c = static_cast<uint8_t>(sum);
    return c == kFrameStart ? 0x14 : c;
}

Bytes make_frame(uint8_t order, const Bytes &payload)
{
    // The length is a single byte and FrameReader drops lengths outside 1..139, so callers must
    // keep the payload within that.
    Bytes f{kFrameStart, kFrameAddr, order, static_cast<uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(link_check(f.data(), f.size()));
    return f;
}

// One half of each output byte is zero, so 0xEB goes out as E0 0B and cannot be taken for a start
// byte.
void put_nibbles(Bytes &out, uint8_t b)
{
    out.push_back(b & 0xF0);
    out.push_back(b & 0x0F);
}

void put_nibbles(Bytes &out, const uint8_t *data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        put_nibbles(out, data[i]);
    }
}

Bytes take_nibbles(const uint8_t *data, size_t n)
{
    Bytes out;
    for (size_t i = 0; i + 1 < n; i += 2) {
        out.push_back(static_cast<uint8_t>(data[i] | data[i + 1]));
    }
    return out;
}

std::string to_hex(const uint8_t *data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i != 0) {
            s.push_back(' ');
        }
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0x0F]);
    }
    return s;
}

// hi holds a pending first digit, or -1 between bytes. Empty text succeeds with no bytes; on
// failure out may keep the bytes decoded so far.
bool from_hex(const std::string &text, Bytes &out)
{
    out.clear();
    int hi = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == '-' || ch == ':' || ch == '\t' || ch == '\n') {
            if (hi >= 0) {
                return false;  // a lone digit before a separator
            }
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
        int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                                                             : std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return hi < 0;
}

// Leaves done_ alone, so a completed frame can still be taken after the reset that ends feed().
void FrameReader::reset()
{
    state_ = State::Idle;
    buf_.clear();
    left_ = 0;
}

bool FrameReader::feed(uint8_t b)
{
    if (b == kFrameStart) {
        buf_.assign(1, b);
        state_ = State::Addr;
        return false;
    }
    switch (state_) {
    case State::Idle:
        return false;
    case State::Addr:
        if (b != kFrameAddr) {
            reset();
            return false;
        }
        buf_.push_back(b);
        state_ = State::Order;
        return false;
    case State::Order:
        buf_.push_back(b);
        state_ = State::Len;
        return false;
    case State::Len:
        // A zero length must not pass: LinkFrame reads a sub-command at byte 4 and computes
        // data_len() as com_len() - 1.
        if (b == 0 || b > kMaxComLen) {
            reset();
            return false;
        }
        buf_.push_back(b);
        left_ = b;
        state_ = State::Body;
        return false;
    case State::Body:
        buf_.push_back(b);
        if (--left_ == 0) {
            state_ = State::Check;
        }
        return false;
    case State::Check: {
        // Summed before the check byte is appended, or it would be part of its own sum. A wrong
        // check still completes the frame, with check_ok false.
        uint8_t expect = link_check(buf_.data(), buf_.size());
        buf_.push_back(b);
        done_.bytes.swap(buf_);
        done_.check_ok = b == expect || b == kConstCheck;
        reset();
        return true;
    }
    }
    return false;
}

LinkFrame FrameReader::take()
{
    LinkFrame f;
    // Leaves an empty frame behind, so take() is good for one call per completed frame.
    std::swap(f, done_);
    return f;
}

}  // namespace oklsim
