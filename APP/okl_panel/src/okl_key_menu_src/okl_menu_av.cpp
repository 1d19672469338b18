// The switching pages, video and audio being twins: status (2, 5), lists (3, 6) and the
// switch entry (4, 7), applying a route through the library.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_rows.h"
#include "okl_menu_text.h"

namespace {

constexpr int kEntryCol = 27;
constexpr int kEntryWidth = 12;  // columns 27..38; the text ends in a zero byte at column 39
// Both cursor columns point at the underscore still to be filled. In "      OUT5_ " it is
// character 10, so 27 + 10 = 37; in "IN1_=>OUT05 " it is character 3, so 27 + 3 = 30.
constexpr int kCursorOutDigit = 37;
constexpr int kCursorInDigit = 30;
constexpr int kRowNoCards = 77;
constexpr int kRowCheck = 12;
constexpr int kRowNotOutput = 74;
constexpr int kRowNotInput = 75;
constexpr int kRowReselect = 76;

using SwitchCall = int (*)(OBJ_OKL_XBAR_HANDLE *, u32, u32);
using CommitCall = int (*)(OBJ_OKL_XBAR_HANDLE *);

// One side's fixed settings followed by its live page state. The functions below take a side by
// reference, so video and audio run the same code without sharing state. The settings are filled
// by position in m_video and m_audio: a field added or moved here must be moved in both lists, and
// neighbours of the same type would swap without a compile error.
struct AvSide {
    // what differs between the twins
    int av_type;  // 1 video, 2 audio
    int page_status, page_io, page_switch;
    int menu_from_io, menu_from_switch;
    bool break_on_status;  // BREAK leaves the audio status page for page 2
    bool no_cards_row;     // the video status has a "no cards" text
    int row_no_in, row_no_out;
    OKL_PORT_STATE *ports;
    // The port counts are held as pointers, so a changed count is seen at the next use without a
    // new init.
    u8 *inlist, *outlist, *in_max, *out_max;
    SwitchCall set_switch, stash;
    CommitCall commit;

