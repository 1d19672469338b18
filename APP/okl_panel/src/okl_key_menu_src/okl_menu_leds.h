/* The LED set of each page and the LED self-test. */
#ifndef OKL_MENU_LEDS_H
#define OKL_MENU_LEDS_H

#include "okl_types.h"

/* One lit-LED frame for the page (all other LEDs out). Pages 10, 11 and 19 blink TAKE
 * with Take_blink and stop it without; every other page first switches blinking off. */
void okl_bdl_menu_showleds(int state, bool_t Take_blink);
/* Self-test step 0..17; refused (1) above 17. */
int okl_menuselfcheck_leds(int showwhichled);
/* Whether TAKE blinks now (tests). */
bool_t okl_menu_take_blinking(void);
/* All blinking off (clears the TAKE record). */
void okl_menu_leds_blink_off(void);

#endif
