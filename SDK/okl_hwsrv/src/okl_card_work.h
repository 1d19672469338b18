// The card work thread: one slot per pass, one step of the slot's card state machine per
// visit (initialise, poll, retry after a UART error).
#ifndef OKL_CARD_WORK_H
#define OKL_CARD_WORK_H

#include "okl_module_card.h"

// Runs the step of the card's state; nothing for the states without one.
void okl_card_work_process(CModuleCard *card);
void okl_card_work_init(CModuleCard *card);
void okl_card_work_normal(CModuleCard *card);
void okl_card_work_uarterror(CModuleCard *card);

// One pass of the thread over the next slot in turn, with the end-of-start-up test;
// returns the pause that follows it in milliseconds.
int okl_card_work_pass();
// The thread.
void pthread_card_work();

#endif
