/* The key-board link as the key test speaks it: the frames it sends, the receiver and the
 * handling of the key board's answer and key reports. */
#include <syslog.h>

#include <cstring>

#include "okl_padcheck.h"

namespace padcheck {
namespace {

constexpr u8 kStart = 0xEB;
constexpr u8 kSecond = 0x5F;
constexpr u8 kType = 0x21;
constexpr u8 kTail = 0xA5;
constexpr u8 kKindVersion = 0x00;
constexpr u8 kKindKey = 0x07;
constexpr size_t kLcdColumns = 40;
/* Start, second byte, type and LEN before the payload, the tail after it. */
constexpr size_t kFrameOverhead = 5;

// The index is the key's bit number in a report's mask, so the order must not change: entry 0 is
// bit 0 and entry 16, LOCK, is bit 16.
const char *const m_key_texts[] = {
    "BUTTON: NUM0,DOWN",  "BUTTON: NUM1,DOWN",  "BUTTON: NUM2,DOWN",  "BUTTON: NUM3,DOWN", "BUTTON: NUM4,DOWN",
    "BUTTON: NUM5,DOWN",  "BUTTON: NUM6,DOWN",  "BUTTON: NUM7,DOWN",  "BUTTON: NUM8,DOWN", "BUTTON: NUM9,DOWN",
    "BUTTON: LEFT,DOWN",  "BUTTON: RIGHT,DOWN", "BUTTON: BREAK,DOWN", "BUTTON: DEF,DOWN",  "BUTTON: TAKE,DOWN",
    "BUTTON: MENU,DOWN",  "BUTTON: LOCK,DOWN",
};
constexpr u32 kKeys = sizeof(m_key_texts) / sizeof(m_key_texts[0]);

Sender m_sender = nullptr;
// Set at the end of the set-up; until then okl_kbbutton_analyse ignores key reports.
bool m_handshake = false;
/* Mask bytes of the LEDs-lit frame after the LCD light: item 16, items 15..8, items 7..0. */
u8 m_led[3] = {0x01, 0xFF, 0xFF};

// Without a sender the frame is dropped, while the state and the record are still updated.
void send(const std::vector<u8> &frame)
{
    if (m_sender != nullptr)
        m_sender(frame);
}

// LEN is a single byte, so a payload must stay within 255 bytes; the longest one built here is an
// LCD row with 43.
std::vector<u8> frame_of(const std::vector<u8> &payload, u8 tail)
{
    std::vector<u8> f = {kStart, kSecond, kType, static_cast<u8>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(tail);
    return f;
}

void record(const char *text)
{
    okl_kbbutton_set_record(text, static_cast<int>(std::strlen(text)));
}

// Runs for each version answer, not just the first, so a repeated answer puts LEDs, keys, LCD and
// record back to the start picture.
void on_answer()
{
    syslog(LOG_DEBUG, "func=[%s]Keyboard hardshake success! \n", "okl_kbbutton_analyse");
    m_led[0] = 0x01;
    m_led[1] = 0xFF;
    m_led[2] = 0xFF;
    send(frame_leds_lit(m_led[0], m_led[1], m_led[2]));
    send(frame_keys_enabled());
    send(frame_lcd_row(0, ""));
    send(frame_lcd_row(1, ""));
    send(frame_lcd_row(0, OKL_PADCHECK_TITLE));
    record(OKL_PADCHECK_ALL_UP);
    m_handshake = true;
}

// A mask without a text returns before anything is touched, so LEDs, LCD and record keep the last
// state they showed.
void on_key(u32 mask)
{
    const char *text = key_text(mask);
    if (text == nullptr)
        return;
    if (mask != 0) {
        // The lit mask is the complement of the key mask, which darkens the held key: NUM3, mask
        // 0x00000008, gives 01 FF F7. The 0x01 keeps item 16 alone in this byte, so LOCK, mask
        // 0x00010000, gives 00 FF FF.
        m_led[0] = static_cast<u8>(~(mask >> 16) & 0x01);
        m_led[1] = static_cast<u8>(~(mask >> 8) & 0xFF);
        m_led[2] = static_cast<u8>(~mask & 0xFF);
    } else {
        m_led[0] = 0x01;
        m_led[1] = 0xFF;
        m_led[2] = 0xFF;
    }
    send(frame_leds_lit(m_led[0], m_led[1], m_led[2]));
    syslog(LOG_DEBUG, "func=[%s]%s ", "okl_kbbutton_analyse", text);
    record(text);
    send(frame_lcd_row(1, text));
}

}  // namespace

void set_sender(Sender s) { m_sender = s; }

const char *key_text(u32 mask)
{
    if (mask == 0)
        return OKL_PADCHECK_ALL_UP;
    // mask - 1 flips the lowest set bit and those below it, so the AND is non-zero when a second
    // bit is set: 0x18 & 0x17 = 0x10.
    if ((mask & (mask - 1)) != 0)
        return nullptr;
    for (u32 k = 0; k < kKeys; ++k)
        if (mask == (1u << k))
            return m_key_texts[k];
    return nullptr;
}

std::vector<u8> frame_version_query() { return frame_of({0x00, 0x00}, 0x0F); }

// 0x80 is bit 31 of the four mask bytes, the LCD light, so changing key LEDs leaves it on.
std::vector<u8> frame_leds_lit(u8 m1, u8 m2, u8 m3) { return frame_of({0x01, 0x80, m1, m2, m3}, kTail); }

// The mask 0x0001FFFF covers items 0 to 16, one bit for each entry of m_key_texts.
std::vector<u8> frame_keys_enabled() { return frame_of({0x06, 0x00, 0x01, 0xFF, 0xFF}, kTail); }

// The row is cut or filled to 40 columns, so a shorter text overwrites all of the longer one
// before it. A null text gives a blank row.
std::vector<u8> frame_lcd_row(u8 row, const char *text)
{
    std::vector<u8> payload = {0x04, row, 0x00};
    const size_t n = text ? strnlen(text, kLcdColumns) : 0;
    payload.insert(payload.end(), text, text + n);
    payload.resize(3 + kLcdColumns, ' ');
    return frame_of(payload, kTail);
}

// The state stays in the object between calls, so a frame may arrive split over several reads.
void Receiver::feed(const u8 *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const u8 b = bytes[i];
        if (b == kStart) {
            buf_[0] = b;
            have_ = 1;
            active_ = true;
            continue;
        }
        if (!active_)
            continue;
        // The index stays within buf_: from the fourth byte on the total is known to be at most
        // 128, and the frame ends when have_ reaches it.
        buf_[have_++] = b;
        if (have_ < 4)
            continue;
        // LEN 123 makes 128 bytes and just fits; LEN 124 makes 129 and the frame is dropped. The
        // smallest total is 5, so this check at the fourth byte never comes too late for a frame's
        // end.
        const size_t total = kFrameOverhead + buf_[3];
        if (total > sizeof(buf_)) {
            active_ = false;
            continue;
        }
        if (have_ == total) {
            // Bytes after the tail are skipped until the next 0xEB.
            active_ = false;
            okl_kbbutton_analyse(buf_, static_cast<int>(total));
        }
    }
}

bool handshake_done() { return m_handshake; }

// The sender stays as it was set.
void reset_state()
{
    m_handshake = false;
    m_led[0] = 0x01;
    m_led[1] = 0xFF;
    m_led[2] = 0xFF;
}

}  // namespace padcheck

void okl_kbbutton_analyse(const u8 *frame, int len)
{
    using namespace padcheck;
    // The tail is not compared, so a frame with another last byte is handled as well.
    if (frame == nullptr || len < static_cast<int>(kFrameOverhead) || frame[0] != kStart || frame[1] != kSecond ||
        frame[2] != kType)
        return;
    const int payload = frame[3];
    if (payload < 1 || len < static_cast<int>(kFrameOverhead) + payload)
        return;
    const u8 kind = frame[4];
    if (kind == kKindVersion) {
        on_answer();
    } else if (kind == kKindKey && payload >= 5 && handshake_done()) {
        // The mask comes high byte first: 00 00 10 00 is 0x1000, bit 12, BREAK. It needs the kind
        // and four bytes, hence the payload of at least 5.
        const u32 mask = (static_cast<u32>(frame[5]) << 24) | (static_cast<u32>(frame[6]) << 16) |
                         (static_cast<u32>(frame[7]) << 8) | frame[8];
        on_key(mask);
    }
}
