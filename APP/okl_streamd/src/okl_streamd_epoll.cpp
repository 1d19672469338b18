// The epoll thread: client sockets into the slots' queues, the supervisor's notification
// lines from standard input into the slots' broadcast pipes, and the sessions' time-outs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "okl_srv_echo_msg.h"
#include "okl_srv_net.h"
#include "okl_streamd.h"

namespace {

/* epoll data of standard input; a slot's key has its generation (never 0) above bit 31. */
constexpr u64 kStdinKey = 0xFFFFFFFFu;
/* How often lines kept for busy clients are offered again. */
constexpr int kBacklogRetryMs = 20;

void stdin_leave(int pollfd, bool &in_set, const char *why)
{
    if (!in_set)
        return;
    epoll_ctl(pollfd, EPOLL_CTL_DEL, 0, nullptr);
    in_set = false;
    syslog(LOG_NOTICE, "func=[%s]standard input %s: no more notification lines", __func__, why);
}

/* Notification lines for clients whose slot was busy when the line came: the client thread
 * holds its slot while it runs a command, and a command may run for long (an upload's
 * installer runs inside it). Waiting for such a slot would hold the line back from every
 * later client, so its lines are kept here, in order, and handed over once the slot is free.
 * Owned by the epoll thread alone. */
class Backlog {
public:
    /* Hands the line to the client now, or keeps it behind the lines it already keeps. */
    void offer(OBJ_OKL_TCPCL_DEV &cl, const OKL_STREAMD_MSG *rec)
    {
        Held line{__atomic_load_n(&cl.generation, __ATOMIC_ACQUIRE), rec->msgpid == static_cast<u32>(getpid()),
                  rec->msgtid, rec->head, std::string(rec->msg, rec->msg_cnt)};
        Slot &slot = slots_[static_cast<size_t>(cl.id)];
        if (slot.lines.empty() && pthread_mutex_trylock(&cl.mtx) == 0) {
            deliver(cl, line);
            pthread_mutex_unlock(&cl.mtx);
            return;
        }
        if (slot.bytes + line.text.size() > kMaxBytes) {
            syslog(LOG_WARNING, "func=[%s]line not queued for client %d: client busy", __func__, cl.id);
            return;
        }
        slot.bytes += line.text.size();
        slot.lines.push_back(std::move(line));
    }

    /* Hands kept lines to every client whose slot is free now. */
    void flush(OBJ_OKL_STREAMD_DEV *dev)
    {
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot &slot = slots_[i];
            if (slot.lines.empty() || pthread_mutex_trylock(&dev->cl_info[i].mtx) != 0)
                continue;
            for (const Held &line : slot.lines)
                deliver(dev->cl_info[i], line);
            pthread_mutex_unlock(&dev->cl_info[i].mtx);
            slot.lines.clear();
            slot.bytes = 0;
        }
    }

    bool empty() const
    {
        for (const Slot &slot : slots_)
            if (!slot.lines.empty())
                return false;
        return true;
    }

private:
    static constexpr size_t kMaxBytes = 64 * 1024; /* what a slot's pipe holds */

    struct Held {
        u32 generation; /* the client the line was meant for */
        bool own;       /* sent on behalf of one of this server's clients */
        u32 tid;
        std::string head;
        std::string text;
    };
    struct Slot {
        std::deque<Held> lines;
        size_t bytes = 0;
    };

    /* Called with the slot mutex held. */
    static void deliver(OBJ_OKL_TCPCL_DEV &cl, const Held &line)
    {
        if (cl.state != em_point_run || cl.generation != line.generation || (line.own && cl.tid == line.tid) ||
            cl.pip_write < 0)
            return;
        const ssize_t w = write(cl.pip_write, line.text.data(), line.text.size());
        if (w == static_cast<ssize_t>(line.text.size())) {
            cl.msg_flag = 1;
            syslog(LOG_DEBUG, "func=[%s]okl_streamd:\tsend boardcast:[%s],[%s];to %x", __func__, line.head.c_str(),
                   line.text.c_str(), static_cast<unsigned>(cl.addr.sin_addr.s_addr));
            pthread_cond_signal(&cl.cond);
        } else {
            // The client has held lines for so long that its pipe is full.
            syslog(LOG_WARNING, "func=[%s]line not queued for client %d: %s", __func__, cl.id,
                   w < 0 ? strerror(errno) : "short write");
        }
    }

    std::array<Slot, OKL_STREAMD_CLIENTS> slots_;
};

