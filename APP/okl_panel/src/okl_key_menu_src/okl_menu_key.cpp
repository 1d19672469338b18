// Key analysis and the port entry.
#include "okl_menu_key.h"

#include <syslog.h>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"

// Turns raw key reports into one current press and builds port numbers from such presses.
// okl_ana_key keeps the last key in g_okl_button, which is how it tells a repeated report from a
// new press. okl_button_entry_key reduces the press to what a port entry understands, and
// okl_analy_keypress advances the entry, whose state belongs to the caller. Once accepted or
// invalid, an entry ignores keys until the caller sets it back to waiting.
OKL_STRUCT_KB_BUTTON g_okl_button;

namespace {

// The key board's names of the keys, by code.
const char *key_name(u8 key)
{
    static const char *const names[] = {"0", "1",    "2",     "3",     "4",       "5",    "6",    "7",   "8",
                                        "9", "LEFT", "RIGHT", "BREAK", "DEFAULT", "TAKE", "MENU", "LOCK"};
    if (key < sizeof(names) / sizeof(names[0]))
        return names[key];
    return key == OKL_KEY_NULL ? "release" : "?";
}

// A key other than a digit, LOCK and the release: its flag in the button state and its
// press bit.
bool other_key(u8 key, u8 *&flag, u16 &press)
{
    switch (key) {
    case OKL_KEY_LEFT:
        flag = &g_okl_button.left;
        press = OKL_PRESS_LEFT;
        return true;
    case OKL_KEY_RIGHT:
        flag = &g_okl_button.right;
        press = OKL_PRESS_RIGHT;
        return true;
    case OKL_KEY_BREAK:
        flag = &g_okl_button.brk;
        press = OKL_PRESS_BREAK;
        return true;
    case OKL_KEY_DEFAULT:
        flag = &g_okl_button.dft;
        press = OKL_PRESS_DEFAULT;
        return true;
    case OKL_KEY_TAKE:
        flag = &g_okl_button.take;
        press = OKL_PRESS_TAKE;
        return true;
    case OKL_KEY_MENU:
        flag = &g_okl_button.menu;
        press = OKL_PRESS_MENU;
        return true;
    default:
        return false;
    }
}

// Index of port in the first max_port entries of list, or -1.
int find_port(const u8 *list, u8 max_port, u8 port)
{
    if (list == nullptr)
        return -1;
    // Both limits apply, so a max_port above the list length does not read past the list.
    for (int i = 0; i < max_port && i < OKL_PORT_LIST_LEN; ++i)
        if (list[i] == port)
            return i;
    return -1;
}

void accept_or_refuse(u8 candidate, u8 *press_state, u8 *press_start, u8 max_port, const u8 *portlist,
                      u8 *port_cfg, u8 sel_step)
{
    if (candidate == 0) {
        // The state stays at one digit with 0 stored, so 0, RIGHT, 5 still gives 0 * 10 + 5 = 5.
        if (sel_step == 0)
            return;  // an output is never 0: the entry keeps waiting
        *press_state = OKL_ENTRY_ACCEPTED;
        *port_cfg = 0;
        return;
    }
    const int idx = find_port(portlist, max_port, candidate);
    if (idx < 0) {
        *press_state = OKL_ENTRY_INVALID;
        *port_cfg = 0;
        return;
    }
    // Keeps the port in sight with up to five entries before it: index 7 gives start 2, index 3
    // gives start 0.
    if (sel_step == 0 && press_start != nullptr)
        *press_start = static_cast<u8>(idx > 4 ? idx - 5 : 0);
    *press_state = OKL_ENTRY_ACCEPTED;
    *port_cfg = candidate;
}

}  // namespace

void okl_button_clear(void)
{
    // 0 is a real digit, so 255 stands for no digit.
    g_okl_button.number = 255;
    g_okl_button.lock = 0;
    g_okl_button.menu = 0;
    g_okl_button.dft = 0;
    g_okl_button.brk = 0;
    g_okl_button.take = 0;
    g_okl_button.left = 0;
    g_okl_button.right = 0;
    g_okl_button.press = 0;
    g_okl_button.longpress = false;
}

int okl_ana_key(void)
{
    const u8 key = okl_getkey_val();
    // Every report read, ignored ones too: a key the panel never read leaves no line.
    syslog(LOG_DEBUG, "func=[%s]key %s", __func__, key_name(key));
    // While locked, other keys and the release also wipe the LOCK mark, so a later LOCK counts as
    // a first report.
    if (g_okl_lock && key != OKL_KEY_LOCK) {
        okl_button_clear();
        return 1;
    }
    if (key <= OKL_KEY_9) {
        // The same digit again without a release between: a repeated report.
        if (g_okl_button.number == key) {
            okl_button_clear();
            return 1;
        }
        okl_button_clear();
        g_okl_button.number = key;
        g_okl_button.press = OKL_PRESS_DIGIT;
        return 0;
    }
    if (key == OKL_KEY_LOCK) {
        // Two LOCK reports with no clear between them return 0 and then 2, while LOCK, release,
        // LOCK returns 0 each time for LOCK. The mark must be read before the clear wipes it.
        const bool repeated = g_okl_button.lock != 0;
        okl_button_clear();
        if (repeated)
            return 2;
        g_okl_button.lock = 1;
        g_okl_button.press = OKL_PRESS_LOCK;
        return 0;
    }
    u8 *flag = nullptr;
    u16 press = 0;
    if (other_key(key, flag, press)) {
        const bool repeated = *flag != 0;
        okl_button_clear();
        if (repeated)
            return 1;
        *flag = 1;
        g_okl_button.press = press;
        return 0;
    }
    // The release ends up here when unlocked. Clearing the marks is what lets the same key count
    // as a new press next time.
    okl_button_clear();
    return 1;
}

u8 okl_button_entry_key(void)
{
    if (g_okl_button.press == OKL_PRESS_DIGIT && g_okl_button.number <= OKL_KEY_9)
        return g_okl_button.number;
    if (g_okl_button.press == OKL_PRESS_RIGHT)
        return OKL_KEY_RIGHT;
    return OKL_KEY_NULL;
}

void okl_analy_keypress(u8 okl_key, u8 *press_state, u8 *press_start, u8 max_port, const u8 *portlist,
                        u8 *port_cfg, u8 sel_step)
{
    if (press_state == nullptr || port_cfg == nullptr)
        return;
    const bool digit = okl_key <= OKL_KEY_9;
    if (*press_state == OKL_ENTRY_WAIT && digit) {
        *port_cfg = okl_key;
        *press_state = OKL_ENTRY_ONE_DIGIT;
        return;
    }
    if (*press_state != OKL_ENTRY_ONE_DIGIT)
        return;
    if (digit) {
        // The largest result is 9 * 10 + 9 = 99, which fits u8. A second digit completes the entry
        // without RIGHT: 1 and 2 give 12.
        const u8 candidate = static_cast<u8>(*port_cfg * 10 + okl_key);
        accept_or_refuse(candidate, press_state, press_start, max_port, portlist, port_cfg, sel_step);
    } else if (okl_key == OKL_KEY_RIGHT) {
        // RIGHT closes an entry of one digit: 7 and RIGHT look up port 7.
        accept_or_refuse(*port_cfg, press_state, press_start, max_port, portlist, port_cfg, sel_step);
    }
}