    // page state
    u8 switch_start = 0;   // m_okl_video_switch_start
    u8 io_start = 0;       // m_okl_video_io_start
    u8 io_max_port = 0;    // m_okl_video_io_max_port
    u8 rows[2][OKL_ROW_BUF] = {};  // m_okl_out_in_buf
    // Entry progress as okl_analy_keypress reports it: waiting, one digit typed, accepted or
    // invalid. It belongs to the number that select points at, so it goes back to waiting when
    // entry moves from the output to the input.
    u8 press_state = OKL_ENTRY_WAIT;
    u8 press_start = 0;
    u8 select = 0;         // 0 the output is entered, 1 the input
    u8 config_out = 0, config_in = 0;
    u8 cursor = 0;
};

// MENU walks from the video status to the video lists, then to the audio status, the audio lists
// and the shortcut page. From the video switch entry it goes straight to the audio status.
AvSide m_video{1,
               menu_vid_display,
               meun_vid_io_display,
               menu_vid_switch,
               menu_aud_display,
               menu_aud_display,
               false,
               true,
               10,
               11,
               g_okl_portbuf,
               g_okl_inlist,
               g_okl_outlist,
               &g_okl_in_max,
               &g_okl_out_max,
               okl_xbar_set_video_switch,
               okl_xbar_stash_video_switch_data,
               okl_xbar_set_video_switch_done};

// Audio has no "no cards" text of its own, so its no_cards_row is false and draw_missing goes on
// to the separate output and input texts.
AvSide m_audio{2,
               menu_aud_display,
               meun_aud_io_display,
               menu_aud_switch,
               menu_shortcut,
               menu_shortcut,
               true,
               false,
               27,
               28,
               g_okl_aud_portbuf,
               g_okl_aud_inlist,
               g_okl_aud_outlist,
               &g_okl_aud_in_max,
               &g_okl_aud_out_max,
               okl_xbar_set_audio_switch,
               okl_xbar_stash_audio_switch_data,
               okl_xbar_set_audio_switch_done};

void fill_rows(AvSide &s)
{
    std::memset(s.rows, 0x0A, sizeof(s.rows));
}

// The list page scrolls inputs and outputs together, so the longer list sets the limit: 8 inputs
// and 16 outputs give 16.
u8 io_length(const AvSide &s) { return std::max(*s.in_max, *s.out_max); }

void init(AvSide &s)
{
    s.switch_start = 0;
    s.io_start = 0;
    s.io_max_port = io_length(s);
    fill_rows(s);
    s.press_state = OKL_ENTRY_WAIT;
    s.press_start = 0;
    s.select = 0;
    s.config_out = 0;
    s.config_in = 0;
    s.cursor = 0;
}

// Leaves the entry fields alone and sets the list length to 0, so init or reinit has to run before
// the list page can scroll by a real length again.
void clear(AvSide &s)
{
    s.switch_start = 0;
    s.io_start = 0;
    s.io_max_port = 0;
    fill_rows(s);
}

// Takes the current port counts and returns both pages to their first port. A half-typed entry and
// the composed rows are kept, unlike in init.
void reinit(AvSide &s)
{
    s.io_max_port = io_length(s);
    s.switch_start = 0;
    s.io_start = 0;
}

void send_rows(AvSide &s)
{
    okl_menu_send_row(0, s.rows[0]);
    okl_menu_send_row(1, s.rows[1]);
}

void compose_status(AvSide &s)
{
    // Only fills the two row buffers. The status page sends them as they are, while the switch
    // page first overwrites their right end with the entry text.
    okl_menu_print_sw_outin(s.av_type, s.switch_start, s.outlist, *s.out_max, s.ports, s.rows[0], s.rows[1]);
}

// The "no ports" texts of the status page, or false when there are ports both ways.
bool draw_missing(AvSide &s, bool with_no_cards)
{
    u8 buf[OKL_ROW_BUF];
    // This test has to come first: with both counts 0 the output test below would also match and
    // hide the "no cards" text.
    if (with_no_cards && s.no_cards_row && *s.in_max == 0 && *s.out_max == 0) {
        okl_menu_spc_display(buf, kRowNoCards, kRowCheck);
        return true;
    }
    if (*s.out_max == 0) {
        okl_menu_spc_display(buf, s.row_no_out, kRowCheck);
        return true;
    }
    if (*s.in_max == 0) {
        okl_menu_spc_display(buf, s.row_no_in, kRowCheck);
        return true;
    }
    return false;
}

void status_display(AvSide &s)
{
    // A missing-ports message replaces the whole page and lights the LEDs of menu_spc instead of
    // the status page. The row buffers are not composed in that case.
    if (draw_missing(s, true)) {
        okl_bdl_menu_showleds(menu_spc, false);
        return;
    }
    compose_status(s);
    send_rows(s);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(s.page_status, false);
}

void io_display(AvSide &s)
{
    okl_menu_print_io_outin(s.av_type, s.io_start, s.outlist, *s.out_max, s.inlist, *s.in_max, s.io_max_port,
                            s.rows[0], s.rows[1]);
    send_rows(s);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(s.page_io, false);
}

// Opens the switch entry with the digit that was pressed on the status or list page. The entry
// fields are reset first because okl_analy_keypress works on them through pointers; the same key
// is then fed in as the first digit of the output, so the user does not type it twice.
void to_sw(AvSide &s, u8 start)
{
    s.press_state = OKL_ENTRY_WAIT;
    // The entry starts from the scroll position of the page the user came from.
    s.press_start = start;
    s.select = 0;
    s.config_out = 0;
    s.config_in = 0;
    okl_analy_keypress(okl_button_entry_key(), &s.press_state, &s.press_start, *s.out_max, s.outlist, &s.config_out,
                       0);
    okl_menu_update(s.page_switch);
}

void common_keys(AvSide &s, u16 press)
{
    if (press == OKL_PRESS_DEFAULT)
        okl_menu_reset_enter();
}

void status_keys(AvSide &s)
{
    const u16 press = g_okl_button.press;
    switch (press) {
    case OKL_PRESS_DIGIT:
        to_sw(s, s.switch_start);
        break;
    case OKL_PRESS_MENU:
        // The reinit runs before the page change, so the list page opens at its first port with a
        // fresh length.
        if (&s == &m_video)
            okl_video_reinit();
        else
            okl_audio_reinit();
        okl_menu_update(s.page_io);
        break;
    case OKL_PRESS_LEFT:
        s.switch_start = okl_menu_scroll_left(s.switch_start);
        break;
    case OKL_PRESS_RIGHT:
        s.switch_start = okl_menu_scroll_right(s.switch_start, *s.out_max);
        break;
    case OKL_PRESS_LOCK:
        okl_menu_update(menu_vid_display);
        break;
    case OKL_PRESS_BREAK:
        // On the video side BREAK does nothing here, as this already is the page it would lead to.
        if (s.break_on_status)
            okl_menu_update(menu_vid_display);
        break;
    default:
        common_keys(s, press);
        break;
    }
}

void io_keys(AvSide &s)
{
    const u16 press = g_okl_button.press;
    switch (press) {
    case OKL_PRESS_DIGIT:
        to_sw(s, s.io_start);
        break;
    case OKL_PRESS_MENU:
        okl_menu_update(s.menu_from_io);
        break;
    case OKL_PRESS_LEFT:
        s.io_start = okl_menu_scroll_left(s.io_start);
        break;
    case OKL_PRESS_RIGHT:
        // Scrolling is limited by the longer of the two lists, where the status page uses the
        // output count alone.
        s.io_start = okl_menu_scroll_right(s.io_start, s.io_max_port);
        break;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        okl_menu_update(menu_vid_display);
        break;
    default:
        common_keys(s, press);
        break;
    }
}

// No clock is read here: the call acts at once, and only on a rejected entry. It clears just the
// number being entered, so after output 5 was accepted and an input rejected, output 5 stays and
// only the input is typed again.
void timeout_3s(AvSide &s)
{
    if (s.press_state != OKL_ENTRY_INVALID)
        return;
    if (s.select == 0)
        s.config_out = 0;
    else
        s.config_in = 0;
    s.press_state = OKL_ENTRY_WAIT;
    okl_menu_update(s.page_switch);
}

void apply_route(AvSide &s)
{
    // The library switches at the commit; the first call has no effect for video and only
    // checks and tells the cards for audio.
    s.set_switch(pmatrixDllHandle, s.config_in, s.config_out);
    // The library takes the input before the output in these calls. The stash has to precede the
    // commit, which is given no ports of its own.
    s.stash(pmatrixDllHandle, s.config_in, s.config_out);
    s.commit(pmatrixDllHandle);
    // The status page is positioned from the output just switched, so this has to be set before
    // the page change.
    s.switch_start = okl_menu_ctl_get_startport(s.outlist, *s.out_max, s.config_out);
    okl_menu_update(s.page_status);
}

// Declared early because switch_keys draws the finished route itself.
void switch_display(AvSide &s);

void switch_keys(AvSide &s)
{
    // A rejected entry is cleared before the new key is looked at, so that key already counts
    // towards a fresh number.
    timeout_3s(s);
    const u16 press = g_okl_button.press;
    // RIGHT does not scroll on this page; it goes into the entry like a digit, with
    // okl_button_entry_key supplying the key value.
    if (press == OKL_PRESS_DIGIT || press == OKL_PRESS_RIGHT) {
        const u8 key = okl_button_entry_key();
        if (s.select == 0) {
            okl_analy_keypress(key, &s.press_state, &s.press_start, *s.out_max, s.outlist, &s.config_out, 0);
            if (s.press_state == OKL_ENTRY_ACCEPTED) {
                // The input has its own list, so the start position left from the output entry is
                // dropped before the first input key.
                s.press_start = 0;
                s.select = 1;
                s.press_state = OKL_ENTRY_WAIT;
            }
            okl_menu_update(s.page_switch);
            return;
        }
        // The last argument is 1 for an input and 0 for an output, in step with select.
        okl_analy_keypress(key, &s.press_state, &s.press_start, *s.in_max, s.inlist, &s.config_in, 1);
        if (s.press_state == OKL_ENTRY_ACCEPTED) {
            // The finished route stays on the LCD for a second before it is applied.
            switch_display(s);
            okl_menu_sleep_ms(1000);
            // Only select is reset here. config_in and config_out must survive, since apply_route
            // reads them next.
            s.select = 0;
            apply_route(s);
            return;
        }
        okl_menu_update(s.page_switch);
        return;
    }
    switch (press) {
    case OKL_PRESS_LEFT:
        // LEFT goes back one step. During the input it drops what was typed and keeps the chosen
        // output; during the output it leaves for the status page.
        if (s.select == 1) {
            s.config_in = 0;
            s.press_state = OKL_ENTRY_WAIT;
            okl_menu_update(s.page_switch);
        } else {
            okl_menu_update(s.page_status);
        }
        break;
    case OKL_PRESS_MENU:
        okl_menu_update(s.menu_from_switch);
        break;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        okl_menu_update(menu_vid_display);
        break;
    default:
        common_keys(s, press);
        break;
    }
}

// Writes the entry text and also sets s.cursor to match. Each form is exactly 12 characters, such
// as "IN03=>OUT12 ", so it fills the entry columns and covers the previous form.
void entry_text(AvSide &s, char *text, size_t n)
{
    if (s.select == 0) {
        if (s.press_state == OKL_ENTRY_ONE_DIGIT) {
            // The remainders here and below hold each number to its one or two digits, which keeps
            // the text at its fixed width.
            std::snprintf(text, n, "      OUT%d_ ", s.config_out % 10);
            s.cursor = kCursorOutDigit;
        } else {
            std::snprintf(text, n, "      OUT__ ");
            s.cursor = OKL_CURSOR_PARK;
        }
        return;
    }
    const unsigned out = s.config_out % 100;
    if (s.press_state == OKL_ENTRY_ONE_DIGIT) {
        std::snprintf(text, n, "IN%d_=>OUT%02u ", s.config_in % 10, out);
        // This form is drawn by the direct call in switch_keys, before select returns to 0.
        s.cursor = kCursorInDigit;
    } else if (s.press_state == OKL_ENTRY_ACCEPTED) {
        std::snprintf(text, n, "IN%02u=>OUT%02u ", static_cast<unsigned>(s.config_in % 100), out);
        s.cursor = OKL_CURSOR_PARK;
    } else {
        std::snprintf(text, n, "IN__=>OUT%02u ", out);
        s.cursor = OKL_CURSOR_PARK;
    }
}

void switch_display(AvSide &s)
{
    // The message depends on which number was refused. The state stays invalid after drawing,
    // until timeout_3s clears it.
    if (s.press_state == OKL_ENTRY_INVALID) {
        u8 buf[OKL_ROW_BUF];
        okl_menu_spc_display(buf, s.select == 0 ? kRowNotOutput : kRowNotInput, kRowReselect);
        okl_bdl_menu_showleds(s.page_switch, false);
        return;
    }
    // The order matters: composing writes the status rows, clearing then frees the entry columns
    // in both, and the entry text goes into the lower row last.
    compose_status(s);
    okl_menu_clear_lcd(kEntryCol, s.rows[0]);
    okl_menu_clear_lcd(kEntryCol, s.rows[1]);
    char text[kEntryWidth + 1];
    entry_text(s, text, sizeof(text));
    okl_menu_put_text(s.rows[1], kEntryCol, text, kEntryCol + kEntryWidth);
    s.rows[1][kEntryCol + kEntryWidth] = 0;
    send_rows(s);
    // entry_text has chosen this column, so the cursor is placed after it has run and after the
    // rows are sent.
    okl_menu_cursor(1, s.cursor);
    okl_bdl_menu_showleds(s.page_switch, false);
}

}  // namespace