/* Hands one complete line to every running client but its originator. */
void okl_streamd_broadcast(OBJ_OKL_STREAMD_DEV *dev, const OKL_STREAMD_MSG *rec, Backlog &backlog)
{
    for (OBJ_OKL_TCPCL_DEV &cl : dev->cl_info) {
        if (okl_streamd_cl_state(&cl) != em_point_run)
            continue;
        syslog(LOG_DEBUG, "func=[%s]okl_streamd:\tpthread_mutex_lock", __func__);
        backlog.offer(cl, rec);
    }
}

/* One read of standard input; every complete line of it is dispatched. */
void okl_streamd_read_stdin(OBJ_OKL_STREAMD_DEV *dev, OKL_STREAMD_MSG *rec, bool &in_set, Backlog &backlog)
{
    u8 buf[OKL_STREAMD_STDIN_READ];
    const ssize_t n = read(0, buf, sizeof(buf));
    if (n == 0) {
        stdin_leave(dev->pollfd, in_set, "closed");
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            stdin_leave(dev->pollfd, in_set, strerror(errno));
        return;
    }
    u32 off = 0;
    while (off < static_cast<u32>(n)) {
        const EM_ECHO_MSG st = okl_ansys_echo_msg(rec, buf + off, static_cast<u32>(n) - off);
        off += rec->used;
        if (st != em_echo_msg_ok)
            break;
        okl_streamd_broadcast(dev, rec, backlog);
        okl_ansys_echo_msg_reset(rec);
    }
}

/* Moves bytes from a client's socket into its queue. A socket reports once per arming: a
 * client thread busy in its session holds up no other client, its socket is handed over to
 * that thread, which reads it as soon as its command is done (and sees a reset itself
 * before its next command); while the thread is only between two waits, the slot is taken
 * as soon as it lets go. Either way the bytes move at once, with no retry pacing. A reset
 * peer is gone for good: nothing it queued or left unread runs. */
void okl_streamd_read_socket(OBJ_OKL_STREAMD_DEV *dev, u64 key, u32 events)
{
    const u32 id = static_cast<u32>(key);
    if (id >= OKL_STREAMD_CLIENTS)
        return;
    OBJ_OKL_TCPCL_DEV *cl = &dev->cl_info[id];
    if (pthread_mutex_trylock(&cl->mtx) != 0) {
        __atomic_store_n(&cl->want_read, 1, __ATOMIC_SEQ_CST);
        for (;;) {
            if (__atomic_load_n(&cl->in_command, __ATOMIC_SEQ_CST) != 0)
                return;  // the client thread looks at want_read when its command is done
            if (pthread_mutex_trylock(&cl->mtx) == 0)
                break;
            if (__atomic_load_n(&cl->want_read, __ATOMIC_SEQ_CST) == 0)
                return;  // the client thread took it
            sched_yield();
        }
        if (okl_streamd_cl_key(cl) == key)
            okl_streamd_cl_take_handover(cl);
        else
            __atomic_store_n(&cl->want_read, 0, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&cl->mtx);
        return;
    }
    bool wake = false;
    if (cl->state == em_point_run && okl_streamd_cl_key(cl) == key && cl->fd >= 0 && cl->armed) {
        if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
            syslog(LOG_ERR, "func=[%s]remote socket reset %x,", __func__, static_cast<unsigned>(cl->addr.sin_addr.s_addr));
            cl->gone = 1;
            okl_streamd_cl_set_state(cl, em_point_error);
            okl_streamd_cl_disarm(cl);
            wake = true;
        } else {
            wake = okl_streamd_cl_fill(cl);
            okl_streamd_cl_rearm(cl);
        }
    }
    pthread_mutex_unlock(&cl->mtx);
    // Woken after the slot is free, so that the client thread does not wake only to wait
    // for the mutex this thread still holds.
    if (wake)
        pthread_cond_signal(&cl->cond);
}

/* Every session's time-out check. A slot whose thread is busy with its session right now
 * is left for the next round rather than waited for. */
void okl_streamd_check_timeouts(OBJ_OKL_STREAMD_DEV *dev)
{
    for (OBJ_OKL_TCPCL_DEV &cl : dev->cl_info) {
        if (okl_streamd_cl_state(&cl) != em_point_run)
            continue;
        if (pthread_mutex_trylock(&cl.mtx) != 0)
            continue;
        if (cl.state == em_point_run && cl.prtl != nullptr && g_okl_prtl_obj.timeout_check(cl.prtl) != 0)
            pthread_cond_signal(&cl.cond);  // a line held behind the timed-out command may go now
        pthread_mutex_unlock(&cl.mtx);
    }
}

}  // namespace

