// One client: its thread feeds the slot's queued socket bytes and the notification lines
// of its broadcast pipe to the client's protocol session; replies leave through the writer.
#include <malloc.h>
#include <poll.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "okl_srv_lines.h"
#include "okl_srv_net.h"
#include "okl_srv_prtl.h"
#include "okl_streamd.h"

int okl_tcp_write_for_q7(const u8 *buff, int buf_len, void *cldev_info)
{
    auto *cl = static_cast<OBJ_OKL_TCPCL_DEV *>(cldev_info);
    if (cl == nullptr || buff == nullptr || buf_len < 0 || cl->fd < 0)
        return -2;
    // Called with the slot mutex held (the client's thread, or a time-out check).
    const int rc = okl_tcp_write(cl->fd, buff, static_cast<size_t>(buf_len));
    if (rc == OKL_TCP_BROKEN)
        cl->gone = 1;
    return rc;
}

namespace {

const OBJ_OKL_PTRL_FRAME *prtl_obj() { return &g_okl_prtl_obj; }

/* Names the connection for the session: the client thread's own kernel id, the peer. */
void compose_clinfo(OBJ_OKL_TCPCL_DEV *cl)
{
    char addr[20];
    okl_srv_addr_text(&cl->addr, addr, sizeof(addr));
    std::snprintf(cl->clinfo, sizeof(cl->clinfo), "%s %d %u %s %d", program_invocation_short_name,
                  static_cast<int>(getpid()), cl->tid, addr, static_cast<int>(ntohs(cl->addr.sin_port)));
}

/* Creates the session under the slot mutex; false when the server is ending. */
bool open_session(OBJ_OKL_TCPCL_DEV *cl)
{
    const OBJ_OKL_PTRL_FRAME *obj = prtl_obj();
    pthread_mutex_lock(&cl->mtx);
    cl->tid = static_cast<u32>(syscall(SYS_gettid));
    compose_clinfo(cl);
    bool ok = false;
    if (!m_okl_streamd_stopping.load()) {
        void *s = obj->init(okl_tcp_write_for_q7, cl);
        if (s != nullptr) {
            obj->init_dll(s, dllhandle);
            obj->timeout_set(s, OKL_SRV_PRTL_TIMEOUT_MS);
            cl->prtl = s;
            okl_streamd_cl_arm(cl);
            ok = true;
        } else {
            syslog(LOG_ERR, "func=[%s]protocol session not created", __func__);
        }
    }
    pthread_mutex_unlock(&cl->mtx);
    return ok;
}

u32 queued(OBJ_OKL_TCPCL_DEV *cl) { return cl->fifo.in - cl->fifo.out; }

/* Whether the peer is gone for good. A reset (the peer closed with replies unread, or
 * replies came after its close) shows as an error or hang-up on the socket; a peer that
 * only ended its sending (half-close) is still there and gets its replies. */
bool departed(OBJ_OKL_TCPCL_DEV *cl)
{
    if (cl->gone)
        return true;
    if (cl->fd < 0)
        return false;
    pollfd p{cl->fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        cl->gone = 1;
    return cl->gone != 0;
}

/* Feeds bytes to the session; a complete command runs only while its client is still
 * there. False once the client is gone: the rest is dropped. A socket that became readable
 * while a command ran is read right after it. */
bool feed(OBJ_OKL_TCPCL_DEV *cl, const u8 *bytes, size_t n)
{
    const OBJ_OKL_PTRL_FRAME *obj = prtl_obj();
    for (size_t i = 0; i < n; ++i) {
        if (obj->unpacks(cl->prtl, bytes + i, 1) != 0)
            continue;
        // Waiting for the turn counts as the command: the epoll thread leaves the socket to
        // this thread meanwhile rather than waiting for the slot.
        __atomic_store_n(&cl->in_command, 1, __ATOMIC_SEQ_CST);
        const u64 term = okl_streamd_turn_take(cl->id);
        if (!departed(cl))
            obj->handle_packs(cl->prtl, okl_tcp_write_for_q7);
        okl_streamd_turn_give(term);
        __atomic_store_n(&cl->in_command, 0, __ATOMIC_SEQ_CST);
        okl_streamd_cl_take_handover(cl);
        if (cl->gone)
            return false;
    }
    return true;
}

/* What the thread waits for: bytes queued, a notification line that may be fed now, or
 * the end of the client. Called with the slot mutex held. */
bool has_work(OBJ_OKL_TCPCL_DEV *cl, const okl_srv::LineQueue &lines)
{
    if (cl->gone || cl->state != em_point_run || cl->prtl == nullptr || queued(cl) > 0)
        return true;
    if (cl->msg_flag != 1 && !lines.has_line())
        return false;
    return !okl_srv_prtl_line_held(prtl_obj(), cl->prtl);
}

/* Moves the pipe's lines into the thread's queue; false on a read failure. */
bool read_pipe(OBJ_OKL_TCPCL_DEV *cl, okl_srv::LineQueue &lines, std::vector<u8> &work)
{
    cl->msg_flag = 0;
    for (;;) {
        const ssize_t n = read(cl->pip_read, work.data(), work.size());
        if (n > 0) {
            lines.push(work.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        syslog(LOG_NOTICE, "func=[%s]tcp cldev_info->pip_read error :%d", __func__, n < 0 ? errno : 0);
        return false;
    }
}

/* One turn of the client: queued bytes first, then the notification lines the session
 * can take. Called with the slot mutex held; false when the client ends. */
bool serve(OBJ_OKL_TCPCL_DEV *cl, okl_srv::LineQueue &lines, std::vector<u8> &work)
{
    const OBJ_OKL_PTRL_FRAME *obj = prtl_obj();
    if (cl->prtl == nullptr || cl->gone)
        return false;
    const u32 n = fifo_out(&cl->fifo, work.data(), OKL_STREAMD_DRAIN);
    if (n > 0) {
        if (obj->stat(cl->prtl) < 0)
            return false;
        if (!feed(cl, work.data(), n))
            return false;
        if (cl->state == em_point_run)
            okl_streamd_cl_arm(cl);
    }
    if (cl->state != em_point_run)
        return queued(cl) > 0;
    if (okl_srv_prtl_line_held(obj, cl->prtl))
        return true;
    if (cl->msg_flag == 1 && !read_pipe(cl, lines, work))
        return false;
    std::string line;
    while (!okl_srv_prtl_line_held(obj, cl->prtl) && lines.pop(line)) {
        if (obj->stat(cl->prtl) < 0)
            return false;
        if (!feed(cl, reinterpret_cast<const u8 *>(line.data()), line.size()))
            return false;
    }
    return true;
}

}  // namespace

void *okl_streamd_thread_process(void *arg)
{
    auto *cl = static_cast<OBJ_OKL_TCPCL_DEV *>(arg);
    std::vector<u8> work(OKL_STREAMD_DRAIN);
    okl_srv::LineQueue lines;

    if (open_session(cl)) {
        pthread_mutex_lock(&cl->mtx);
        for (;;) {
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += OKL_STREAMD_WAIT_S;
            while (!has_work(cl, lines)) {
                if (okl_streamd_cl_take_handover(cl))
                    continue;
                if (pthread_cond_timedwait(&cl->cond, &cl->mtx, &deadline) == ETIMEDOUT)
                    break;
            }
            if (!serve(cl, lines, work))
                break;
        }
        if (cl->gone) {
            okl_streamd_cl_set_state(cl, em_point_error);
            okl_streamd_cl_disarm(cl);
            syslog(LOG_NOTICE, "func=[%s]client %d gone: %u queued bytes dropped", __func__, cl->id, queued(cl));
        }
        pthread_mutex_unlock(&cl->mtx);
    }

    syslog(LOG_NOTICE, "func=[%s]connect outline", __func__);
    pthread_mutex_lock(&cl->mtx);
    void *session = cl->prtl;
    cl->prtl = nullptr;
    pthread_mutex_unlock(&cl->mtx);
    if (session != nullptr)
        prtl_obj()->destory(session);
    pthread_mutex_lock(&m_okl_streamd_mtx);
    const bool last = --m_okl_streamd_cnnt_cnt == 0;
    pthread_mutex_unlock(&m_okl_streamd_mtx);
    // The last client gone: what the sessions freed goes back to the system.
    if (last)
        malloc_trim(0);
    okl_streamd_cl_point_destory(cl);
    return nullptr;
}
