// The main loop: one slot per pass, its presence against its card's state (presence
// change) or its forced power against what the server applied last (power
// reconciliation), and the watch on the applications' device lock.
#ifndef OKL_MANAGER_H
#define OKL_MANAGER_H

#include "okl_module_card.h"

// A card appeared (present 1) or went (0).
void okl_manager_ack_change(CModuleCard *card, int present);
// The slot's forced power changed in the state database.
void okl_manager_power(CModuleCard *card, int present);
// Runs until the run flag is cleared.
void okl_manager_main_loop();

#endif
