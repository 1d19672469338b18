/* Inner signals of the monitor: firmware-update start and end, reboot requests. */
#ifndef OKL_EMNT_ISIG_H
#define OKL_EMNT_ISIG_H

#include "okl_xbar_dll_for_app.h"

/* Registers for 0x1800 and starts the detached thread that reads the events. */
void okl_emnt_isig_start(OBJ_OKL_XBAR_HANDLE *handle);
/* The flags one event sets. */
void okl_emnt_isig_apply(unsigned bits, unsigned param);

#endif
