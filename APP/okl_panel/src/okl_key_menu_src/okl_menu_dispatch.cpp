// The two dispatch tables indexed by the current page: key handlers and drawers. A page
// without an entry does nothing.
#include "okl_menu_ctl.h"
#include "okl_menu_pages.h"

namespace {

using PageFn = void (*)();

// Routes a key or a redraw to the page in g_okl_menu, so the state machine needs no knowledge of
// single pages. Both tables are indexed by page number, and run looks up the entry and calls it on
// the caller's thread. This wrapper exists because okl_update_to_lock takes an argument, which the
// table's function type does not allow.
void lock_page_display() { okl_update_to_lock(OKL_LOCK_REDRAW); }

// Entries are placed by position, so a page inserted into the enumeration needs its line at the
// same place in both tables. Pages 10 and 11 share a handler, which has to tell them apart itself.
const PageFn m_work[menu_page_count] = {
    nullptr,                  // 0
    nullptr,                  // 1 card plug: a key first returns to page 2
    okl_video,                // 2
    okl_video_io,             // 3
    okl_video_switch,         // 4
    okl_audio,                // 5
    okl_audio_io,             // 6
    okl_audio_switch,         // 7
    okl_menu_sel,             // 8
    okl_menu_sel_av_swall,    // 9
    okl_menu_switch_all,      // 10
    okl_menu_switch_all,      // 11
    okl_edid,                 // 12
    okl_eth_sec,              // 13
    okl_eth_dis,              // 14
    okl_eth_ip,               // 15
    okl_eth_mac,              // 16
    okl_eth_gate,             // 17
    okl_eth_mask,             // 18
    okl_menu_reset,           // 19
    okl_version_sec,          // 20
    okl_menu_updating,        // 21 its ticks, not keys
    nullptr,                  // 22
};

const PageFn m_display[menu_page_count] = {
    nullptr,                        // 0
    okl_menu_card_plug_display,     // 1
    okl_video_display,              // 2
    okl_video_io_display,           // 3
    okl_video_switch_display,       // 4
    okl_audio_display,              // 5
    okl_audio_io_display,           // 6
    okl_audio_switch_display,       // 7
    okl_menu_sel_display,           // 8
    okl_menu_sel_av_swall_display,  // 9
    okl_menu_switch_all_display,    // 10
    okl_menu_switch_all_display,    // 11
    okl_edid_display,               // 12
    okl_eth_sec_display,            // 13
    okl_eth_dis_display,            // 14
    okl_eth_ip_display,             // 15
    okl_eth_mac_display,            // 16
    okl_eth_gate_display,           // 17
    okl_eth_mask_display,           // 18
    okl_menu_reset_display,         // 19
    okl_version_display,            // 20
    okl_menu_updating_display,      // 21
    lock_page_display,              // 22
};

void run(const PageFn (&table)[menu_page_count])
{
    const int page = g_okl_menu.load();
    // The page is read once, so the value tested is the value used as index even if another thread
    // changes it.
    if (page >= 0 && page < menu_page_count && table[page] != nullptr)
        table[page]();
}

}  // namespace

// The caller holds the menu lock, as okl_listen_hardkey and step_draw do through theirs.
void okl_nomal_work(void) { run(m_work); }
void okl_nomal_display(void) { run(m_display); }
