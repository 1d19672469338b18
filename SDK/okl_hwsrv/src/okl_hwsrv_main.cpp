// okl_hwsrv: the hardware server, the core process of the matrix control library.
//   okl_hwsrv [CARD-IRQ-FLAG]   (atoi of the one argument; 1 without it)
// Exit status -1 when start-up fails, 0 after an orderly stop (SIGINT, SIGTERM).
#include <signal.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "okl_log.h"

#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"
#include "okl_manager.h"
#include "okl_startup.h"

namespace {

void signal_handle(int) { m_sys_run_flag = 0; }

// Installed before anything else, so that a stop during start-up is orderly too.
void install_signal_handle()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char *argv[])
{
    m_card_irq_work_flag = argc == 2 ? std::atoi(argv[1]) : 1;
    // The library opens the log again at its open; the lines before it need it too.
    okl_log_open("okl_hwsrv", LOG_PID | LOG_NDELAY, LOG_USER);
    install_signal_handle();
    if (sys_init() != 0)
        return -1;
    sys_thread_init();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    syslog(LOG_NOTICE, "func=[%s]START MAIN LOOP = %ld.%ld;\n", __func__, static_cast<long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec));
    okl_manager_main_loop();
    struct timespec pause{0, hwsrv::kStopPauseMs * 1000000L};
    nanosleep(&pause, nullptr);
    sys_destroy();
    return 0;
}
