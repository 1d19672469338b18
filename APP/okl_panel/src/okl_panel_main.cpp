// okl_panel: the front panel. Drives the key board on /dev/ttyPSC3 (LCD, LEDs, keys) and
// turns key presses into menu pages and matrix library calls. No arguments; the exit
// status is 1 in every case.
#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <cstring>

#include "okl_hard_key.h"
#include "okl_log.h"
#include "okl_menu_ctl.h"

namespace {

volatile sig_atomic_t m_stop_requested = 0;

void signal_handle(int)
{
    m_stop_requested = 1;
    g_okl_key_runflag = 0;
}

void install_signal_handle()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// The inner signal is for the listening thread alone; every thread started from here on
// inherits the block, and the listening thread lifts it for itself.
void block_inner_signal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, OKL_XBAR_SIG_1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int main()
{
    okl_log_open("okl_panel", LOG_PID | LOG_NDELAY, LOG_USER);
    block_inner_signal();
    install_signal_handle();
    okl_menu_sleep_ms(1000);
    okl_dev_init();
    if (m_stop_requested)
        g_okl_key_runflag = 0;
    if (okl_inituart(OKL_HARD_KEY_UART_SETTINGS, OKL_HARD_KEY_UART_ID) != 0) {
        syslog(LOG_DEBUG, "func=[%s]Front panel Err .Start Uart Err.\r\n", __func__);
        return 1;
    }
    if (okl_uart_pthread_start() != 0) {
        syslog(LOG_DEBUG, "func=[%s]Creat thread Err.\r\n", __func__);
        return 1;
    }
    while (g_okl_key_runflag)
        okl_menu_control();
    okl_dev_destory();
    return 1;
}
