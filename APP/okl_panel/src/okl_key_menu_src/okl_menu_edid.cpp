// The EDID copy page (12): a source port (0 = the default EDID) and a destination input.
#include <cstring>
#include <string>
#include <vector>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "okl_menu_tools.h"

namespace {

// Lets the user type two port numbers and copies the EDID of the first to the second. Keys go
// through okl_edid into a small entry state: which field is active, whether one digit is pending,
// and the result code below. A complete, valid pair yields kCopyPending; the copy itself runs in
// okl_edid_display, which shows the ports first, then stores the outcome and requests another
// draw. Error and success screens are left through okl_edid_handle_err, called by the next key or
// by the idle tick.
enum EdidResult : u8 {
    kEntry = 0,
    kSrcNoConfig = 1,
    kDestNoConfig = 2,
    kDestOutput = 3,
    kSamePort = 4,
    kCopyFailed = 5,
    kCopyDone = 6,
    kCopyPending = 7,
};

constexpr u8 kSelSource = 0;
constexpr u8 kSelDest = 1;
constexpr int kRowHead = 29;
constexpr int kRowFields = 30;
constexpr int kEdidBuf = 300;
constexpr int kEdidLen = 256;

// 0 while the active field has no digit, 1 while its first digit waits for a second digit or the
// right key.
u8 m_okl_edid_step = 0;
u8 m_okl_edid_sel_port_step = kSelSource;
u8 m_okl_edid_src = 0;
u8 m_okl_edid_dest = 0;
u8 m_okl_edid_err = kEntry;
u8 m_okl_edid_press_time = 0;

int port_io(u8 port) { return okl_menu_port_io(g_okl_portbuf, port); }

// Column of the n-th field "(" whose ")" comes three columns later, or -1.
int field_col(const u8 *row, int n)
{
    // The bound keeps row[c + 3] inside the 40 columns. With "(" in column 3 and ")" in column 6
    // the result is 4, the first of the two digit places.
    for (int c = 0; c + 3 < 40; ++c) {
        if (row[c] == '(' && row[c + 3] == ')') {
            if (n == 0)
                return c + 1;
            --n;
        }
    }
    return -1;
}

void draw_rows(int line1, int line2)
{
    u8 buf[OKL_ROW_BUF];
    okl_menu_spc_display(buf, line1, line2);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_edid_switch, false);
}

void run_script(const std::string &kind, u8 src, u8 dest)
{
    // The strings must outlive the call, since argv only points into them.
    const std::string s = std::to_string(src), d = std::to_string(dest);
    const char *argv[] = {"okl_echo_cpedid", kind.c_str(), s.c_str(), d.c_str(), "0", nullptr};
    okl_menu_run_tool(argv);
}

}  // namespace

u8 okl_menu_edid_result(void) { return m_okl_edid_err; }

void okl_menu_edid_init(void)
{
    m_okl_edid_step = 0;
    m_okl_edid_sel_port_step = kSelSource;
    m_okl_edid_src = 0;
    m_okl_edid_dest = 0;
    m_okl_edid_err = kEntry;
    m_okl_edid_press_time = 0;
}

void okl_menu_edid_clear(bool_t IfSrc)
{
    m_okl_edid_step = 0;
    m_okl_edid_dest = 0;
    m_okl_edid_sel_port_step = kSelSource;
    m_okl_edid_err = kEntry;
    if (IfSrc)
        m_okl_edid_src = 0;
}

// Does nothing during entry or while a copy is pending. A bad source or a finished copy restarts
// the whole entry; a bad destination keeps the source, so only the second number is typed again.
void okl_edid_handle_err(void)
{
    switch (m_okl_edid_err) {
    case kSrcNoConfig:
    case kCopyFailed:
    case kCopyDone:
        okl_menu_edid_clear(true);
        break;
    case kDestNoConfig:
    case kDestOutput:
    case kSamePort:
        okl_menu_edid_clear(false);
        // Has to follow the clear, which moves the entry back to the source field.
        m_okl_edid_sel_port_step = kSelDest;
        break;
    default:
        return;
    }
    okl_menu_update(menu_edid_switch);
}

