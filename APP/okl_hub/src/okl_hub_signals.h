// Stop requests of okl_hub: SIGINT and SIGTERM only record the request; the main thread
// stops in an orderly way.
#ifndef OKL_HUB_SIGNALS_H
#define OKL_HUB_SIGNALS_H

void okl_hub_install_stop_handlers(void);
// The signal that asked okl_hub to stop, 0 while none did.
int okl_hub_stop_requested(void);

#endif
