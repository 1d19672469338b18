// The main loop: datagrams into the one session, notification lines from standard input
// through the session to the registered peers, and the session's time-outs.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "okl_dgramd.h"
#include "okl_dgramd_peerq.h"
#include "okl_srv_echo_msg.h"
#include "okl_srv_net.h"
#include "okl_srv_prtl.h"
#include "okl_srv_signal.h"

namespace {

struct EchoLine {
    std::string msg;  // from "#" to CR
    u32 pid;
    sockaddr_in last_sender;  // when the line was read: the peer whose command caused it
};

struct LoopState {
    LoopState(OBJ_OKL_DGRAMD_DEV *d, void *s, size_t budget) : dev(d), session(s), datagrams(budget, OKL_DGRAMD_READ)
    {
    }
    OBJ_OKL_DGRAMD_DEV *dev;
    void *session;
    sockaddr_in last_sender{};  // sender of the latest datagram fed to the session
    OKL_STREAMD_MSG rec{};
    std::deque<EchoLine> pending;  // lines read but not yet fed
    okl_dgramd::PeerQueues datagrams;  // datagrams read but not yet fed
    bool stdin_open = true;
    std::vector<u8> work = std::vector<u8>(OKL_DGRAMD_READ);
};

const OBJ_OKL_PTRL_FRAME *prtl() { return &g_okl_prtl_obj; }

bool same_peer(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

/* Runs one notification line; every piece of the session's answer goes, in order, one
 * datagram each, to the registered peers; a change this server's client caused skips the
 * latest sender. */
void okl_dgramd_echo_line(LoopState &st, const EchoLine &line)
{
    okl_dgramd_echo_begin(line.pid == static_cast<u32>(getpid()) ? &line.last_sender : nullptr);
    okl_srv_prtl_feed(prtl(), st.session, reinterpret_cast<const u8 *>(line.msg.data()), line.msg.size(),
                      okl_dgramd_write_for_q7_echo);
    okl_dgramd_echo_end();
}

/* Feeds the waiting lines while the session can take them: never into a command a peer
 * has begun, never into an upload. */
void okl_dgramd_flush_lines(LoopState &st)
{
    while (!st.pending.empty() && !okl_srv_prtl_line_held(prtl(), st.session)) {
        const EchoLine line = st.pending.front();
        st.pending.pop_front();
        okl_dgramd_echo_line(st, line);
    }
}

void okl_dgramd_read_stdin(LoopState &st)
{
    const ssize_t n = read(0, st.work.data(), st.work.size());
    if (n == 0) {
        st.stdin_open = false;
        syslog(LOG_NOTICE, "func=[%s]standard input closed: no more notification lines", __func__);
        return;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        syslog(LOG_WARNING, "func=[%s]okl_seriald_read: res=%d", __func__, static_cast<int>(n));
        st.stdin_open = false;
        return;
    }
    u32 off = 0;
    while (off < static_cast<u32>(n)) {
        const EM_ECHO_MSG s = okl_ansys_echo_msg(&st.rec, st.work.data() + off, static_cast<u32>(n) - off);
        off += st.rec.used;
        if (s != em_echo_msg_ok)
            break;
        syslog(LOG_WARNING, "func=[%s]msgpid:%d,pid:%d", __func__, static_cast<int>(st.rec.msgpid),
               static_cast<int>(getpid()));
        st.pending.push_back({std::string(st.rec.msg, st.rec.msg_cnt), st.rec.msgpid, st.last_sender});
        okl_ansys_echo_msg_reset(&st.rec);
    }
}

/* Reads every datagram waiting (at most a pass's worth) into the peers' queues: reading is
 * cheap beside running a command, so a flood leaves the socket's buffer room for others. */
void okl_dgramd_read_socket(LoopState &st)
{
    OBJ_OKL_DGRAMD_DEV *dev = st.dev;
    const u64 now = okl_srv_now_ms();
    for (size_t i = 0; i < OKL_DGRAMD_DRAIN; ++i) {
        sockaddr_in from{};
        const int n = okl_dgramd_read(dev->fd, st.work.data(), st.work.size(), &from);
        if (n < 0)
            break;
        if (n > 0)
            okl_dgramdechodb_add_client(&from);
        st.datagrams.push(from, std::string(reinterpret_cast<const char *>(st.work.data()), static_cast<size_t>(n)),
                          now);
    }
}

/* One line for each burst of drops that has ended, with the peer's address; what a peer gave
 * up for others has its own line, apart from its own excess. */
void okl_dgramd_tell_drops(LoopState &st)
{
    const okl_dgramd::PeerQueues &q = st.datagrams;
    for (const okl_dgramd::PeerDrops &d : st.datagrams.take_drops()) {
        if (d.addr.sin_port == 0 && d.addr.sin_addr.s_addr == 0) {
            syslog(LOG_WARNING, "func=[%s]new UDP peers: %zu datagrams dropped, the queues of all peers full (%zu bytes)",
                   __func__, d.count, q.limit());
            continue;
        }
        char addr[20];
        okl_srv_addr_text(&d.addr, addr, sizeof(addr));
        const char *why = d.gave_way
                              ? (d.still_sending ? "in the last minute to make room for other peers, still sending"
                                                 : "to make room for other peers")
                              : (d.still_sending ? "in the last minute, still sending beyond its queue"
                                                 : "in a burst beyond its queue");
        syslog(LOG_WARNING, "func=[%s]UDP peer %s:%d: %zu datagrams dropped %s (%zu bytes a peer, %zu all peers)",
               __func__, addr, static_cast<int>(ntohs(d.addr.sin_port)), d.count, why, q.budget(), q.limit());
    }
}

/* What the socket's receive buffer holds, in bytes: what one peer may have waiting. */
size_t okl_dgramd_peer_budget(int fd)
{
    int size = 0;
    socklen_t len = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) != 0 || size <= 0) {
        syslog(LOG_WARNING, "func=[%s]receive buffer size unknown (%s): %d bytes a peer", __func__, strerror(errno),
               OKL_DGRAMD_PEER_BUDGET);
        return OKL_DGRAMD_PEER_BUDGET;
    }
    return static_cast<size_t>(size);
}

