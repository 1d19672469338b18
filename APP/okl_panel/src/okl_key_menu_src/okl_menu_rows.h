/* Composition of the status, list and switch-all rows: a six-column head, then cells of
 * three columns (two digits and a blank) from a window start, at most 11 cells. */
#ifndef OKL_MENU_ROWS_H
#define OKL_MENU_ROWS_H

#include "okl_menu_types.h"

#define OKL_CELL_PORT 1
#define OKL_CELL_BLANK 2
#define OKL_CELLS_PER_ROW 11

/* One cell at column offset: the value as two digits and a blank (print_type 1) or three
 * blanks (print_type 2). */
void lid_menu_print(u8 *buf, int print_type, int offset, u8 ucValue);
/* Routing rows: row 0 the outputs, row 1 the input routed to each (av_type 1 video, other
 * values audio). */
void okl_menu_print_sw_outin(int av_type, u8 out_start, const u8 *Outbuf, u8 max_out,
                             const OKL_PORT_STATE *port_list, u8 *out_linebuf, u8 *in_linebuf);
/* List rows: row 0 the outputs, row 1 the inputs, both from the same window start. */
void okl_menu_print_io_outin(int av_type, u8 start, const u8 *Outbuf, u8 max_out, const u8 *Inbuf, u8 max_in,
                             u8 max_port, u8 *out_linebuf, u8 *in_linebuf);
/* The switch-all input row. */
void okl_menu_print_str_for_switch_all(int av_type, u8 start, const u8 *listbuf, u8 max_port, u8 *linebuf);

/* Window moves of the status and list pages over count entries. */
u8 okl_menu_scroll_right(u8 start, u8 count);
u8 okl_menu_scroll_left(u8 start);

#endif
