/*
 * Turns signals into bytes on a self-pipe, each byte being a signal number. The handler writes
 * them, take reads one, and wait polls until take returns a number. Install must come first, since
 * all of them share m_sig_pipe.
 */
#include "okl_srv_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

int m_sig_pipe[2] = {-1, -1};

void record_signo(int signo)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (write(m_sig_pipe[1], &b, 1) < 0) {
        // A full pipe already holds enough reasons to wake up.
    }
    errno = saved;
}

}  // namespace

int okl_srv_signal_install(void)
{
    if (m_sig_pipe[0] >= 0)
        return m_sig_pipe[0];
    // The pipe exists before the handler is set, and O_NONBLOCK keeps the handler from blocking
    // when it is full.
    if (pipe2(m_sig_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe: %s", __func__, strerror(errno));
        m_sig_pipe[0] = m_sig_pipe[1] = -1;
        return -1;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = record_signo;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        sigaction(s, &sa, nullptr);
    return m_sig_pipe[0];
}

int okl_srv_signal_fd(void) { return m_sig_pipe[0]; }

int okl_srv_signal_take(void)
{
    unsigned char b = 0;
    for (;;) {
        const ssize_t n = read(m_sig_pipe[0], &b, 1);
        if (n == 1)
            return b;
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

int okl_srv_signal_wait(void)
{
    if (m_sig_pipe[0] < 0)
        return 0;
    for (;;) {
        pollfd p{m_sig_pipe[0], POLLIN, 0};
        const int r = poll(&p, 1, -1);
        if (r < 0 && errno != EINTR)
            return 0;
        // After EINTR the handler may already have written its byte, so take is tried at once; 0
        // means poll again.
        const int s = okl_srv_signal_take();
        if (s != 0)
            return s;
    }
}
