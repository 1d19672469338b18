// Switch-all pages: one input to every output, or every output closed (10 video, 11 audio).
#include <cstring>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_rows.h"
#include "okl_menu_text.h"

namespace {

// Lets the user route one input to every output, or close all outputs by choosing 0, for video or
// audio. Setting the mode copies the matching input list, digits build up a port number, and TAKE
// marks an accepted port as confirmed. The key handler does not switch anything: the display
// routine draws the waiting text on the confirmed step and then runs the switching. The step
// variable links the two, and it returns to waiting once the switching is done.
constexpr int kModeVideo = 1;
constexpr int kModeAudio = 2;
// An extra step of this page, used in the same switch as the OKL_ENTRY values, so it must differ
// from those handled there.
constexpr u8 kStepConfirmed = 5;
// First underscore of texts 47 and 48: they start at column 20 and eight characters come before
// the blank digits.
constexpr int kDigitCol = 28;
// First underscore of texts 51 and 53: they start at column 8 and have eighteen characters before
// it.
constexpr int kSwitchingDigitCol = 26;
constexpr unsigned kSettleMs = 3000;

int m_okl_switch_mode = kModeVideo;
u8 m_okl_switch_step = OKL_ENTRY_WAIT;
u8 m_okl_switch_port = 0;
u8 m_okl_switch_inbuf[OKL_PORT_LIST_LEN];
u8 m_okl_switch_maxport = 0;
u8 m_okl_press_start = 0;

// Any mode other than audio counts as video.
bool video() { return m_okl_switch_mode != kModeAudio; }
int own_page() { return video() ? menu_switch_vid_all : menu_switch_aud_all; }

void reset_state()
{
    m_okl_switch_mode = kModeVideo;
    m_okl_switch_step = OKL_ENTRY_WAIT;
    m_okl_switch_port = 0;
    std::memset(m_okl_switch_inbuf, OKL_PORT_EMPTY, sizeof(m_okl_switch_inbuf));
    m_okl_switch_maxport = 0;
    m_okl_press_start = 0;
}

}  // namespace

void okl_menu_switch_all_init(void) { reset_state(); }
void okl_menu_switch_all_clear(void) { reset_state(); }

void okl_menu_set_switch_all_mode(int mode)
{
    m_okl_switch_mode = mode == kModeAudio ? kModeAudio : kModeVideo;
    m_okl_switch_step = OKL_ENTRY_WAIT;
    m_okl_switch_port = 0;
    m_okl_press_start = 0;
    // This is a copy, so reloading the port lists does not change the page until the mode is set
    // again.
    std::memcpy(m_okl_switch_inbuf, video() ? g_okl_inlist : g_okl_aud_inlist, sizeof(m_okl_switch_inbuf));
    m_okl_switch_maxport = video() ? g_okl_in_max : g_okl_aud_in_max;
}

// Ends the error text by dropping the rejected entry and asking for a redraw. In any other step it
// does nothing, so calling it at any time does not disturb an entry.
void okl_menu_swall_handle_3s(void)
{
    if (m_okl_switch_step != OKL_ENTRY_INVALID)
        return;
    m_okl_switch_port = 0;
    m_okl_switch_step = OKL_ENTRY_WAIT;
    okl_menu_update(own_page());
}

void okl_menu_switch_all(void)
{
    // Runs before the key is examined, so a key pressed while the error text is showing acts on a
    // fresh entry.
    okl_menu_swall_handle_3s();
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        okl_menu_update(own_page());
        okl_analy_keypress(g_okl_button.number, &m_okl_switch_step, &m_okl_press_start, m_okl_switch_maxport,
                           m_okl_switch_inbuf, &m_okl_switch_port, 1);
        break;
    case OKL_PRESS_RIGHT:
        // RIGHT has two uses: after a single digit it is passed to the key analysis, and with no
        // entry it scrolls the list. In the other steps it is ignored.
        if (m_okl_switch_step == OKL_ENTRY_ONE_DIGIT)
            okl_analy_keypress(OKL_KEY_RIGHT, &m_okl_switch_step, &m_okl_press_start, m_okl_switch_maxport,
                               m_okl_switch_inbuf, &m_okl_switch_port, 1);
        else if (m_okl_switch_step == OKL_ENTRY_WAIT)
            m_okl_press_start = okl_menu_scroll_right(m_okl_press_start, m_okl_switch_maxport);
        break;
    case OKL_PRESS_TAKE:
        // Only a valid input is confirmed; TAKE before it does nothing.
        if (m_okl_switch_step == OKL_ENTRY_ACCEPTED)
            m_okl_switch_step = kStepConfirmed;
        break;
    case OKL_PRESS_LEFT:
        // LEFT undoes one thing at a time: first the entry, then the scrolling, and only then does
        // it leave the page. From a start of 13 with no entry, that means 5, then 0, then the
        // previous page.
        if (m_okl_switch_step != OKL_ENTRY_WAIT) {
            m_okl_switch_step = OKL_ENTRY_WAIT;
            m_okl_switch_port = 0;
        } else if (m_okl_press_start != 0) {
            m_okl_press_start = okl_menu_scroll_left(m_okl_press_start);
        } else {
            okl_menu_update(menu_switch_all);
        }
        break;
    default:
        okl_menu_sel_leave_keys();
        break;
    }
}