/* Feeds the next peer's next datagram to the session. */
void okl_dgramd_serve_datagram(LoopState &st, int mode)
{
    OBJ_OKL_DGRAMD_DEV *dev = st.dev;
    sockaddr_in from{};
    std::string data;
    if (!st.datagrams.pop(from, data))
        return;
    if (mode == 1 && !same_peer(from, st.last_sender)) {
        syslog(LOG_WARNING, "func=[%s]in packet mode,there is different ip and port", __func__);
        return;
    }
    dev->clt_addr = from;
    okl_dgramd_set_clinfo(dev);
    okl_srv_prtl_feed(prtl(), st.session, reinterpret_cast<const u8 *>(data.data()), data.size(),
                      okl_dgramd_write_for_q7);
    st.last_sender = from;
}

}  // namespace

int okl_dgramd_loop(OBJ_OKL_DGRAMD_DEV *dev, void *session)
{
    LoopState st(dev, session, okl_dgramd_peer_budget(dev->fd));
    okl_ansys_echo_msg_reset(&st.rec);
    u64 last_check = okl_srv_now_ms();
    for (;;) {
        if (prtl()->stat(session) < 0) {
            syslog(LOG_NOTICE, "func=[%s]connect outline", __func__);
            okl_dgramd_end(session, 0);
        }
        okl_dgramd_flush_lines(st);
        const int mode = prtl()->get_mode != nullptr ? prtl()->get_mode(session) : 0;
        // Standard input is read only when every line read before has been fed and the
        // session could take another: waiting lines stay in the FIFO meanwhile.
        const bool want_stdin = st.stdin_open && st.pending.empty() && mode != 1 &&
                                !okl_srv_prtl_line_held(prtl(), session);
        pollfd p[3] = {{okl_srv_signal_fd(), POLLIN, 0}, {dev->fd, POLLIN, 0}, {want_stdin ? 0 : -1, POLLIN, 0}};
        // Datagrams waiting in the queues: only a look at the inputs, no wait.
        const int r = poll(p, 3, st.datagrams.empty() ? OKL_DGRAMD_POLL_MS : 0);
        if (r < 0) {
            if (errno == EINTR)
                syslog(LOG_WARNING, "func=[%s]poll break by signal\n", __func__);
            else
                syslog(LOG_WARNING, "func=[%s]poll error\n", __func__);
        }
        for (int s = okl_srv_signal_take(); s != 0; s = okl_srv_signal_take()) {
            if (s == SIGINT) {
                syslog(LOG_WARNING, "func=[%s]get SIGINT ,will set port", __func__);
                okl_dgramd_end(session, 2);
            }
        }
        const u64 now = okl_srv_now_ms();
        if ((r == 0 && st.datagrams.empty()) || now - last_check >= OKL_DGRAMD_CHECK_MS) {
            prtl()->timeout_check(session);
            last_check = now;
        }
        if (r > 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR)))
            okl_dgramd_read_stdin(st);
        if (r > 0 && (p[1].revents & POLLIN))
            okl_dgramd_read_socket(st);
        okl_dgramd_serve_datagram(st, prtl()->get_mode != nullptr ? prtl()->get_mode(session) : 0);
        okl_dgramd_tell_drops(st);
    }
}
