// Hardware lock (recursive mutex, then flock on the EPLD device, then on the card UART)
// and device lock (a whole-file write record lock on the library pid file).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "okl_intra_matrix_dll.h"
#include "okl_xbar_lock_queue.h"
#include "okl_xbar_pidfile.h"
#include "okl_xbar_util.h"

namespace {
int flock_retry(int fd, int op)
{
    int rc;
    do {
        rc = flock(fd, op);
    } while (rc != 0 && errno == EINTR && !(op & LOCK_NB));
    return rc;
}
}  // namespace

int okl_xbar_lock_file(int fd, int lock_type)
{
    return flock_retry(fd, LOCK_EX | (lock_type == OKL_XBAR_LOCK_NONBLOCK ? LOCK_NB : 0));
}

int okl_xbar_unlock_file(int fd) { return flock(fd, LOCK_UN); }

int okl_xbar_lock(OBJ_OKL_XBAR_HANDLE *handle, int locktype)
{
    if (handle == nullptr)
        return -2;
    okl_xbar::Session *s = okl_xbar::session_of(handle);
    int rc = pthread_mutex_lock(&handle->thread_mutex_lock);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]Don't Lock thread_mutex, ret=%d,error=%d:%s;", __func__, rc, rc, strerror(rc));
        return -1;
    }
    // A thread that already holds the lock keeps its file locks until its outermost
    // unlock: releasing them early would let another process in.
    if (handle->lock_depth > 0) {
        ++handle->lock_depth;
        return 0;
    }
    // A waiting take queues for the file locks, so that a process that lets go and takes
    // them again at once cannot pass the processes that were waiting.
    const okl_xbar::LockTicket ticket = (s != nullptr && locktype != OKL_XBAR_LOCK_NONBLOCK)
                                            ? okl_xbar::lock_queue_enter(handle)
                                            : std::nullopt;
    rc = okl_xbar_lock_file(handle->sppfd, locktype);
    if (rc != 0) {
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]Don't Lock SPP, ret=%d,error=%d:%s;", __func__, rc, e, strerror(e));
        okl_xbar::lock_queue_leave(handle, ticket);
        pthread_mutex_unlock(&handle->thread_mutex_lock);
        return -1;
    }
    rc = okl_xbar_lock_file(handle->comfd, locktype);
    if (rc != 0) {
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]Don't Lock InnerCOM, ret=%d,error=%d:%s;", __func__, rc, e, strerror(e));
        okl_xbar_unlock_file(handle->sppfd);
        okl_xbar::lock_queue_leave(handle, ticket);
        pthread_mutex_unlock(&handle->thread_mutex_lock);
        return -1;
    }
    handle->lock_depth = 1;
    if (s != nullptr) {
        s->lock_ticket = ticket;
        s->lock_owner.store(static_cast<pid_t>(okl_xbar::thread_id()));
    }
    return 0;
}

int okl_xbar_unlock(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -2;
    okl_xbar::Session *s = okl_xbar::session_of(handle);
    // Only the holder may release; anything else would drop another thread's exclusion.
    if (s != nullptr && s->lock_owner.load() != static_cast<pid_t>(okl_xbar::thread_id())) {
        syslog(LOG_ERR, "func=[%s]hardware lock not held by this thread", __func__);
        return -1;
    }
    if (handle->lock_depth > 1) {
        --handle->lock_depth;
        pthread_mutex_unlock(&handle->thread_mutex_lock);
        return 0;
    }
    handle->lock_depth = 0;
    okl_xbar::LockTicket ticket;
    if (s != nullptr) {
        s->lock_owner.store(0);
        ticket = s->lock_ticket;
        s->lock_ticket.reset();
    }
    const int r1 = okl_xbar_unlock_file(handle->comfd);
    const int r2 = okl_xbar_unlock_file(handle->sppfd);
    // The file locks are free before the next in line is let go.
    okl_xbar::lock_queue_leave(handle, ticket);
    pthread_mutex_unlock(&handle->thread_mutex_lock);
    return r1 + r2;
}

int okl_xbar_set_devlock(OBJ_OKL_XBAR_HANDLE *handle, int lockflag, int blockflag)
{
    if (handle == nullptr)
        return -1;
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = lockflag ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    const int cmd = blockflag ? F_SETLKW : F_SETLK;
    // A core restarted after its file was removed locks a new file: lock that one.
    if (!handle->core_flag)
        okl_xbar_pidfile_follow(handle->pidfd);
    int rc;
    do {
        rc = fcntl(handle->pidfd, cmd, &fl);
    } while (rc != 0 && errno == EINTR && cmd == F_SETLKW);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]set fd%d,locktype %d,cmd=%d,err:%s", __func__, handle->pidfd, fl.l_type, cmd,
               strerror(errno));
        return -1;
    }
    return 0;
}

int okl_xbar_get_devlock(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -1;
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (!handle->core_flag)
        okl_xbar_pidfile_follow(handle->pidfd);
    if (fcntl(handle->pidfd, F_GETLK, &fl) != 0) {
        syslog(LOG_ERR, "func=[%s]set fd%d,locktype %d,err:%s", __func__, handle->pidfd, F_WRLCK, strerror(errno));
        return -1;
    }
    return fl.l_type == F_UNLCK ? 0 : 1;
}