void okl_edid_nomal(u8 okl_key, u8 *okl_edid_port)
{
    *okl_edid_port = okl_key;
    m_okl_edid_step = 1;
}

// Ends a field. With 1 pending, key 2 gives 1 * 10 + 2 = 12, while the right key leaves port 1.
// Two digits are the limit, so 99 is the highest number.
int okl_edid_step(u8 okl_key, u8 *okl_edid_port, u8 sel_port_step)
{
    if (okl_key <= OKL_KEY_9)
        *okl_edid_port = static_cast<u8>(*okl_edid_port * 10 + okl_key);
    m_okl_edid_step = 0;
    return okl_get_port_result(sel_port_step);
}

// The first key must be a digit; the right key on an empty field is ignored. With a digit pending,
// other non-digit keys leave the entry as it is.
int okl_edid_analize_key(u8 okl_key, u8 *okl_edid_port, u8 sel_port_step)
{
    if (okl_edid_port == nullptr)
        return kEntry;
    if (m_okl_edid_step == 0) {
        if (okl_key <= OKL_KEY_9)
            okl_edid_nomal(okl_key, okl_edid_port);
        return kEntry;
    }
    if (okl_key > OKL_KEY_9 && okl_key != OKL_KEY_RIGHT)
        return kEntry;
    return okl_edid_step(okl_key, okl_edid_port, sel_port_step);
}

int okl_get_port_result(u8 sel_port_step)
{
    if (sel_port_step == kSelSource) {
        const int io = port_io(m_okl_edid_src);
        // Source 0 means the default EDID and is let through, although the port lookup has no
        // direction for it.
        if (m_okl_edid_src != 0 && io != em_matrix_in && io != em_matrix_out)
            return kSrcNoConfig;
        m_okl_edid_sel_port_step = kSelDest;
        return kEntry;
    }
    const int io = port_io(m_okl_edid_dest);
    // Tested before the comparison with the source, so 0 typed after source 0 counts as no port,
    // not as the same port.
    if (m_okl_edid_dest == 0)
        return kDestNoConfig;
    if (io == em_matrix_in && m_okl_edid_dest != m_okl_edid_src)
        return kCopyPending;
    // Comes before the output test: source 5 and destination 5 report the same port even when 5 is
    // an output.
    if (m_okl_edid_dest == m_okl_edid_src)
        return kSamePort;
    if (io == em_matrix_out)
        return kDestOutput;
    return kDestNoConfig;
}

void okl_edid(void)
{
    // Leaves a result screen first, so the same key press already counts for the new entry: digit
    // 4 after a finished copy becomes the first digit of the next source.
    okl_edid_handle_err();
    const u16 press = g_okl_button.press;
    if (press == OKL_PRESS_DIGIT || press == OKL_PRESS_RIGHT) {
        const u8 key = okl_button_entry_key();
        u8 *port = m_okl_edid_sel_port_step == kSelSource ? &m_okl_edid_src : &m_okl_edid_dest;
        m_okl_edid_err = static_cast<u8>(okl_edid_analize_key(key, port, m_okl_edid_sel_port_step));
        okl_menu_update(menu_edid_switch);
        return;
    }
    switch (press) {
    case OKL_PRESS_LEFT:
        // Leaves the page only from an untouched source field. Otherwise the key drops a pending
        // digit, and from the destination it also goes back to the source.
        if (m_okl_edid_step == 0 && m_okl_edid_sel_port_step == kSelSource) {
            okl_menu_update(menu_shortcut);
            return;
        }
        if (m_okl_edid_step != 0) {
            m_okl_edid_step = 0;
            if (m_okl_edid_sel_port_step == kSelSource)
                m_okl_edid_src = 0;
            else
                m_okl_edid_dest = 0;
        }
        if (m_okl_edid_sel_port_step == kSelDest)
            m_okl_edid_sel_port_step = kSelSource;
        okl_menu_update(menu_edid_switch);
        break;
    case OKL_PRESS_MENU:
        okl_menu_edid_clear(true);
        okl_menu_update(menu_eth_select);
        break;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        okl_menu_edid_clear(true);
        okl_menu_update(menu_vid_display);
        break;
    case OKL_PRESS_DEFAULT:
        okl_menu_reset_enter();
        break;
    default:
        break;
    }
}

