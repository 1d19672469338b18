// The shortcut page (8) and the switch-all selection (9).
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"

namespace {

// Handles the keys of two selection pages and draws them: the shortcut page, and the choice
// between video and audio for switch-all. Each handler deals with its own keys first and passes
// the rest to one shared routine for the keys that leave the page. A page change is only requested
// through okl_menu_update, which records the page and raises an update event.
void leave(int page)
{
    okl_menu_edid_clear(true);
    okl_menu_update(page);
}

}  // namespace

// Returns true when the key was one of the leaving keys and has been acted on, false when it had
// no meaning here. DEFAULT goes through the reset page's own entry routine, so that page starts at
// its first step.
bool okl_menu_sel_leave_keys(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_MENU:
        leave(menu_eth_select);
        return true;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        leave(menu_vid_display);
        return true;
    case OKL_PRESS_DEFAULT:
        okl_menu_reset_enter();
        return true;
    default:
        return false;
    }
}

bool_t okl_get_menu_sel_valid(void)
{
    return g_okl_shortcut_key1 || g_okl_shortcut_key3 || g_okl_shortcut_key4 || g_okl_shortcut_key6 ||
           g_okl_shortcut_key7 || g_okl_shortcut_key9;
}

void okl_menu_sel(void)
{
    // Without any shortcut the page does not exist: every key leads on to the network page.
    if (!okl_get_menu_sel_valid()) {
        okl_menu_update(menu_eth_select);
        return;
    }
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        // Keys 1 and 7 work only while their flag is set; any other digit requests this same page
        // again.
        if (g_okl_button.number == 1 && g_okl_shortcut_key1)
            okl_menu_update(menu_switch_all);
        else if (g_okl_button.number == 7 && g_okl_shortcut_key7)
            okl_menu_update(menu_edid_switch);
        else
            okl_menu_update(menu_shortcut);
        break;
    default:
        okl_menu_sel_leave_keys();
        break;
    }
}

void okl_menu_sel_display(void)
{
    // The page can be requested from elsewhere, for example by LEFT on the switch-all choice, so
    // the check is repeated here before anything is drawn.
    if (!okl_get_menu_sel_valid()) {
        okl_menu_update(menu_eth_select);
        return;
    }
    u8 buf[OKL_ROW_BUF];
    okl_menu_spc_display(buf, 43, 44);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_shortcut, false);
}

void okl_menu_sel_av_swall(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        if (g_okl_button.number == 1) {
            // Set the mode before requesting the page: it copies the matching input list and
            // clears any earlier entry, and the page draws from both.
            okl_menu_set_switch_all_mode(1);
            okl_menu_update(menu_switch_vid_all);
        } else if (g_okl_button.number == 2) {
            okl_menu_set_switch_all_mode(2);
            okl_menu_update(menu_switch_aud_all);
        }
        break;
    case OKL_PRESS_LEFT:
        okl_menu_update(menu_shortcut);
        break;
    default:
        okl_menu_sel_leave_keys();
        break;
    }
}

void okl_menu_sel_av_swall_display(void)
{
    u8 buf[OKL_ROW_BUF];
    okl_menu_spc_display(buf, 45, 46);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_switch_all, false);
}
