// The poll loop: serial bytes into the session as they come, the supervisor's lines from
// standard input whole and only while the session can take them, time-outs once a second.
#include <poll.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "okl_baseuart.h"
#include "okl_seriald.h"
#include "okl_srv_lines.h"
#include "okl_srv_net.h"
#include "okl_srv_prtl.h"
#include "okl_srv_signal.h"

// Write callback handed to the protocol session at init and with each feed. cldev_info must point
// to an OBJ_OKL_SERIALD_DEV, since the cast does not check it; null gives -1.
int okl_seriald_write(const u8 *buff, int buf_len, void *cldev_info)
{
    auto *dev = static_cast<OBJ_OKL_SERIALD_DEV *>(cldev_info);
    if (dev == nullptr)
        return -1;
    return okl_buart_write_bytes(dev->fd, buff, buf_len);
}

namespace {

struct LoopState {
    OBJ_OKL_SERIALD_DEV *dev;
    okl_srv::LineQueue lines;
    bool stdin_open = true;
    // Zero means the port is not paused; otherwise a time on the okl_srv_now_ms() clock.
    u64 port_paused_until = 0;  // a hung-up port rests until then
    std::vector<u8> work = std::vector<u8>(OKL_SERIALD_READ);
};

// Tests the hold again before each pop, so a line that puts the session into a held state leaves
// the lines behind it queued for a later pass.
void flush_lines(LoopState &st)
{
    std::string line;
    while (!okl_srv_prtl_line_held(prtlobj, prtlhandle) && st.lines.pop(line))
        okl_srv_prtl_feed(prtlobj, prtlhandle, reinterpret_cast<const u8 *>(line.data()), line.size(),
                          okl_seriald_write);
}

// Pending input is read first even when POLLHUP is set with it, so bytes that came before the
// hang-up still reach the session. Without POLLIN, n is -1 and the port goes straight into the
// pause.
void read_port(LoopState &st, short revents)
{
    const int n = (revents & POLLIN) ? okl_buart_read_bytes(st.dev->fd, st.work.data(), OKL_SERIALD_READ) : -1;
    if (n > 0) {
        okl_srv_prtl_feed(prtlobj, prtlhandle, st.work.data(), static_cast<size_t>(n), okl_seriald_write);
        return;
    }
    if (n == 0 && !(revents & (POLLHUP | POLLERR)))
        return;
    // Hung up or failing: polling it again at once would only spin.
    if (st.port_paused_until == 0)
        syslog(LOG_WARNING, "func=[%s]serial port %s hung up or failed; polled again in %d ms", __func__,
               st.dev->name, OKL_SERIALD_HUP_PAUSE_MS);
    st.port_paused_until = okl_srv_now_ms() + OKL_SERIALD_HUP_PAUSE_MS;
}

void read_stdin(LoopState &st)
{
    const ssize_t n = read(0, st.work.data(), st.work.size());
    if (n > 0) {
        if (st.lines.push(st.work.data(), static_cast<size_t>(n)) > 0)
            syslog(LOG_WARNING, "func=[%s]over-long line on standard input dropped", __func__);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // End of file, or an error that a retry would not cure. A closed input polls as ready at once,
    // so it leaves the poll set for good; the port and the session carry on.
    st.stdin_open = false;
    syslog(LOG_NOTICE, "func=[%s]standard input closed: no more lines from the supervisor", __func__);
}

}  // namespace

void okl_seriald_loop(OBJ_OKL_SERIALD_DEV *dev)
{
    LoopState st;
    st.dev = dev;
    u64 last_check = okl_srv_now_ms();
    while (prtlobj->stat(prtlhandle) >= 0) {
        // Comes before the poll set is built: port bytes of the last pass may have ended a hold,
        // and want_stdin below depends on what is still queued.
        flush_lines(st);
        const u64 now = okl_srv_now_ms();
        if (st.port_paused_until != 0 && now >= st.port_paused_until)
            st.port_paused_until = 0;
        const bool want_port = st.port_paused_until == 0;
        const bool want_stdin = st.stdin_open && !st.lines.has_line() && !okl_srv_prtl_line_held(prtlobj, prtlhandle);
        // poll() ignores a negative descriptor and leaves its revents 0, so a source is switched
        // off with -1 and the indexes stay fixed. Unread lines meanwhile wait in the supervisor's
        // pipe.
        pollfd p[3] = {{want_port ? dev->fd : -1, POLLIN, 0},
                       {want_stdin ? 0 : -1, POLLIN, 0},
                       {okl_srv_signal_fd(), POLLIN, 0}};
        const int r = poll(p, 3, OKL_SERIALD_POLL_MS);
        if (r < 0) {
            if (errno == EINTR)
                syslog(LOG_WARNING, "func=[%s]poll break by signal\n", __func__);
            else
                syslog(LOG_WARNING, "func=[%s]poll error\n", __func__);
        }
        // Runs after a failed or timed-out poll too. Signals other than SIGINT are taken and
        // dropped.
        for (int s = okl_srv_signal_take(); s != 0; s = okl_srv_signal_take())
            if (s == SIGINT)
                okl_seriald_end(2);
        const u64 after = okl_srv_now_ms();
        // Under steady traffic poll never returns 0, so elapsed time counts as well: with
        // last_check at 10000 and bytes every 50 ms, the check still runs at 11000.
        if (r == 0 || after - last_check >= OKL_SERIALD_POLL_MS) {
            prtlobj->timeout_check(prtlhandle);
            last_check = after;
        }
        // After a failed poll the revents are not valid, and after a time-out there is nothing to
        // read.
        if (r <= 0)
            continue;
        if (p[0].revents != 0)
            read_port(st, p[0].revents);
        if (p[1].revents != 0)
            read_stdin(st);
    }
    syslog(LOG_NOTICE, "func=[%s]connect outline", __func__);
    // Ends the process from here, so control does not go back to main.
    okl_seriald_end(0);
}
