// SIGINT and SIGTERM: recorded, acted on by the main thread.
#include "okl_hub_signals.h"

#include <signal.h>

#include <atomic>

namespace {
std::atomic<int> m_stop_signal{0};

void signal_handle(int signo) { m_stop_signal.store(signo); }
}  // namespace

void okl_hub_install_stop_handlers(void)
{
    struct sigaction sa {};
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int okl_hub_stop_requested(void) { return m_stop_signal.load(); }
