// okl_streamd [-p port] [-h] [-v]: the TCP control server.
// Exit status 2 after SIGINT (and for the idle server, port 0, at any handled signal),
// 255 when start-up fails, 0 for -h and -v.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "okl_log.h"
#include "okl_srv_net.h"
#include "okl_srv_signal.h"
#include "okl_srv_start.h"
#include "okl_streamd.h"

OBJ_OKL_STREAMD_DEV *mp_okl_streamd_dev_info = nullptr;
pthread_mutex_t m_okl_streamd_mtx = PTHREAD_MUTEX_INITIALIZER;
size_t m_okl_streamd_cnnt_cnt = 0;
OBJ_OKL_XBAR_HANDLE *dllhandle = nullptr;
std::atomic<bool> m_okl_streamd_stopping{false};

namespace {

/* Frees every protocol session (an uploading one gives the device state back), closes the
 * library and ends with status 2 for the supervisor to start the server afresh. Runs on the
 * main thread; the client threads find their sessions gone and end. */
[[noreturn]] void okl_streamd_stop(OBJ_OKL_STREAMD_DEV *dev)
{
    syslog(LOG_WARNING, "func=[%s]get SIGINT ,will set port", __func__);
    m_okl_streamd_stopping.store(true);
    for (OBJ_OKL_TCPCL_DEV &cl : dev->cl_info) {
        pthread_mutex_lock(&cl.mtx);
        void *session = cl.prtl;
        cl.prtl = nullptr;
        pthread_cond_signal(&cl.cond);
        pthread_mutex_unlock(&cl.mtx);
        if (session != nullptr)
            g_okl_prtl_obj.destory(session);
    }
    if (dllhandle != nullptr)
        okl_xbar_close(dllhandle);
    _exit(2);
}

/* Acts on the signals recorded since the last look: SIGINT ends the server. */
void okl_streamd_signals(OBJ_OKL_STREAMD_DEV *dev)
{
    for (int s = okl_srv_signal_take(); s != 0; s = okl_srv_signal_take()) {
        if (s == SIGINT)
            okl_streamd_stop(dev);
        syslog(LOG_DEBUG, "func=[%s]signal %d ignored", __func__, s);
    }
}

/* Listening socket and epoll descriptor; false when the server cannot start. */
bool okl_streamd_listen(OBJ_OKL_STREAMD_DEV *dev)
{
    dev->pollfd = epoll_create1(EPOLL_CLOEXEC);
    if (dev->pollfd < 0) {
        syslog(LOG_ERR, "func=[%s]epoll_create :%s", __func__, strerror(errno));
        return false;
    }
    dev->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dev->fd < 0) {
        syslog(LOG_ERR, "func=[%s]TCP Server Socket init :%s", __func__, strerror(errno));
        return false;
    }
    int one = 1;
    const int ret = setsockopt(dev->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (ret != 0)
        syslog(LOG_WARNING, "func=[%s]TCP Server Msg: reuse set, ret = %d; \n", __func__, ret);
    dev->sv_addr.sin_family = AF_INET;
    dev->sv_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    dev->sv_addr.sin_port = htons(static_cast<u16>(dev->scport));
    if (bind(dev->fd, reinterpret_cast<sockaddr *>(&dev->sv_addr), sizeof(dev->sv_addr)) != 0) {
        syslog(LOG_ERR, "func=[%s]TCP Server Bind failed:%s!\n", __func__, strerror(errno));
        return false;
    }
    if (listen(dev->fd, OKL_STREAMD_CLIENTS) != 0) {
        syslog(LOG_ERR, "func=[%s]TCP Server Listen failed:%s!\n", __func__, strerror(errno));
        return false;
    }
    return true;
}

/* Gives one accepted connection a slot and a thread. */
void okl_streamd_take_client(OBJ_OKL_STREAMD_DEV *dev, int fd, const sockaddr_in &peer)
{
    OBJ_OKL_TCPCL_DEV *cl = okl_streamd_get_free_cl(dev);
    if (cl == nullptr) {
        syslog(LOG_ERR, "func=[%s]TOO MORE CONNECT,SERVER BUSY", __func__);
        close(fd);
        return;
    }
    int pip[2];
    if (pipe2(pip, O_NONBLOCK | O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe open err:%d,%s", __func__, errno, strerror(errno));
        close(fd);
        okl_streamd_cl_point_destory(cl);
        return;
    }
    pthread_mutex_lock(&m_okl_streamd_mtx);
    ++m_okl_streamd_cnnt_cnt;
    const size_t count = m_okl_streamd_cnnt_cnt;
    pthread_mutex_unlock(&m_okl_streamd_mtx);

    // The thread starts while the slot mutex is held, so it sees the slot complete.
    pthread_mutex_lock(&cl->mtx);
    cl->fd = fd;
    cl->addr = peer;
    cl->pip_read = pip[0];
    cl->pip_write = pip[1];
    cl->msg_flag = 0;
    cl->pollfd = dev->pollfd;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&cl->th_id, &attr, okl_streamd_thread_process, cl);
    pthread_attr_destroy(&attr);
    const unsigned th = static_cast<unsigned>(cl->th_id);
    pthread_mutex_unlock(&cl->mtx);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]pthread_create: (%d)%s", __func__, rc, strerror(rc));
        _exit(255);
    }
    syslog(LOG_INFO, "func=[%s]TCP Server:client pthread_id:[%u],cnnt_cnt=[%d] !\n", __func__, th,
           static_cast<int>(count));
}