void okl_edid_display(void)
{
    switch (m_okl_edid_err) {
    case kSrcNoConfig:
    case kDestNoConfig:
        draw_rows(33, 34);
        return;
    case kDestOutput:
        draw_rows(31, 32);
        return;
    case kSamePort:
        draw_rows(35, 36);
        return;
    case kCopyFailed:
        draw_rows(37, 38);
        return;
    case kCopyDone:
        draw_rows(39, 40);
        return;
    default:
        break;
    }
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    okl_menu_get_spcstr(row0, kRowHead);
    okl_menu_get_spcstr(row1, kRowFields);
    const int src_col = field_col(row1, 0);
    const int dest_col = field_col(row1, 1);
    // The ports are sent to the LCD before the copy, which blocks this draw until it ends. Storing
    // the result replaces kCopyPending, so the redraw does not copy again.
    if (m_okl_edid_err == kCopyPending) {
        okl_menu_put_2d(row1, src_col, m_okl_edid_src);
        okl_menu_put_2d(row1, dest_col, m_okl_edid_dest);
        okl_menu_send_row(0, row0);
        okl_menu_send_row(1, row1);
        okl_menu_cursor(1, OKL_CURSOR_PARK);
        okl_bdl_menu_showleds(menu_edid_switch, false);
        m_okl_edid_err = edid_copy_down(m_okl_edid_src, m_okl_edid_dest) != 0 ? kCopyFailed : kCopyDone;
        okl_menu_update(menu_edid_switch);
        return;
    }
    // The entry: the field being entered holds a pending digit in its first position.
    int cursor = OKL_CURSOR_PARK;
    if (m_okl_edid_sel_port_step == kSelDest) {
        okl_menu_put_2d(row1, src_col, m_okl_edid_src);
        if (dest_col >= 0) {
            // A lone digit goes into the first place and the cursor moves behind it; with none
            // pending the cursor waits on the first place.
            if (m_okl_edid_step != 0)
                row1[dest_col] = static_cast<u8>('0' + m_okl_edid_dest % 10);
            cursor = dest_col + (m_okl_edid_step != 0 ? 1 : 0);
        }
    } else if (src_col >= 0) {
        if (m_okl_edid_step != 0)
            row1[src_col] = static_cast<u8>('0' + m_okl_edid_src % 10);
        cursor = src_col + (m_okl_edid_step != 0 ? 1 : 0);
    }
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, cursor);
    okl_bdl_menu_showleds(menu_edid_switch, false);
}

int edid_copy_down(u8 src, u8 dest)
{
    if (port_io(dest) == em_matrix_out)
        return -2;
    std::vector<u8> buffer(kEdidBuf, 0);
    buffer[0] = 0xFF;
    EM_MATRIX_EDID_TYPE kind;
    u32 from;
    // For source 0 the default EDID is read through the destination port's own number. An input
    // source is read as its input EDID, and another one, an output, as the loaded kind.
    if (src == 0) {
        kind = em_matrix_edid_default;
        from = dest;
    } else if (port_io(src) == em_matrix_in) {
        kind = em_matrix_edid_in;
        from = src;
    } else {
        kind = em_matrix_edid_load;
        from = src;
    }
    int rc = okl_xbar_get_port_edid(pmatrixDllHandle, from, kind, buffer.data(), kEdidBuf);
    if (rc != 0)
        return rc;
    run_script(std::to_string(static_cast<int>(kind)), src, dest);
    // The read may use the whole 300-byte buffer, but 256 bytes are written. The script has
    // already run by now, so a failed write is followed by the cleaning tool, and the write's code
    // is still returned.
    rc = okl_xbar_set_port_edid(pmatrixDllHandle, dest, em_matrix_edid_in, buffer.data(), kEdidLen);
    if (rc != 0) {
        const char *argv[] = {"okl_echo_clean_edid", nullptr};
        okl_menu_run_tool(argv);
    }
    return rc;
}