// The public calls only bind a side to the shared functions.
void okl_video_init(void) { init(m_video); }
void okl_video_clear(void) { clear(m_video); }
void okl_video_reinit(void) { reinit(m_video); }
void okl_video(void) { status_keys(m_video); }
void okl_video_io(void) { io_keys(m_video); }
void okl_video_switch(void) { switch_keys(m_video); }
void okl_video_display(void) { status_display(m_video); }
void okl_video_io_display(void) { io_display(m_video); }
void okl_video_switch_display(void) { switch_display(m_video); }
void okl_video_to_sw(u8 start) { to_sw(m_video, start); }
void okl_video_switch_3S_timeout(void) { timeout_3s(m_video); }
// Applies whatever output and input the entry fields hold at the time of the call.
void okl_config_video_switch(void) { apply_route(m_video); }

void okl_audio_init(void) { init(m_audio); }
void okl_audio_clear(void) { clear(m_audio); }
void okl_audio_reinit(void) { reinit(m_audio); }
void okl_audio(void) { status_keys(m_audio); }
void okl_audio_io(void) { io_keys(m_audio); }
void okl_audio_switch(void) { switch_keys(m_audio); }
void okl_audio_display(void) { status_display(m_audio); }
void okl_audio_io_display(void) { io_display(m_audio); }
void okl_audio_switch_display(void) { switch_display(m_audio); }
void okl_audio_to_sw(u8 start) { to_sw(m_audio, start); }
void okl_audio_switch_3S_timeout(void) { timeout_3s(m_audio); }
void okl_config_audio_switch(void) { apply_route(m_audio); }

u8 okl_video_switch_start(void) { return m_video.switch_start; }
u8 okl_audio_switch_start(void) { return m_audio.switch_start; }

void okl_video_status_redraw(void)
{
    // Passing false skips the "no cards" text, so with both counts 0 the missing-outputs text is
    // drawn. This redraw leaves the LEDs as they are, unlike status_display.
    if (draw_missing(m_video, false))
        return;
    compose_status(m_video);
    send_rows(m_video);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
}
