// Client slots: allocation by the accept loop, release by the client thread, and the
// socket's place in the epoll set.
#include <poll.h>
#include <sys/epoll.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "okl_streamd.h"

namespace {
/* Signalled (under the server mutex) whenever a slot is given back; set up with the slots. */
pthread_cond_t m_okl_streamd_freed;
}  // namespace

void okl_streamd_slots_init(OBJ_OKL_STREAMD_DEV *dev)
{
    pthread_condattr_t fa;
    pthread_condattr_init(&fa);
    pthread_condattr_setclock(&fa, CLOCK_MONOTONIC);
    pthread_cond_init(&m_okl_streamd_freed, &fa);
    pthread_condattr_destroy(&fa);
    for (int i = 0; i < OKL_STREAMD_CLIENTS; ++i) {
        OBJ_OKL_TCPCL_DEV *cl = &dev->cl_info[i];
        cl->id = i;
        cl->fd = -1;
        cl->pip_read = -1;
        cl->pip_write = -1;
        cl->state = em_point_unused;
        pthread_mutex_init(&cl->mtx, nullptr);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&cl->cond, &ca);
        pthread_condattr_destroy(&ca);
    }
}

namespace {

/* Whether a client is on its way out: ended, or hung up and not yet seen to by the epoll
 * thread (its thread may be busy). Its slot comes back within moments. Called by the
 * accept loop with the server mutex held (no slot's socket is closed meanwhile). */
bool slot_leaving(OBJ_OKL_STREAMD_DEV *dev)
{
    for (const OBJ_OKL_TCPCL_DEV &cl : dev->cl_info) {
        const EM_POINT_STAT st = okl_streamd_cl_state(&cl);
        if (st == em_point_error)
            return true;
        const int fd = __atomic_load_n(&cl.fd, __ATOMIC_ACQUIRE);
        if (st != em_point_run || fd < 0)
            continue;
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return true;
    }
    return false;
}

}  // namespace

OBJ_OKL_TCPCL_DEV *okl_streamd_get_free_cl(OBJ_OKL_STREAMD_DEV *dev)
{
    OBJ_OKL_TCPCL_DEV *found = nullptr;
    pthread_mutex_lock(&m_okl_streamd_mtx);
    // All slots taken but a client is leaving: its slot comes back within moments (its
    // thread only ends), so the newcomer waits for it a short while, never longer (the
    // leaving client may still be finishing a long command).
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += OKL_STREAMD_LEAVE_WAIT_MS * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    for (;;) {
        bool any = false;
        for (const OBJ_OKL_TCPCL_DEV &cl : dev->cl_info)
            any = any || okl_streamd_cl_state(&cl) == em_point_unused;
        if (any || !slot_leaving(dev) ||
            pthread_cond_timedwait(&m_okl_streamd_freed, &m_okl_streamd_mtx, &until) == ETIMEDOUT)
            break;
    }
    // Only the server mutex decides which slots are unused (taken here, given back by the
    // release), so a slot's own mutex is taken only once it is known to be free: a running
    // client holds its mutex for as long as its command runs, and the next connection must
    // not wait for that.
    for (int i = 0; i < OKL_STREAMD_CLIENTS && found == nullptr; ++i) {
        OBJ_OKL_TCPCL_DEV *cl = &dev->cl_info[i];
        if (okl_streamd_cl_state(cl) != em_point_unused)
            continue;
        pthread_mutex_lock(&cl->mtx);
        if (fifo_init(&cl->fifo, nullptr, OKL_STREAMD_QUEUE, 1) == 0) {
            cl->id = i;
            cl->msg_flag = 0;
            cl->armed = 0;
            __atomic_store_n(&cl->in_command, 0, __ATOMIC_SEQ_CST);
            __atomic_store_n(&cl->want_read, 0, __ATOMIC_SEQ_CST);
            cl->gone = 0;
            cl->prtl = nullptr;
            cl->tid = 0;
            cl->clinfo[0] = '\0';
            // Read without the slot mutex by the epoll thread when it keeps a line for a
            // busy client.
            u32 generation = cl->generation + 1;
            if (generation == 0)
                generation = 1;
            __atomic_store_n(&cl->generation, generation, __ATOMIC_RELEASE);
            okl_streamd_cl_set_state(cl, em_point_run);
            found = cl;
        }
        pthread_mutex_unlock(&cl->mtx);
    }
    pthread_mutex_unlock(&m_okl_streamd_mtx);
    return found;
}

u64 okl_streamd_cl_key(const OBJ_OKL_TCPCL_DEV *cl)
{
    return static_cast<u64>(cl->generation) << 32 | static_cast<u32>(cl->id);
}

void okl_streamd_cl_arm(OBJ_OKL_TCPCL_DEV *cl)
{
    if (cl->armed || cl->fd < 0)
        return;
    // One report per arming: the thread that reads the socket arms it again.
    cl->event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    cl->event.data.u64 = okl_streamd_cl_key(cl);
    if (epoll_ctl(cl->pollfd, EPOLL_CTL_ADD, cl->fd, &cl->event) != 0) {
        syslog(LOG_ERR, "func=[%s]epoll_ctl fd=%d,err %d:%s\n", __func__, cl->fd, errno, strerror(errno));
        return;
    }
    cl->armed = 1;
}

void okl_streamd_cl_disarm(OBJ_OKL_TCPCL_DEV *cl)
{
    if (!cl->armed)
        return;
    // Deleted rather than left with no events: a reset connection reports EPOLLHUP and
    // EPOLLERR whatever the registration asks for.
    epoll_ctl(cl->pollfd, EPOLL_CTL_DEL, cl->fd, nullptr);
    cl->armed = 0;
}

void okl_streamd_cl_rearm(OBJ_OKL_TCPCL_DEV *cl)
{
    // A socket out of the set (full queue, end of stream) stays out.
    if (cl->fd < 0 || !cl->armed)
        return;
    cl->event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    cl->event.data.u64 = okl_streamd_cl_key(cl);
    if (epoll_ctl(cl->pollfd, EPOLL_CTL_MOD, cl->fd, &cl->event) != 0)
        syslog(LOG_ERR, "func=[%s]epoll_ctl fd=%d,err %d:%s\n", __func__, cl->fd, errno, strerror(errno));
}

void okl_streamd_cl_point_destory(OBJ_OKL_TCPCL_DEV *cl)
{
    pthread_mutex_lock(&m_okl_streamd_mtx);
    pthread_mutex_lock(&cl->mtx);
    syslog(LOG_DEBUG, "func=[%s]okl_streamd:\tTCP Server:client pthread_id:[%u],cnnt_cnt=[%d] !\n", __func__,
           static_cast<unsigned>(cl->th_id), static_cast<int>(m_okl_streamd_cnnt_cnt));
    okl_streamd_cl_disarm(cl);
    for (int *fd : {&cl->fd, &cl->pip_read, &cl->pip_write}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    okl_streamd_cl_set_state(cl, em_point_unused);
    cl->th_id = 0;
    cl->prtl = nullptr;
    cl->msg_flag = 0;
    fifo_free(&cl->fifo);
    pthread_mutex_unlock(&cl->mtx);
    pthread_cond_broadcast(&m_okl_streamd_freed);
    pthread_mutex_unlock(&m_okl_streamd_mtx);
}
