/* Key analysis (key reports into button presses) and the two-digit port entry that the
 * switching pages share. */
#ifndef OKL_MENU_KEY_H
#define OKL_MENU_KEY_H

#include "okl_menu_types.h"

extern OKL_STRUCT_KB_BUTTON g_okl_button;

void okl_button_clear(void);
/* Reads the last key of the link: 0 act on the press, 1 ignore, 2 toggle the lock. */
int okl_ana_key(void);
/* One step of a port entry. okl_key: a digit 0..9 or OKL_KEY_RIGHT (anything else changes
 * nothing). press_state 1 waiting, 2 one digit typed, 3 accepted, 4 invalid; port_cfg the
 * number entered; sel_step 0 an output (0 refused), 1 an input (0 accepted: no input). The
 * number is looked up among the first max_port entries of portlist; an output entry also
 * moves press_start near the port's index. */
void okl_analy_keypress(u8 okl_key, u8 *press_state, u8 *press_start, u8 max_port, const u8 *portlist,
                        u8 *port_cfg, u8 sel_step);
/* The key of the current press for the port entry: the digit, OKL_KEY_RIGHT, or
 * OKL_KEY_NULL for any other press. */
u8 okl_button_entry_key(void);

#endif