bool okl_streamd_cl_fill(OBJ_OKL_TCPCL_DEV *cl)
{
    const u32 room = fifo_unused(&cl->fifo);
    if (room == 0) {
        okl_streamd_cl_disarm(cl);
        return false;
    }
    u8 buf[OKL_STREAMD_SOCK_READ];
    const int r = okl_tcp_read(cl->fd, buf, room < sizeof(buf) ? room : sizeof(buf));
    if (r > 0) {
        fifo_in(&cl->fifo, buf, static_cast<u32>(r));
        if (fifo_unused(&cl->fifo) == 0)
            okl_streamd_cl_disarm(cl);
        return true;
    }
    if (r < 0) {
        // The peer is done sending (or the connection broke): what it sent before is still
        // fed and answered; the client thread ends the client once its queue is empty.
        if (r == OKL_TCP_BROKEN)
            cl->gone = 1;
        if (r == OKL_TCP_READ_EOF)
            syslog(LOG_ERR, "func=[%s]remote socket hup %x,", __func__, static_cast<unsigned>(cl->addr.sin_addr.s_addr));
        else
            syslog(LOG_ERR, "func=[%s]read socket error %x,", __func__, static_cast<unsigned>(cl->addr.sin_addr.s_addr));
        okl_streamd_cl_set_state(cl, em_point_error);
        okl_streamd_cl_disarm(cl);
        return true;
    }
    return false;
}

bool okl_streamd_cl_take_handover(OBJ_OKL_TCPCL_DEV *cl)
{
    if (__atomic_exchange_n(&cl->want_read, 0, __ATOMIC_SEQ_CST) == 0)
        return false;
    if (cl->state != em_point_run || cl->fd < 0 || !cl->armed)
        return true;
    if (okl_streamd_cl_fill(cl))
        pthread_cond_signal(&cl->cond);
    okl_streamd_cl_rearm(cl);
    return true;
}

void *okl_streamd_thread_bcast_process(void *arg)
{
    auto *dev = static_cast<OBJ_OKL_STREAMD_DEV *>(arg);
    OKL_STREAMD_MSG rec;
    okl_ansys_echo_msg_reset(&rec);
    const int fl = fcntl(0, F_GETFL);
    if (fl >= 0)
        fcntl(0, F_SETFL, fl | O_NONBLOCK);
    syslog(LOG_DEBUG, "func=[%s]okl_streamd:\tstart", __func__);
    bool in_set = true;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = kStdinKey;
    if (epoll_ctl(dev->pollfd, EPOLL_CTL_ADD, 0, &ev) != 0) {
        syslog(LOG_ERR, "func=[%s]epoll_ctl fd=%d,err %d:%s\n", __func__, 0, errno, strerror(errno));
        in_set = false;
    }
    std::vector<epoll_event> events(OKL_STREAMD_CLIENTS + 1);
    u64 next_check = okl_srv_now_ms() + OKL_STREAMD_IDLE_MS;
    Backlog backlog;
    for (;;) {
        backlog.flush(dev);
        const u64 now = okl_srv_now_ms();
        int wait_ms = now >= next_check ? 0 : static_cast<int>(next_check - now);
        if (!backlog.empty() && wait_ms > kBacklogRetryMs)
            wait_ms = kBacklogRetryMs;
        const int n = epoll_wait(dev->pollfd, events.data(), static_cast<int>(events.size()), wait_ms);
        if (n < 0 && errno != EINTR) {
            syslog(LOG_ERR, "func=[%s]epoll_wait err %d:%s\n", __func__, errno, strerror(errno));
            usleep(100 * 1000);
        }
        for (int i = n - 1; i >= 0; --i) {
            if (events[static_cast<size_t>(i)].data.u64 == kStdinKey) {
                if (in_set)
                    okl_streamd_read_stdin(dev, &rec, in_set, backlog);
            } else {
                okl_streamd_read_socket(dev, events[static_cast<size_t>(i)].data.u64,
                                        events[static_cast<size_t>(i)].events);
            }
        }
        if (okl_srv_now_ms() >= next_check) {
            okl_streamd_check_timeouts(dev);
            next_check = okl_srv_now_ms() + OKL_STREAMD_IDLE_MS;
        }
    }
    return nullptr;
}
