// The panel state machine: key-board handshake, library session, LED self-test, the wait
// for okl_hub, loading the port lists, then the normal loop with its key poll, one-second
// tick and idle rules; the start and the teardown of the menu state.
#include "okl_menu_ctl.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "okl_basetool.h"
#include "okl_hard_key.h"
#include "okl_menu_cfg.h"
#include "okl_menu_irq.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "okl_pid_file.h"

namespace okl_menu_timer {
// Drives the panel from power-on to normal use, one short step per okl_menu_control call. The
// phase in g_okl_menu_event selects the step, and a step moves on by storing the next phase:
// handshake, library open, LED test, load, then alternating draw and normal steps. Each call reads
// the clock once into currenttime, and the steps compare it with timecount, which they restart
// through okl_menu_ctl_cleartime. Pages and port lists are shared with the listening thread, so
// they are touched under the menu lock, while the pauses in the normal loop are taken outside it.
extern std::atomic<u32> timecount;
extern std::atomic<u32> currenttime;
// Counts idle one-second ticks. Despite the atomic type, the idle rules rely on the menu lock,
// under which idle_tick raises it and a key restarts the timing.
extern std::atomic<u8> count_10s;
}  // namespace okl_menu_timer

namespace {

using okl_menu_timer::count_10s;
using okl_menu_timer::currenttime;
using okl_menu_timer::timecount;

// The test is "greater than", so 999 makes a step due once 1000 ms have gone by.
constexpr u32 kSecondMs = 999;
constexpr u32 kUpdateTickMs = 99;
constexpr u8 kQueriesBeforeComplaint = 20;
constexpr u8 kOpenTries = 10;
constexpr int kSelfCheckSteps = 18;
// Phases before the normal loop pause this long between steps, well inside their 1-s
// schedules.
constexpr unsigned kStartupStepPauseMs = 5;

// Shared by two phases: queries sent during the handshake, then tries to open the library. Each
// phase sets it back to 0 on success, so the next one starts its count afresh.
u8 CheckCount = 0;
// 0 makes step_mitt query at once instead of waiting out the first second.
u8 first_in = 0;
int m_selfcheck_step = 0;
u8 displaybuf[OKL_ROW_BUF];

// Both values are unsigned, so the difference stays right when the millisecond counter wraps: from
// 4294967000 to 704 gives 1000.
bool second_passed() { return currenttime.load() - timecount.load() > kSecondMs; }

void read_clock() { currenttime = okl_btool_get_runtime(); }

void step_mitt()
{
    if (second_passed() || first_in == 0) {
        // An earlier reply is dropped before the new query, so only an answer that arrives from
        // here on ends the handshake.
        okl_clear_keyevent(OKL_KB_EVENT_VERSION);
        okl_menu_ctl_cleartime();
        okl_sys_hardmint();
        ++CheckCount;
        first_in = 1;
    }
    if (okl_gethardkey_event() & OKL_KB_EVENT_VERSION) {
        CheckCount = 0;
        okl_clear_keyevent(OKL_KB_EVENT_VERSION);
        okl_menu_ctl_cleartime();
        g_okl_menu_event = EVENT_OPEN_DLL;
        okl_display_led_sigle_on(OKL_KB_ITEM_LCD);
        okl_menu_spc_display(displaybuf, 1, 2);
        first_in = 0;
    }
    // Reached with the 20th unanswered query, about 19 seconds after the first, since the first
    // goes out without a wait. The handshake then starts over and never gives up.
    if (CheckCount == kQueriesBeforeComplaint) {
        syslog(LOG_DEBUG, "func=[%s]Front panel Err .Unable to communicate with the front panel!!!", __func__);
        okl_menu_sleep_ms(3000);
        CheckCount = 0;
        // A reply that came during the pause is dropped; the next step queries at once.
        okl_clear_keyevent(OKL_KB_EVENT_VERSION);
        okl_menu_ctl_cleartime();
        first_in = 0;
    }
    okl_menu_sleep_ms(kStartupStepPauseMs);
}

void step_open_dll()
{
    if (second_passed()) {
        ++CheckCount;
        okl_menu_ctl_cleartime();
        OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (h != nullptr) {
            // The handle and the new phase are set under one hold of the lock, so the listening
            // thread cannot see one without the other.
            okl_menu_guard lk(okl_menu_mutex());
            pmatrixDllHandle = h;
            CheckCount = 0;
            okl_poweron_resetlock();
            okl_menu_ctl_cleartime();
            OKL_DEF_MAX_PORT = okl_xbar_get_device_type(h);
            g_okl_menu_event = EVENT_SELF_CHECK;
        }
        // Success has already set the count to 0, so a library that opens on the tenth try is not
        // taken for a failure. After ten failed tries the run flag drops.
        if (CheckCount == kOpenTries) {
            g_okl_key_runflag = 0;
            okl_menu_spc_display(displaybuf, 16, 12);
            syslog(LOG_DEBUG, "func=[%s]OPEN DLL ERR \n", __func__);
        }
    }
    okl_menu_sleep_ms(kStartupStepPauseMs);
}

void step_self_check()
{
    // Steps 0 to 17 take 500 ms each, about 9 seconds in all; the call after the last one resets
    // the step and changes the phase.
    if (m_selfcheck_step < kSelfCheckSteps) {
        okl_menuselfcheck_leds(m_selfcheck_step);
        okl_menu_sleep_ms(500);
        ++m_selfcheck_step;
        return;
    }
    m_selfcheck_step = 0;
    g_okl_menu_event = EVENT_LOADMAIN;
}

void step_loadmain()
{
    okl_menu_spc_display(displaybuf, 3, 4);
    okl_menu_sleep_ms(1000);
    syslog(LOG_NOTICE, "func=[%s]open pid file and wait,depend okl_hub", __func__);
    // okl_hub releases its pid-file lock once its control servers run: the barrier.
    const int fd = okl_pidf_open("okl_hub");
    okl_pidf_close(fd);
    syslog(LOG_NOTICE, "func=[%s]close pid", __func__);
    okl_version_handle();
    okl_menu_sleep_ms(1000);
    {
        // Both lists are loaded and the first page chosen under one hold. Inner signals are opened
        // only afterwards, because their handling reloads the same lists.
        okl_menu_guard lk(okl_menu_mutex());
        load_main_set_up();
        load_main_aud_set_up();
        okl_menu_update(menu_vid_display);
    }
    okl_xbar_irq_open();
}

void step_draw()
{
    okl_menu_guard lk(okl_menu_mutex());
    // The phase was read before the lock was taken, so it is checked again here; the other thread
    // may have changed it meanwhile.
    if (!g_okl_key_runflag || g_okl_menu_event != EVENT_UPDATE)
        return;
    // Set before drawing, so that a redraw requested by the drawer itself, as the EDID page does
    // after a copy, is not overwritten.
    g_okl_menu_event = EVENT_NOMAL;
    okl_nomal_display();
}

void idle_tick()
{
    okl_menu_ctl_cleartime();
    const u8 idle = ++count_10s;
    const int page = g_okl_menu;
    // True from the third idle second on. The page was read once above, so a handler that changes
    // it does not affect the later tests in this tick.
    if (idle > 2) {
        if (page == menu_vid_switch)
            okl_video_switch_3S_timeout();
        else if (page == menu_aud_switch)
            okl_audio_switch_3S_timeout();
        else if (page == menu_switch_vid_all || page == menu_switch_aud_all)
            okl_menu_swall_handle_3s();
    }
    if (idle > 5 && idle < 9 && page == menu_edid_switch)
        okl_edid_handle_err();
    // On the tenth tick the count restarts, even with the display already idle, which keeps the u8
    // from running over. g_okl_lcd lets the return to the idle page happen once until a key sets
    // it again.
    if (idle > 9) {
        count_10s = 0;
        if (g_okl_lcd) {
            okl_menu_timeout_clear();
            g_okl_lcd = false;
            okl_menu_update(g_okl_lock ? menu_lock : menu_vid_display);
        }
    }
}

void step_nomal()
{
    // The update page takes no keys. Its handler runs as a tick, at least 100 ms apart, and the
    // conditions are tested again once the lock is held.
    if (g_okl_menu == menu_update) {
        okl_menu_sleep_ms(50);
        okl_menu_guard lk(okl_menu_mutex());
        read_clock();
        if (!g_okl_key_runflag || g_okl_menu != menu_update || currenttime - timecount <= kUpdateTickMs)
            return;
        okl_menu_ctl_cleartime();
        okl_nomal_work();
        return;
    }
    {
        okl_menu_guard lk(okl_menu_mutex());
        if (!g_okl_key_runflag)
            return;
        okl_listen_hardkey();
    }
    okl_menu_sleep_ms(100);
    okl_menu_guard lk(okl_menu_mutex());
    read_clock();
    if (g_okl_key_runflag && g_okl_menu != menu_update && second_passed())
        idle_tick();
}

}  // namespace

