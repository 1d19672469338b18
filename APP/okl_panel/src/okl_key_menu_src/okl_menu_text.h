/* The LCD texts (78 rows of exactly 40 characters), the ten status-row heads, the shortcut
 * flags, and the helpers that compose and send whole LCD rows.
 *
 * Every row buffer the menu composes is OKL_ROW_BUF bytes: 40 columns and a terminator.
 * Values are only ever written inside the 40 columns and texts are copied as bytes,
 * never used as formats. */
#ifndef OKL_MENU_TEXT_H
#define OKL_MENU_TEXT_H

#include "okl_menu_types.h"

#define OKL_ROW_BUF 41
/* Column of the cursor request that parks the cursor: one past the last column, which the
 * cursor frame refuses, so the cursor stays where it was. */
#define OKL_CURSOR_PARK 40

extern u8 MENU_ITEM_STR[OKL_MENU_ROWS][40];
extern u8 MENU_SPC_HEAD[OKL_MENU_HEADS][OKL_HEAD_WIDTH + 1];

extern bool_t g_okl_shortcut_key1;
extern bool_t g_okl_shortcut_key3;
extern bool_t g_okl_shortcut_key4;
extern bool_t g_okl_shortcut_key6;
extern bool_t g_okl_shortcut_key7;
extern bool_t g_okl_shortcut_key9;
extern bool_t g_okl_reset_key1;
extern bool_t g_okl_factory_key2;

/* Built-in rows and heads. */
void okl_menu_text_defaults(void);
/* Built-in shortcut flags: 1 and 7 on, the others off. */
void okl_menu_shortcut_defaults(void);

/* Copies row `line1` to LCD row 0 and row `line2` to LCD row 1 through buf. */
void okl_menu_spc_display(u8 *buf, int line1, int line2);
/* Copies one configuration row into buf (40 characters and a terminator). */
void okl_menu_get_spcstr(u8 *buf, int line);
/* Blanks buf from column start to 39; refused (1) above 39. */
int okl_menu_clear_lcd(int start, u8 *buf);
/* Sends a composed row whole (40 columns at column 0). */
void okl_menu_send_row(int row, const u8 *buf);
/* Asks for the cursor; the park column is refused by the link and sends nothing. */
void okl_menu_cursor(int row, int col);

/* Writes value as two digits (leading zero) over the first pair of "X"/"x"
 * characters; nothing without such a pair. */
void okl_menu_put_xx(u8 *buf, unsigned value);
/* Copies text as bytes from column col, up to its end, a line end or column end_col
 * (exclusive, at most 40). */
void okl_menu_put_text(u8 *buf, int col, const char *text, int end_col);
/* Two digits (leading zero) at col and col + 1, inside the row only. */
void okl_menu_put_2d(u8 *buf, int col, unsigned value);

#endif
