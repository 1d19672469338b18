// LED sets of the pages and the self-test pattern.
#include "okl_menu_leds.h"

#include <vector>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_text.h"

namespace {

// Picks the lights for a menu page, sends them as one frame and controls the blinking of TAKE.
// page_items derives the set from the page, the panel lock, the LCD state and the shortcut flags;
// okl_bdl_menu_showleds sends it and then starts or stops the blinking. The self-test has its own
// table and does not touch the blink record.
constexpr u8 kLcd = OKL_KB_ITEM_LCD;
constexpr u8 kLeft = OKL_KEY_LEFT;
constexpr u8 kRight = OKL_KEY_RIGHT;
constexpr u8 kTake = OKL_KEY_TAKE;
constexpr u8 kMenu = OKL_KEY_MENU;
constexpr u8 kLock = OKL_KEY_LOCK;

// One item per self-test step 0..16; step 17 lights the LCD light alone.
const u8 m_selfcheck_items[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, 14, 15, 16, 12, 13};

// Must change together with the blink commands: if blinking were stopped without clearing this,
// the next start for TAKE would be skipped.
bool m_take_blinking = false;

std::vector<u8> page_items(int state, bool take_blink)
{
    const bool lcd = g_okl_lcd.load() != 0;
    switch (state) {
    case menu_spc:
    case menu_vid_display:
    case meun_vid_io_display:
    case menu_aud_display:
    case meun_aud_io_display: {
        // On these pages the LCD light follows g_okl_lcd, so a redraw does not switch on a light
        // that is meant to be off.
        std::vector<u8> v{kLeft, kRight, kMenu};
        if (lcd)
            v.push_back(kLcd);
        return v;
    }
    case menu_hot_plug:
        // With the panel locked, okl_ana_key ignores keys other than LOCK, so no other key is lit.
        if (g_okl_lock)
            return {kLcd, kLock};
        return {kLeft, kRight, kMenu, kLcd};
    case menu_vid_switch:
    case menu_aud_switch:
    case menu_edid_switch:
    case menu_display_version:
        return {kLeft, kRight, kLcd, kMenu};
    case menu_shortcut: {
        std::vector<u8> v;
        const std::pair<bool_t, u8> flags[] = {{g_okl_shortcut_key1, 1}, {g_okl_shortcut_key3, 3},
                                               {g_okl_shortcut_key4, 4}, {g_okl_shortcut_key6, 6},
                                               {g_okl_shortcut_key7, 7}, {g_okl_shortcut_key9, 9}};
        // A digit is lit just when its shortcut flag is set.
        for (const auto &f : flags)
            if (f.first)
                v.push_back(f.second);
        v.push_back(kLcd);
        v.push_back(kMenu);
        return v;
    }
    case menu_switch_all:
        return {1, 2, kLeft, kLcd, kMenu};
    case menu_switch_vid_all:
    case menu_switch_aud_all:
        return {kLeft, kRight, kMenu, kLcd};
    case menu_eth_select:
        return {1, 2, kLcd, kMenu};
    case menu_eth_display:
        return {1, 2, 3, 4, kLeft, kLcd, kMenu};
    case menu_eth_ip:
    case menu_eth_mac:
    case menu_eth_gate:
    case menu_eth_mask:
        return {kLeft, kLcd, kMenu};
    case menu_reset:
        // While TAKE blinks, LEFT is lit in place of the choices 1 and 2.
        if (take_blink)
            return {kLeft, kMenu, kLcd};
        return {1, 2, kMenu, kLcd};
    case menu_update:
        return {kLcd, kLock};
    case menu_lock: {
        std::vector<u8> v;
        if (lcd)
            v.push_back(kLcd);
        v.push_back(kLock);
        return v;
    }
    default:
        return {};
    }
}

bool blinks_take(int state)
{
    return state == menu_switch_vid_all || state == menu_switch_aud_all || state == menu_reset;
}

}  // namespace

void okl_menu_leds_blink_off(void)
{
    okl_display_led_blink_all_off();
    m_take_blinking = false;
}

bool_t okl_menu_take_blinking(void) { return m_take_blinking; }

void okl_bdl_menu_showleds(int state, bool_t Take_blink)
{
    // Blinking stops before the new frame goes out, whether or not it was recorded as running.
    if (!blinks_take(state))
        okl_menu_leds_blink_off();
    const std::vector<u8> items = page_items(state, Take_blink != 0);
    if (items.empty())
        okl_display_led_all_off();
    else
        okl_display_led_mutil_on(items.data(), static_cast<u8>(items.size()));
    if (!blinks_take(state))
        return;
    if (Take_blink) {
        // Redraws of the same page come through here again; the record keeps them from sending the
        // blink command anew.
        if (!m_take_blinking) {
            okl_display_led_blink_sigle_on(kTake);
            m_take_blinking = true;
        }
    } else if (m_take_blinking) {
        okl_menu_leds_blink_off();
    }
}

int okl_menuselfcheck_leds(int showwhichled)
{
    if (showwhichled < 0 || showwhichled > 17)
        return 1;
    // Must be handled before the table lookup, as the table has 17 entries and its last index is
    // 16.
    if (showwhichled == 17)
        return okl_display_led_sigle_on(kLcd);
    const u8 items[2] = {kLcd, m_selfcheck_items[showwhichled]};
    return okl_display_led_mutil_on(items, 2);
}
