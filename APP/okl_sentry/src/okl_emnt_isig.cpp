// The inner-signal side of the monitor: the signal handler writes one byte to a self-pipe,
// a detached thread fetches one event per byte and sets the run and pause flags.
#include "okl_emnt_isig.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "okl_emnt_monitor.h"

namespace {

// Read end first, write end second. The handler is registered before pipe() runs, so -1 tells it
// that there is nothing to write to yet.
int m_pipe[2] = {-1, -1};

// Does no more than a write(), which is async-signal-safe; fetching the event and logging are not
// known to be, so both are left to isig_thread.
void on_inner_signal(int)
{
    // The handler may interrupt code that has just failed and is about to read errno, and write()
    // can change it.
    const int saved = errno;
    const char b = 1;
    // The write end is non-blocking: with a full pipe the write fails at once instead of stopping
    // the interrupted thread.
    if (m_pipe[1] >= 0 && write(m_pipe[1], &b, 1) < 0) {
    }
    errno = saved;
}

void *isig_thread(void *arg)
{
    OBJ_OKL_XBAR_HANDLE *h = static_cast<OBJ_OKL_XBAR_HANDLE *>(arg);
    for (;;) {
        pollfd p{m_pipe[0], POLLIN, 0};
        const int rc = poll(&p, 1, -1);
        if (rc < 0) {
            // poll() is not restarted after a handler has run, so EINTR is an ordinary wake-up and
            // the loop simply polls again.
            if (errno == EINTR)
                syslog(LOG_WARNING, "func=[%s]poll break by signal\n", __func__);
            else
                syslog(LOG_WARNING, "func=[%s]poll error\n", __func__);
            continue;
        }
        for (;;) {
            char b;
            const ssize_t n = read(m_pipe[0], &b, 1);
            // EAGAIN means the pipe is drained, so control goes back to the blocking poll().
            if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                break;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                syslog(LOG_ERR, "func=[%s]read from %d error: (%d)%s", __func__, m_pipe[0], errno, strerror(errno));
                return nullptr;
            }
            OKL_XBAR_OBJ_SIGNAL_FLAG sig;
            std::memset(&sig, 0, sizeof sig);
            // The byte is already consumed here, so a failed fetch is logged and the loop goes on
            // with the next byte.
            if (okl_xbar_get_inner_signal_information(h, &sig) < 0) {
                syslog(LOG_ERR, "func=[%s]irq.information ERROR!", __func__);
                continue;
            }
            okl_emnt_isig_apply(sig.sig_bit_map, sig.src_parameter);
        }
    }
    return nullptr;
}

}  // namespace

// Bit 15 of param is the pause state of an IAP event: 0x8000 sets m_irq_flag to 1, 0 clears it.
// The reboot test must come second: with both bits set and param 1, the first test clears the flag
// and the second sets it again.
void okl_emnt_isig_apply(unsigned bits, unsigned param)
{
    if (bits & OKL_XBAR_ISIG_IAP)
        m_irq_flag = (param >> 15) & 1;
    if ((bits & OKL_XBAR_ISIG_REBOOT) && (param == 1 || param == 2)) {
        m_irq_flag = 1;
        m_run_flag = 0;
        syslog(LOG_NOTICE, "func=[%s]environment monitor APP reboot irq = %d;", "okl_emnt_isig", static_cast<int>(param));
    }
}

void okl_emnt_isig_start(OBJ_OKL_XBAR_HANDLE *handle)
{
    okl_xbar_register_inner_signal(handle, OKL_XBAR_ISIG_MASK_SENTRY, on_inner_signal);
    if (pipe(m_pipe) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe open err:%d,%s", __func__, errno, strerror(errno));
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    for (int fd : m_pipe) {
        // The reader relies on this to leave its inner loop, the handler to return without
        // waiting.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    pthread_t t;
    const int rc = pthread_create(&t, nullptr, isig_thread, handle);
    // pthread_create() returns its error code and does not set errno, hence strerror(rc).
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]pthread_create: (%d)%s", __func__, rc, strerror(rc));
        return;
    }
    pthread_detach(t);
}
