/* The panel's inner-signal listening: registration for mask 0x3EF7, the self-pipe that the
 * signal handler writes, the listening thread and its reactions (routes, directions, card
 * plug, firmware update, reboot, panel lock). */
#ifndef OKL_MENU_IRQ_H
#define OKL_MENU_IRQ_H

#include "okl_xbar_dll.h"

/* Registers and starts the listening thread; failures are logged and the panel runs on
 * without reactions. 0, or -1 when the listening does not run. */
int okl_xbar_irq_open(void);
/* Unregisters, stops and joins the listening thread. */
void okl_xbar_irq_close(void);
/* The reactions to one event, in the order of its bits (runs under the menu lock). */
void okl_menu_irq_dispatch(const OKL_XBAR_OBJ_SIGNAL_FLAG *sig);

#endif
