// Logs its first argument at notice through the system log, as the firmware's programs do.
#include <syslog.h>

#include "okl_log.h"

int main(int argc, char **argv)
{
    okl_log_open("okl_logprobe", LOG_PID | LOG_NDELAY, LOG_USER);
    syslog(LOG_NOTICE, "func=[%s]%s", __func__, argc > 1 ? argv[1] : "");
    closelog();
    return argc > 2 ? 3 : 0;
}
