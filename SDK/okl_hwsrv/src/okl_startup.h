// Start-up and stop of the hardware server, and the end of its start-up phase, when it
// gives the device lock to the applications.
#ifndef OKL_STARTUP_H
#define OKL_STARTUP_H

#include "okl_module_card.h"

// Opens the core session, takes the device lock, releases every SYNC freeze, builds the
// card objects and reads the attached boards. 0, -5 (no session), -11 (no device lock),
// -2 (bad device type).
int sys_init();
// The network-switch, controller and fan boards (slots 18, 19, 20), 3 s after the lock.
void sys_attach_card_init();
// Counts a slot whose start-up finished and ends start-up when every present card has
// finished or 60 s have passed since the lock was taken. Acts only during start-up.
void sys_card_init_check_flag(CModuleCard *card);
// The end-of-start-up rule alone; true when start-up ended now.
bool okl_startup_check_end();
// Orderly stop: the run flag is cleared and the threads joined before anything they use
// goes; armed jobs are deleted and running ones waited for; then the device lock and the
// session.
void sys_destroy();
// Starts the card and inner-signal threads (joinable).
void sys_thread_init();

#endif