void okl_listen_hardkey(void)
{
    if ((okl_gethardkey_event() & OKL_KB_EVENT_KEY) == 0)
        return;
    // The key that leaves the card page is also handled by the video page below.
    if (g_okl_menu == menu_hot_plug)
        g_okl_menu = menu_vid_display;
    g_okl_lcd = true;
    g_okl_menu_event = EVENT_UPDATE;
    okl_menu_clear_timer_counter();
    okl_clear_keyevent(OKL_KB_EVENT_KEY);
    // 0 passes the key to the current page and 2 toggles the lock. Other results do nothing more,
    // but the page is still redrawn.
    const int r = okl_ana_key();
    if (r == 0)
        okl_nomal_work();
    else if (r == 2)
        okl_update_to_lock(OKL_LOCK_TOGGLE);
}

void okl_menu_control(void)
{
    read_clock();
    switch (g_okl_menu_event.load()) {
    case EVENT_MITT:
        step_mitt();
        break;
    case EVENT_OPEN_DLL:
        step_open_dll();
        break;
    case EVENT_SELF_CHECK:
        step_self_check();
        break;
    case EVENT_LOADMAIN:
        step_loadmain();
        break;
    case EVENT_UPDATE:
        step_draw();
        break;
    default:
        step_nomal();
        break;
    }
}

