// The commands the controller sends to the key board, and the twelve bitmap operations.
#include <vector>

#include "okl_hard_key.h"
#include "okl_hard_key_intra.h"

namespace {

constexpr u8 kCmdVersion = 0x00;
constexpr u8 kCmdBlink = 0x03;
constexpr u8 kCmdText = 0x04;
constexpr u8 kCmdCursor = 0x05;
constexpr int kLastItem = 31;

// Copying the list into a vector gives write_frame one contiguous block. The first value is the
// command code, and the frame's length byte becomes the number of values listed. The result is
// write_frame's own: 0 written, 1 refused.
int send_cmd(std::initializer_list<u8> payload)
{
    const std::vector<u8> p(payload);
    return okl_hard_key::write_frame(OKL_KB_FRAME_TYPE, p.data(), p.size(), OKL_KB_FRAME_TAIL);
}

// Item n is bit (n mod 8) of byte m(3 - n div 8): the mask goes most significant byte first.
void mask_bytes(u32 mask, u8 out[4])
{
    // Item 9 gives mask 0x00000200, so out[2] is 0x02 and the other three bytes are 0.
    out[0] = static_cast<u8>(mask >> 24);
    out[1] = static_cast<u8>(mask >> 16);
    out[2] = static_cast<u8>(mask >> 8);
    out[3] = static_cast<u8>(mask);
}

int send_mask(u8 kind, u32 mask)
{
    u8 m[4];
    mask_bytes(mask, m);
    return okl_display_set_led(kind, m);
}

int send_list(u8 kind, const u8 *items, u8 count)
{
    if (items == nullptr || count == 0)
        return 1;
    u32 mask = 0;
    // Numbers above 31 are skipped, because shifting a 32-bit value that far is undefined.
    // Duplicates set the same bit again. A list holding nothing but skipped numbers still sends a
    // mask of 0, the same frame as the matching "all off" call.
    for (u8 i = 0; i < count; ++i)
        if (items[i] <= kLastItem)
            mask |= 1u << items[i];
    return send_mask(kind, mask);
}

int send_single(u8 kind, int item)
{
    // Unlike the list form, a bad number here is refused and no frame is sent.
    if (item < 0 || item > kLastItem)
        return 1;
    return send_mask(kind, 1u << item);
}

}  // namespace

int okl_sys_hardmint(void) { return send_cmd({kCmdVersion, 0x00}); }

int okl_display_string(u8 row, u8 col, const u8 *text, u8 n)
{
    // The sum col + n is computed as int, so it cannot wrap as a u8 would. Text may end exactly in
    // the last column but not run past it.
    if (text == nullptr || n == 0 || n > OKL_LCD_COLS || row > 1 || col > OKL_LCD_COLS - 1 ||
        col + n > OKL_LCD_COLS)
        return 1;
    // The payload is n + 3 bytes long, and write_frame checks that total against OKL_KB_MAX_LEN.
    std::vector<u8> p{kCmdText, row, col};
    p.insert(p.end(), text, text + n);
    return okl_hard_key::write_frame(OKL_KB_FRAME_TYPE, p.data(), p.size(), OKL_KB_FRAME_TAIL);
}

int okl_display_move_cursor(u8 row, u8 col)
{
    if (row > 1 || col > OKL_LCD_COLS - 1)
        return 1;
    return send_cmd({kCmdCursor, row, col});
}

int okl_display_set_led(u8 kind, const u8 mask4[4])
{
    if (mask4 == nullptr)
        return 1;
    // The mask must already be in wire order, most significant byte first, as mask_bytes leaves
    // it.
    return send_cmd({kind, mask4[0], mask4[1], mask4[2], mask4[3]});
}

int okl_display_led_blink_cycle(u8 n)
{
    if (n < 1 || n > 20)
        return 1;
    return send_cmd({kCmdBlink, 0x01, n});
}

int okl_back_err(u8 type, u8 code)
{
    // The parser calls this on the receive thread, so the reply can compete with commands from
    // other threads; the lock in write_frame keeps the frames apart.
    const u8 p[1] = {code};
    return okl_hard_key::write_frame(type, p, 1, OKL_KB_ERR_TAIL);
}

int okl_display_led_mutil_on(const u8 *items, u8 count) { return send_list(OKL_KB_BITMAP_LIT, items, count); }
int okl_display_led_sigle_on(int item) { return send_single(OKL_KB_BITMAP_LIT, item); }
int okl_display_led_all_on(void) { return send_mask(OKL_KB_BITMAP_LIT, 0xFFFFFFFFu); }
int okl_display_led_all_off(void) { return send_mask(OKL_KB_BITMAP_LIT, 0); }
int okl_display_led_blink_mutil_on(const u8 *items, u8 count)
{
    return send_list(OKL_KB_BITMAP_BLINK, items, count);
}
int okl_display_led_blink_sigle_on(int item) { return send_single(OKL_KB_BITMAP_BLINK, item); }
int okl_display_led_blink_all_on(void) { return send_mask(OKL_KB_BITMAP_BLINK, 0xFFFFFFFFu); }
int okl_display_led_blink_all_off(void) { return send_mask(OKL_KB_BITMAP_BLINK, 0); }
int okl_display_key_mutil_enbale(const u8 *items, u8 count) { return send_list(OKL_KB_BITMAP_KEYS, items, count); }
int okl_display_key_sigle_enable(int item) { return send_single(OKL_KB_BITMAP_KEYS, item); }
int okl_display_key_all_enable(void) { return send_mask(OKL_KB_BITMAP_KEYS, 0xFFFFFFFFu); }
int okl_display_key_all_disable(void) { return send_mask(OKL_KB_BITMAP_KEYS, 0); }
