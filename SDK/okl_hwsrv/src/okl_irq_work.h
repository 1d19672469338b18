// The inner-signal thread: events from the applications are dropped during start-up and
// while an application holds the device lock; otherwise the card factory reset is
// consumed and everything else forwarded with the core as source, then acted on.
#ifndef OKL_IRQ_WORK_H
#define OKL_IRQ_WORK_H

#include "okl_xbar_dll_for_core.h"

// Handles one received event (the drop rules are the thread's).
void okl_irq_work_event(OKL_XBAR_OBJ_SIGNAL_FLAG *sig);
void pthread_irq_work();

#endif