[[noreturn]] void okl_streamd_accept_loop(OBJ_OKL_STREAMD_DEV *dev)
{
    for (;;) {
        pollfd p[2] = {{dev->fd, POLLIN, 0}, {okl_srv_signal_fd(), POLLIN, 0}};
        const int r = poll(p, 2, -1);
        if (r < 0 && errno != EINTR) {
            syslog(LOG_ERR, "func=[%s]poll: %s", __func__, strerror(errno));
            usleep(100 * 1000);
        }
        okl_streamd_signals(dev);
        if (r <= 0 || !(p[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        const int fd = accept4(dev->fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                syslog(LOG_ERR, "func=[%s]TCP Server accept failed:%s!\n", __func__, strerror(errno));
            continue;
        }
        okl_streamd_take_client(dev, fd, peer);
    }
}

}  // namespace

namespace {
constexpr int kMallocArenas = 2;
}  // namespace

int main(int argc, char *argv[])
{
    // Every client thread would otherwise get a malloc arena of its own, kept (megabytes of
    // it resident) after the client leaves; the threads spend their time in the session,
    // not in malloc, so two arenas serve them all.
    mallopt(M_ARENA_MAX, kMallocArenas);
    okl_log_open(program_invocation_short_name, LOG_PID | LOG_NDELAY, LOG_USER);
    auto dev = std::make_unique<OBJ_OKL_STREAMD_DEV>();
    std::memset(dev.get(), 0, sizeof(*dev));
    mp_okl_streamd_dev_info = dev.get();
    dev->scport = OKL_STREAMD_DEFAULT_PORT;
    dev->fd = -1;
    dev->pollfd = -1;
    if (okl_srv_signal_install() < 0)
        return 255;

    OBJ_OKL_STREAMD_DEV *d = dev.get();
    const int rc = okl_srv_parse_args(argc, argv, "p:hv", "-p [port] [devfile]",
                                      [d](int, const char *arg) { d->scport = static_cast<u32>(std::atoi(arg)); });
    if (rc >= 0)
        return rc;

    if (dev->scport == 0) {
        syslog(LOG_DEBUG, "func=[%s]TCP Server Port is Zero\n", __func__);
        okl_srv_signal_wait();
        syslog(LOG_ERR, "func=[%s]pause ,wakeup:%s", __func__, strerror(EINTR));
        return 2;
    }

    okl_streamd_slots_init(dev.get());
    if (!okl_streamd_listen(dev.get()))
        return 255;

    pthread_t th;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int trc = pthread_create(&th, &attr, okl_streamd_thread_bcast_process, dev.get());
    pthread_attr_destroy(&attr);
    if (trc != 0) {
        syslog(LOG_ERR, "func=[%s]pthread_create: (%d)%s", __func__, trc, strerror(trc));
        return 255;
    }

    dllhandle = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (dllhandle == nullptr) {
        syslog(LOG_ERR, "func=[%s]okl_xbar_open failed: no protocol session without the library", __func__);
        _exit(255);
    }
    okl_streamd_accept_loop(dev.get());
}
