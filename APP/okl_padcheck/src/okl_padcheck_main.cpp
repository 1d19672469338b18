/*
 * Runs the key test as a process: it opens the key-board link, sends one version query and hands
 * the received bytes to a padcheck::Receiver until a signal or a link failure ends the loop.
 * Frames sent in reply come back through send_frame, which is installed before the first read and
 * writes to the same m_uartfid. The query is not repeated, so with a silent key board the loop
 * simply waits. A failed opening returns 1; after that the link is closed and the status is 0.
 */
#include <poll.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "okl_baseuart.h"
#include "okl_log.h"
#include "okl_padcheck.h"

namespace {

volatile sig_atomic_t m_run = 1;
int m_uartfid = -1;

/* Waits this long for the key board to take a frame when its buffer is full. */
constexpr int kWriteWaitMs = 100;

// A write may take part of the frame, so off moves on by what was taken. On a link error or a wait
// without room the rest of the frame is given up.
void send_frame(const std::vector<u8> &frame)
{
    size_t off = 0;
    while (off < frame.size()) {
        const int n = okl_buart_write_bytes(m_uartfid, frame.data() + off, static_cast<int>(frame.size() - off));
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd p = {m_uartfid, POLLOUT, 0};
        if (poll(&p, 1, kWriteWaitMs) <= 0)
            return;
    }
}

}  // namespace

void signal_handle(int sig)
{
    (void)sig;
    m_run = 0;
}

int okl_system_init(int *uartfid)
{
    if (okl_buart_open(OKL_PADCHECK_UART_ID, uartfid) != 0) {
        syslog(LOG_DEBUG, "func=[%s]open UART_KB error\n", __func__);
        return 1;
    }
    if (okl_buart_set_param_string(*uartfid, OKL_PADCHECK_UART_PARAM) != 0) {
        syslog(LOG_DEBUG, "func=[%s]set UART_KB error\n", __func__);
        okl_buart_close(*uartfid);
        *uartfid = -1;
        return 1;
    }
    return 0;
}

int main(void)
{
    okl_log_open("okl_padcheck", LOG_PID | LOG_NDELAY, LOG_USER);
    if (okl_system_init(&m_uartfid) != 0)
        return 1;

    /* The handler only sets the flag; the signals stay blocked except while waiting, so
     * one arriving between the check and the wait is not lost. */
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t block, waitmask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &waitmask);
    // waitmask starts as the mask inherited at process start, which may already block these two,
    // so they are removed explicitly.
    sigdelset(&waitmask, SIGINT);
    sigdelset(&waitmask, SIGTERM);

    padcheck::set_sender(send_frame);
    usleep(10 * 1000);
    okl_buart_empty_wr(m_uartfid);
    send_frame(padcheck::frame_version_query());

    padcheck::Receiver receiver;
    u8 buf[64];
    while (m_run) {
        pollfd p = {m_uartfid, POLLIN, 0};
        // ppoll swaps the mask and waits in one step. A signal gives EINTR, and the loop condition
        // then sees m_run at 0.
        const int r = ppoll(&p, 1, nullptr, &waitmask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            syslog(LOG_ERR, "func=[%s]poll error:%s\n", __func__, strerror(errno));
            break;
        }
        if (p.revents & POLLNVAL)
            break;
        const int n = okl_buart_read_bytes(m_uartfid, buf, sizeof(buf));
        // Reading comes before the hang-up test, so bytes that arrived ahead of a hang-up are
        // still handled.
        if (n > 0)
            receiver.feed(buf, static_cast<size_t>(n));
        else if (n < 0 || (p.revents & (POLLERR | POLLHUP)))
            break;
    }
    okl_buart_close(m_uartfid);
    return 0;
}
