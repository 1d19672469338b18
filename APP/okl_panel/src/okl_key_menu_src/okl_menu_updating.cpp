// The firmware update page (21): the slot under update, its progress, the end, and the
// return to the home page. Its ticks come every 100 ms while the page is shown.
//
// A progress reading that failed (a negative result) is never stored, shown or compared:
// the end reaction and the completion check decide only on a valid reading, otherwise the
// next tick reads again. Failed readings still count as time without progress, so the page
// cannot wait for ever.
#include "okl_menu_ctl.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"

namespace {

constexpr u8 kWaiting = 0;
constexpr u8 kRunning = 1;
constexpr u8 kComplete = 2;
constexpr u8 kError = 3;
constexpr u16 kNoProgressTicks = 299;  // 30 s of ticks
constexpr u16 kShowTicks = 31;         // about 3 s
constexpr u8 kTimeoutPercent = 10;
constexpr int kSlotMax = 24;
constexpr u32 kSlotBits = 0x7FFF;

u8 m_okl_update_state = kWaiting;
u8 m_okl_slot_id = 0;
u8 m_okl_update_percent = 0;
u16 m_okl_update_Count = 0;
u16 m_okl_update_timeout = 0;
okl_menu_progress_fn m_progress = nullptr;

// The progress of the slot under update: 0..100, or -1 for a failed reading. A value above
// 100 counts as 0.
int read_progress()
{
    const okl_menu_progress_fn fn = m_progress != nullptr ? m_progress : okl_xbar_get_iap_process_PCT;
    const int v = fn(pmatrixDllHandle, m_okl_slot_id);
    if (v < 0)
        return -1;
    return v > 100 ? 0 : v;
}

void redraw() { okl_menu_update(menu_update); }

void leave_page(int page)
{
    okl_menu_updating_clear();
    okl_menu_update(page);
}

void no_progress()
{
    if (++m_okl_update_timeout > kNoProgressTicks) {
        m_okl_update_state = kError;
        m_okl_update_percent = kTimeoutPercent;
        m_okl_update_Count = 0;
        redraw();
    }
}

// The three columns before the row's first "%" get the percent right-aligned.
void put_percent(u8 *row, unsigned pct)
{
    int pc = -1;
    for (int c = 0; c < 40; ++c) {
        if (row[c] == '%') {
            pc = c;
            break;
        }
    }
    if (pc < 0)
        return;
    const char digits[3] = {pct >= 100 ? static_cast<char>('0' + pct / 100 % 10) : ' ',
                            pct >= 10 ? static_cast<char>('0' + pct / 10 % 10) : ' ',
                            static_cast<char>('0' + pct % 10)};
    for (int i = 0; i < 3; ++i) {
        const int c = pc - 3 + i;
        if (c >= 0)
            row[c] = static_cast<u8>(digits[i]);
    }
}

}  // namespace

void okl_menu_updating_set_source(okl_menu_progress_fn fn) { m_progress = fn; }
u8 okl_menu_updating_state(void) { return m_okl_update_state; }
u8 okl_menu_updating_slot(void) { return m_okl_slot_id; }
u8 okl_menu_updating_percent(void) { return m_okl_update_percent; }

void okl_menu_updating_init(void)
{
    m_okl_update_state = kWaiting;
    m_okl_slot_id = 0;
    m_okl_update_percent = 0;
    m_okl_update_Count = 0;
    m_okl_update_timeout = 0;
}

void okl_menu_updating_clear(void)
{
    m_okl_update_percent = 0;
    m_okl_slot_id = 0;
    okl_menu_update(menu_vid_display);
}

void okl_menu_updating_set(u32 event_slot)
{
    m_okl_update_state = kWaiting;
    int slot = okl_xbar_get_iap_process_slotID(pmatrixDllHandle);
    // The update may have ended before the start was seen; the event names the slot too.
    if (slot < 1 || slot > kSlotMax) {
        const u32 s = event_slot & kSlotBits;
        slot = s >= 1 && s <= static_cast<u32>(kSlotMax) ? static_cast<int>(s) : 0;
    }
    m_okl_slot_id = static_cast<u8>(slot);
    m_okl_update_percent = 0;
    m_okl_update_Count = 0;
    m_okl_update_timeout = 0;
    okl_menu_update(menu_update);
    g_okl_lcd = true;
}

void okl_menu_updating_down(void)
{
    const int pct = read_progress();
    if (pct < 0)
        return;
    m_okl_update_percent = static_cast<u8>(pct);
    if (pct > 49) {
        m_okl_update_state = kComplete;
    } else {
        m_okl_update_state = kError;
        m_okl_update_Count = 0;
    }
    redraw();
}

void okl_menu_updating(void)
{
    switch (m_okl_update_state) {
    case kWaiting: {
        const int pct = read_progress();
        if (pct > 0) {
            m_okl_update_percent = static_cast<u8>(pct);
            m_okl_update_state = kRunning;
            m_okl_update_timeout = 0;
            redraw();
        } else {
            no_progress();
        }
        break;
    }
    case kRunning: {
        const int pct = read_progress();
        if (pct >= 0 && pct != m_okl_update_percent) {
            m_okl_update_timeout = 0;
            if (pct == 100)
                m_okl_update_state = kComplete;
            else
                m_okl_update_percent = static_cast<u8>(pct);
            redraw();
        } else {
            no_progress();
        }
        break;
    }
    case kComplete: {
        const int pct = read_progress();
        if (pct < 0)
            break;
        if (pct < 50) {
            m_okl_update_state = kError;
            m_okl_update_Count = 0;
            break;
        }
        if (++m_okl_update_Count >= kShowTicks)
            leave_page(g_okl_lock ? menu_lock : menu_vid_display);
        break;
    }
    case kError:
        if (++m_okl_update_Count < kShowTicks)
            redraw();
        else
            leave_page(menu_vid_display);
        break;
    default:
        break;
    }
}

void okl_menu_updating_display(void)
{
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    const u8 slot = m_okl_slot_id;
    switch (m_okl_update_state) {
    case kRunning:
        if (slot == 18) {
            okl_menu_get_spcstr(row0, 73);
        } else if (slot == 19) {
            okl_menu_get_spcstr(row0, 20);
        } else if (slot == 20) {
            okl_menu_get_spcstr(row0, 22);
        } else {
            okl_menu_get_spcstr(row0, 23);
            okl_menu_put_xx(row0, slot);
        }
        okl_menu_get_spcstr(row1, 24);
        put_percent(row1, m_okl_update_percent);
        break;
    case kComplete:
        okl_menu_get_spcstr(row0, 19);
        okl_menu_get_spcstr(row1, 21);
        break;
    case kError:
        okl_menu_get_spcstr(row0, 25);
        if (slot >= 1 && slot <= 18) {
            okl_menu_get_spcstr(row1, 26);
            okl_menu_put_xx(row1, slot);
        } else if (slot == 19) {
            okl_menu_get_spcstr(row1, 41);  // the controller: Linux Arm
        } else if (slot == 20) {
            okl_menu_get_spcstr(row1, 42);  // the monitor card
        } else {
            okl_menu_get_spcstr(row1, 25);
        }
        break;
    default:
        okl_menu_get_spcstr(row0, 17);
        okl_menu_get_spcstr(row1, 18);
        break;
    }
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_update, false);
}
