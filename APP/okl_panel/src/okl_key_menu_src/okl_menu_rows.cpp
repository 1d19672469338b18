// Status, list and switch-all rows.
#include "okl_menu_rows.h"

#include <cstring>

#include "okl_menu_ctl.h"
#include "okl_menu_text.h"

namespace {

// Composes 40-column LCD rows in buffers owned by the caller and leaves the sending to that
// caller. Each row is blanked first, then gets its head, then up to eleven port cells taken from a
// list at a window start. The scroll helpers compute that start and share the eleven-cell width
// with the row builders. Since blanking also writes a terminator at index 40, every row buffer
// must hold at least 41 bytes.
constexpr int kFirstCell = OKL_HEAD_WIDTH;
constexpr int kCellWidth = 3;
constexpr int kScrollStep = 8;

// With the six-column head, cell 0 starts at column 6 and cell 10 at column 36, ending at 38, so
// eleven cells fit and a twelfth would not.
int cell_col(int i) { return kFirstCell + kCellWidth * i; }

void blank_row(u8 *buf)
{
    std::memset(buf, ' ', 40);
    buf[40] = '\0';
}

void put_head(u8 *buf, int head)
{
    if (head >= 0 && head < OKL_MENU_HEADS)
        std::memcpy(buf, MENU_SPC_HEAD[head], OKL_HEAD_WIDTH);
}

}  // namespace

void lid_menu_print(u8 *buf, int print_type, int offset, u8 ucValue)
{
    // The whole cell must lie inside the 40 columns, so 37 is the highest offset accepted.
    if (buf == nullptr || offset < 0 || offset + kCellWidth > 40)
        return;
    // Port 7 becomes "07 ". A value of 100 or more has no two-digit form and is shown as a blank
    // cell.
    if (print_type == OKL_CELL_PORT && ucValue < 100) {
        buf[offset] = static_cast<u8>('0' + ucValue / 10);
        buf[offset + 1] = static_cast<u8>('0' + ucValue % 10);
        buf[offset + 2] = ' ';
    } else {
        std::memset(buf + offset, ' ', kCellWidth);
    }
}

void okl_menu_print_sw_outin(int av_type, u8 out_start, const u8 *Outbuf, u8 max_out,
                             const OKL_PORT_STATE *port_list, u8 *out_linebuf, u8 *in_linebuf)
{
    if (out_linebuf == nullptr || in_linebuf == nullptr)
        return;
    blank_row(out_linebuf);
    blank_row(in_linebuf);
    put_head(out_linebuf, av_type == 1 ? 0 : 2);
    put_head(in_linebuf, av_type == 1 ? 1 : 3);
    if (Outbuf == nullptr || port_list == nullptr)
        return;
    const int ports = okl_menu_port_count();
    for (int i = 0; i < OKL_CELLS_PER_ROW && i < max_out; ++i) {
        const int k = out_start + i;
        if (k >= max_out || k >= OKL_PORT_LIST_LEN) {
            lid_menu_print(out_linebuf, OKL_CELL_BLANK, cell_col(i), 0);
            lid_menu_print(in_linebuf, OKL_CELL_BLANK, cell_col(i), 0);
            continue;
        }
        const u8 port = Outbuf[k];
        // Stops at the first entry that is no valid port number or is not an output. The cells
        // after it stay blank from blank_row. Ports count from 1, so port 5 is looked up at index
        // 4.
        if (port < 1 || port > OKL_PORT_LIST_LEN || port_list[port - 1].port_io != em_matrix_out)
            break;
        lid_menu_print(out_linebuf, OKL_CELL_PORT, cell_col(i), port);
        const u8 in = port_list[port - 1].in_for_out;
        // An output with no input, or one beyond the port count, keeps its number in the upper row
        // and gets a blank below it.
        lid_menu_print(in_linebuf, (in == 0 || in > ports) ? OKL_CELL_BLANK : OKL_CELL_PORT, cell_col(i), in);
    }
}

void okl_menu_print_io_outin(int av_type, u8 start, const u8 *Outbuf, u8 max_out, const u8 *Inbuf, u8 max_in,
                             u8 max_port, u8 *out_linebuf, u8 *in_linebuf)
{
    if (out_linebuf == nullptr || in_linebuf == nullptr)
        return;
    blank_row(out_linebuf);
    blank_row(in_linebuf);
    put_head(out_linebuf, av_type == 1 ? 4 : 6);
    put_head(in_linebuf, av_type == 1 ? 5 : 7);
    for (int i = 0; i < OKL_CELLS_PER_ROW && i < max_port; ++i) {
        const int k = start + i;
        // Each list is checked on its own, so when one is shorter or null its cells turn blank
        // while the other row continues.
        const bool out_ok = Outbuf != nullptr && k < max_out && k < OKL_PORT_LIST_LEN;
        const bool in_ok = Inbuf != nullptr && k < max_in && k < OKL_PORT_LIST_LEN;
        lid_menu_print(out_linebuf, out_ok ? OKL_CELL_PORT : OKL_CELL_BLANK, cell_col(i), out_ok ? Outbuf[k] : 0);
        lid_menu_print(in_linebuf, in_ok ? OKL_CELL_PORT : OKL_CELL_BLANK, cell_col(i), in_ok ? Inbuf[k] : 0);
    }
}

void okl_menu_print_str_for_switch_all(int av_type, u8 start, const u8 *listbuf, u8 max_port, u8 *linebuf)
{
    if (linebuf == nullptr)
        return;
    blank_row(linebuf);
    put_head(linebuf, av_type == 1 ? 8 : 9);
    for (int i = 0; i < OKL_CELLS_PER_ROW; ++i) {
        const int k = start + i;
        const bool ok = listbuf != nullptr && k < max_port && k < OKL_PORT_LIST_LEN;
        lid_menu_print(linebuf, ok ? OKL_CELL_PORT : OKL_CELL_BLANK, cell_col(i), ok ? listbuf[k] : 0);
    }
}

u8 okl_menu_scroll_right(u8 start, u8 count)
{
    // Moves by 8 only while a full window of 11 still leaves entries to the right. With 32 entries
    // the start goes 0, 8, 16, and then 16 + 19 is not below 32, so the next start is the final
    // window at 21.
    if (start + 19 < count)
        return static_cast<u8>(start + kScrollStep);
    if (count > 10)
        return static_cast<u8>(count - 11);
    return 0;
}

// From 21 the start goes to 13, 5 and then 0; the test before subtracting keeps the unsigned value
// from wrapping.
u8 okl_menu_scroll_left(u8 start) { return start > kScrollStep ? static_cast<u8>(start - kScrollStep) : 0; }