void okl_menu_init(void)
{
    okl_menu_guard lk(okl_menu_mutex());
    g_okl_menu_event = EVENT_MITT;
    std::fill(std::begin(displaybuf), std::end(displaybuf), 0);
    g_okl_menu = menu_eth_select;
    g_okl_lcd = true;
    okl_button_clear();
    okl_eth_clear();
    std::memset(&g_okl_version, 0, sizeof(g_okl_version));
    std::fill(std::begin(g_okl_inlist), std::end(g_okl_inlist), OKL_PORT_EMPTY);
    std::fill(std::begin(g_okl_outlist), std::end(g_okl_outlist), OKL_PORT_EMPTY);
    std::fill(std::begin(g_okl_aud_inlist), std::end(g_okl_aud_inlist), OKL_PORT_EMPTY);
    std::fill(std::begin(g_okl_aud_outlist), std::end(g_okl_aud_outlist), OKL_PORT_EMPTY);
    for (int i = 0; i < OKL_PORT_LIST_LEN; ++i) {
        g_okl_portbuf[i] = OKL_PORT_STATE{em_matrix_unknown, OKL_PORT_EMPTY};
        g_okl_aud_portbuf[i] = OKL_PORT_STATE{em_matrix_unknown, OKL_PORT_EMPTY};
    }
    g_okl_in_max = g_okl_out_max = g_okl_aud_in_max = g_okl_aud_out_max = 0;
    // Forgets the handle without closing it, so a session must have been closed by
    // okl_menu_ctl_distory before this runs.
    pmatrixDllHandle = nullptr;
    okl_menu_text_defaults();
    okl_menu_shortcut_defaults();
    okl_cfg_loadfile(OKL_PANEL_CFG_PATH);
    g_okl_lock = false;
}

void okl_menu_ctl_init(void)
{
    okl_menu_ctl_cleartime();
    okl_menu_init();
    CheckCount = 0;
    first_in = 0;
    m_selfcheck_step = 0;
    okl_eth_init();
    okl_version_init();
    okl_video_init();
    okl_audio_init();
    okl_menu_card_plug_init();
    okl_menu_updating_init();
    okl_menu_edid_init();
    okl_menu_switch_all_init();
    okl_menu_reset_clear();
    count_10s = 0;
}

void okl_menu_ctl_distory(void)
{
    // Done before taking the lock, because the listening thread needs that lock to finish its own
    // work.
    okl_xbar_irq_close();
    okl_menu_guard lk(okl_menu_mutex());
    okl_eth_clear();
    okl_version_clear();
    okl_video_clear();
    okl_audio_clear();
    okl_menu_card_plug_init();
    okl_menu_updating_init();
    okl_menu_edid_init();
    okl_menu_switch_all_clear();
    okl_menu_reset_clear();
    count_10s = 0;
    if (pmatrixDllHandle != nullptr) {
        okl_xbar_close(pmatrixDllHandle);
        pmatrixDllHandle = nullptr;
    }
}

void okl_dev_init(void)
{
    okl_hardkey_init();
    set_uart_runflag();
    g_okl_key_runflag = 1;
    okl_menu_ctl_init();
}

void okl_dev_destory(void)
{
    // The receive thread ends before its port closes.
    okl_uart_pthread_stop();
    okl_uartclose();
    okl_hardkey_init();
    // Cleared before the teardown: steps that get the lock later see 0 and leave the cleared pages
    // alone.
    g_okl_key_runflag = 0;
    okl_menu_ctl_distory();
}
