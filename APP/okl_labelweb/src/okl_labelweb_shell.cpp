#include <signal.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "okl_labelweb.h"

int okl_cgi_btool_system(const char *cmdline)
{
    if (cmdline == nullptr)
        return -1;
    /* system() must be able to collect its own child whatever the caller set up. */
    struct sigaction dfl;
    struct sigaction old;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &old);
    errno = 0;
    const int status = system(cmdline);
    const int err = errno;
    sigaction(SIGCHLD, &old, nullptr);
    if (status != 0)
        syslog(LOG_ERR, "func=[%s]system %s error(%d):%s", __func__, cmdline, err, strerror(err));
    return status;
}
