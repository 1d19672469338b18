// The menu's shared state: the page and phase, the library session, the port lists and
// their loading, the menu lock, the timers and pauses.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "okl_basetool.h"
#include "okl_menu_ctl.h"
#include "okl_menu_pages.h"

// Holds the state that the menu pages share, with the helpers that change it. Handlers ask for a
// page through okl_menu_update, and the page and its event are atomics. The video and audio
// loaders run the same routine with different library queries, filling a per-port table plus
// packed lists of inputs and outputs. Pages then draw from those tables, so a changed route shows
// only after the matching loader has run again.
std::atomic<u8> g_okl_key_runflag{0};
std::atomic<int> g_okl_menu_event{EVENT_MITT};
std::atomic<int> g_okl_menu{menu_eth_select};
std::atomic<bool_t> g_okl_lcd{true};
bool_t g_okl_lock = false;

OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle = nullptr;
int OKL_DEF_MAX_PORT = 0;

// Indexed by port number minus one. Entries above the port count are marked with an unknown
// direction.
OKL_PORT_STATE g_okl_portbuf[OKL_PORT_LIST_LEN];
OKL_PORT_STATE g_okl_aud_portbuf[OKL_PORT_LIST_LEN];
// The lists hold port numbers in ascending order from index 0, and the remaining places are filled
// with OKL_PORT_EMPTY. The matching count tells how many places are real.
u8 g_okl_inlist[OKL_PORT_LIST_LEN];
u8 g_okl_outlist[OKL_PORT_LIST_LEN];
u8 g_okl_aud_inlist[OKL_PORT_LIST_LEN];
u8 g_okl_aud_outlist[OKL_PORT_LIST_LEN];
u8 g_okl_in_max = 0;
u8 g_okl_out_max = 0;
u8 g_okl_aud_in_max = 0;
u8 g_okl_aud_out_max = 0;

namespace okl_menu_timer {
// Shared with the state machine (okl_menu_ctl.cpp): the last timer reset, the current step
// and the idle seconds.
std::atomic<u32> timecount{0};
std::atomic<u32> currenttime{0};
std::atomic<u8> count_10s{0};
}  // namespace okl_menu_timer

namespace {

using GetIo = int (*)(OBJ_OKL_XBAR_HANDLE *, u32);
using GetRoute = int (*)(OBJ_OKL_XBAR_HANDLE *, u32);

// Reads every port's direction, and each output's routed input, into the given tables.
// The tables are built aside and stored whole.
void load_lists(GetIo get_io, GetRoute get_route, OKL_PORT_STATE *ports, u8 *inlist, u8 *outlist, u8 &in_max,
                u8 &out_max)
{
    OKL_PORT_STATE p[OKL_PORT_LIST_LEN];
    u8 in[OKL_PORT_LIST_LEN], out[OKL_PORT_LIST_LEN];
    std::memset(in, OKL_PORT_EMPTY, sizeof(in));
    std::memset(out, OKL_PORT_EMPTY, sizeof(out));
    for (auto &s : p)
        s = OKL_PORT_STATE{em_matrix_unknown, OKL_PORT_EMPTY};
    u8 nin = 0, nout = 0;
    // The count is clamped to the table length, so neither the port table nor the two lists can be
    // overrun in the loop.
    const int n = okl_menu_port_count();
    for (int port = 1; port <= n; ++port) {
        // A direction that is neither input nor output is still stored in the table, but the port
        // enters neither list.
        const int dir = get_io(pmatrixDllHandle, static_cast<u32>(port));
        OKL_PORT_STATE &s = p[port - 1];
        s.port_io = static_cast<EM_MATRIX_IO_TYPE>(dir);
        s.in_for_out = 0;
        if (dir == em_matrix_in) {
            in[nin++] = static_cast<u8>(port);
        } else if (dir == em_matrix_out) {
            out[nout++] = static_cast<u8>(port);
            const int routed = get_route(pmatrixDllHandle, static_cast<u32>(port));
            // A result outside 1 to the port count, including a negative one, is stored as 0,
            // which the status rows show as no input.
            s.in_for_out = routed > 0 && routed <= n ? static_cast<u8>(routed) : 0;
        }
    }
    // The copies use the full size of the local arrays, so each destination must have
    // OKL_PORT_LIST_LEN entries.
    std::memcpy(ports, p, sizeof(p));
    std::memcpy(inlist, in, sizeof(in));
    std::memcpy(outlist, out, sizeof(out));
    in_max = nin;
    out_max = nout;
}

}  // namespace

// The mutex is created on first use, so callers do not depend on the order of static
// initialisation. Being recursive, it can be locked again by the thread that already holds it.
std::recursive_mutex &okl_menu_mutex()
{
    static std::recursive_mutex m;
    return m;
}

void okl_menu_sleep_ms(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the loop waits only for the
    // remainder. Any other error ends the pause.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void okl_menu_update(int page)
{
    // The page is stored before the event, so a thread that sees this event also reads the page
    // that belongs to it.
    g_okl_menu = page;
    g_okl_menu_event = EVENT_UPDATE;
}

void okl_menu_ctl_cleartime(void)
{
    // Both stamps come from one clock reading, so their difference is exactly zero after the
    // reset.
    const u32 now = okl_btool_get_runtime();
    okl_menu_timer::currenttime = now;
    okl_menu_timer::timecount = now;
}

void okl_menu_clear_timer_counter(void)
{
    okl_menu_ctl_cleartime();
    okl_menu_timer::count_10s = 0;
}

u8 okl_menu_idle_seconds(void) { return okl_menu_timer::count_10s.load(); }

void okl_menu_timeout_clear(void)
{
    okl_eth_clear();
    okl_version_clear();
    okl_menu_edid_clear(true);
}

u8 okl_menu_ctl_get_startport(const u8 *port_list, u8 maxport, u8 selectPort)
{
    if (port_list == nullptr || maxport < 11)
        return 0;
    int idx = maxport;
    for (int i = 0; i < maxport && i < OKL_PORT_LIST_LEN; ++i) {
        if (port_list[i] == selectPort) {
            idx = i;
            break;
        }
    }
    // With 32 ports, a port at index 5 starts the window there, while one at index 25 gives the
    // last full window at 21. A port that is not found keeps the index at 32 and also ends at 21.
    if (idx + 11 < maxport)
        return static_cast<u8>(idx);
    return static_cast<u8>(maxport - 11);
}

// Callers use this as a loop bound and index limit, so a negative count becomes 0 and a large one
// stops at the table length.
int okl_menu_port_count(void) { return std::clamp(OKL_DEF_MAX_PORT, 0, OKL_PORT_LIST_LEN); }

int okl_menu_port_io(const OKL_PORT_STATE *table, int port)
{
    if (table == nullptr || port < 1 || port > okl_menu_port_count())
        return em_matrix_unknown;
    return table[port - 1].port_io;
}

void load_main_set_up(void)
{
    load_lists(okl_xbar_get_active_video_pipe_io, okl_xbar_get_video_switch_state, g_okl_portbuf, g_okl_inlist,
               g_okl_outlist, g_okl_in_max, g_okl_out_max);
}

void load_main_aud_set_up(void)
{
    load_lists(okl_xbar_get_active_audio_pipe_io, okl_xbar_get_audio_switch_state, g_okl_aud_portbuf,
               g_okl_aud_inlist, g_okl_aud_outlist, g_okl_aud_in_max, g_okl_aud_out_max);
}
