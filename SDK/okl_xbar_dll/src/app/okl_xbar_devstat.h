// The device-state object of a session (internal).
#ifndef OKL_XBAR_DEVSTAT_H
#define OKL_XBAR_DEVSTAT_H

#include <string>

#include "okl_xbar_dll.h"

// Per-root name of the shared-memory object.
std::string okl_xbar_devstat_name();
// Opens (creating) and maps the object; the core sizes it and sets the state to init.
int okl_xbar_devstat_attach(OBJ_OKL_XBAR_HANDLE *h, bool core);
// Unmaps and closes; remove also unlinks the object (the core at its close).
void okl_xbar_devstat_detach(OBJ_OKL_XBAR_HANDLE *h, bool remove);

// The ticket counter of the hardware lock's waiting line, in the mapped object (null
// without one).
u32 *okl_xbar_devstat_ticket(OBJ_OKL_XBAR_HANDLE *h);

#endif