void okl_menu_switch_all_display(void)
{
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    const int av = video() ? 1 : 2;
    switch (m_okl_switch_step) {
    case OKL_ENTRY_WAIT:
    case OKL_ENTRY_ONE_DIGIT:
    case OKL_ENTRY_ACCEPTED: {
        okl_menu_print_str_for_switch_all(av, m_okl_press_start, m_okl_switch_inbuf, m_okl_switch_maxport, row0);
        okl_menu_get_spcstr(row1, video() ? 47 : 48);
        int cursor = kDigitCol;
        if (m_okl_switch_step == OKL_ENTRY_ONE_DIGIT) {
            // Only one digit is known yet, so the second underscore stays and the cursor is placed
            // on it.
            row1[kDigitCol] = static_cast<u8>('0' + m_okl_switch_port % 10);
            cursor = kDigitCol + 1;
        } else if (m_okl_switch_step == OKL_ENTRY_ACCEPTED) {
            okl_menu_put_2d(row1, kDigitCol, m_okl_switch_port);
            cursor = OKL_CURSOR_PARK;
        }
        okl_menu_send_row(0, row0);
        okl_menu_send_row(1, row1);
        okl_menu_cursor(1, cursor);
        okl_bdl_menu_showleds(own_page(), m_okl_switch_step == OKL_ENTRY_ACCEPTED);
        break;
    }
    case OKL_ENTRY_INVALID:
        okl_menu_spc_display(row0, 75, 76);
        okl_bdl_menu_showleds(own_page(), false);
        break;
    case kStepConfirmed:
        // Port 0 is the request to close all outputs and has its own texts without a number.
        if (m_okl_switch_port == 0) {
            okl_menu_spc_display(row0, video() ? 55 : 57, video() ? 56 : 58);
        } else {
            okl_menu_get_spcstr(row0, video() ? 51 : 53);
            okl_menu_put_2d(row0, kSwitchingDigitCol, m_okl_switch_port);
            okl_menu_get_spcstr(row1, video() ? 52 : 54);
            okl_menu_send_row(0, row0);
            okl_menu_send_row(1, row1);
        }
        okl_menu_cursor(1, OKL_CURSOR_PARK);
        okl_bdl_menu_showleds(own_page(), false);
        // The waiting text has to be sent before this call, which blocks for at least the settle
        // time and then requests another page.
        okl_swall_down();
        break;
    default:
        break;
    }
}

void okl_swall_down(void)
{
    OBJ_OKL_XBAR_HANDLE *h = pmatrixDllHandle;
    const int ports = okl_menu_port_count();
    // An input above the port count is passed on as 0, the same value as for closing.
    const u32 input = m_okl_switch_port > ports ? 0 : m_okl_switch_port;
    for (int port = 1; port <= ports; ++port) {
        const u32 out = static_cast<u32>(port);
        if (video()) {
            // The direction is asked from the library for each port rather than taken from the
            // loaded tables, and ports that are not outputs are skipped.
            if (okl_xbar_get_video_pipe_io(h, out) != em_matrix_out)
                continue;
            okl_xbar_set_video_switch(h, input, out);
            okl_xbar_stash_video_switch_data(h, input, out);
        } else {
            if (okl_xbar_get_audio_pipe_io(h, out) != em_matrix_out)
                continue;
            okl_xbar_set_audio_switch(h, input, out);
            okl_xbar_stash_audio_switch_data(h, input, out);
        }
    }
    // Called once after the whole loop, not once per output.
    if (video())
        okl_xbar_set_video_switch_done(h);
    else
        okl_xbar_set_audio_switch_done(h);
    // The pause comes before the tables are reloaded below, so the routes are read back only after
    // the settle time.
    okl_menu_sleep_ms(kSettleMs);
    if (video()) {
        okl_menu_update(menu_vid_display);
        load_main_set_up();
    } else {
        okl_menu_update(menu_aud_display);
        load_main_aud_set_up();
    }
    // Leaving the confirmed step is essential: if it stayed, the next display call would run the
    // whole switching again.
    m_okl_switch_step = OKL_ENTRY_WAIT;
    m_okl_switch_port = 0;
}
