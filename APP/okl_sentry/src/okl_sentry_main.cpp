// okl_sentry: the environment monitor started by the main application.
#include <syslog.h>
#include <unistd.h>

#include "okl_emnt_monitor.h"

// Runs one monitor pass about every second until m_run_flag is no longer 1. The flags are set
// before init_monitor(), and the second test after a pass spares a stop request the sleep.
int main()
{
    openlog("okl_sentry", LOG_PID | LOG_NDELAY, LOG_USER);
    syslog(LOG_DEBUG, "func=[%s]environment monitor APP start ...", __func__);
    m_run_flag = 1;
    m_irq_flag = 0;
    if (init_monitor() != 0)
        return 1;
    while (m_run_flag.load() == 1) {
        okl_emnt_monitor_pass();
        if (m_run_flag.load() != 1)
            break;
        sleep(1);
    }
    destory_monitor();
    syslog(LOG_INFO, "func=[%s]environment monitor APP END!!!", __func__);
    return 0;
}
