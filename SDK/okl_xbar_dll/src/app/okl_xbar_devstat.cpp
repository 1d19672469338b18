// The device state shared by all processes: a POSIX shared-memory object, written under
// an exclusive flock of its descriptor. The state word itself is stored and loaded
// atomically, so a plain read of it needs no lock unless a lapsed busy state may have to
// be given back.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "okl_intra_matrix_dll.h"
#include "okl_proc.h"
#include "okl_xbar_devstat.h"
#include "okl_root.h"

namespace {
// The state word is read without the locks (okl_xbar_get_devstat): every store of it is
// atomic, and the holder fields that go with a busy state are written before it.
void stat_store(OBJ_OKL_XBAR_DEVSTAT *d, s32 stat) { __atomic_store_n(&d->stat, stat, __ATOMIC_RELEASE); }
s32 stat_load(const OBJ_OKL_XBAR_DEVSTAT *d) { return __atomic_load_n(&d->stat, __ATOMIC_ACQUIRE); }

// The state record, then the ticket counter of the hardware lock's waiting line after it.
constexpr size_t kTicketOffset = (sizeof(OBJ_OKL_XBAR_DEVSTAT) + 7) / 8 * 8;
constexpr off_t kObjectSize = 64;
static_assert(kTicketOffset + sizeof(u32) <= static_cast<size_t>(kObjectSize), "device-state object too small");

// Every process maps the same bytes, whatever its width of long (the device is a 32-bit
// controller, tools may be built otherwise): the layout is pinned, u64 fields at offsets
// that are 8-aligned on their own, since i386 aligns a u64 member to 4 only.
static_assert(sizeof(pid_t) == 4, "pid_t in the device state must be 32-bit");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, stat) == 0 && sizeof(OBJ_OKL_XBAR_DEVSTAT::stat) == 4, "stat");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, last_set_prog) == 4, "last_set_prog");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, holder_pid) == 8, "holder_pid");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, holder_session) == 12 &&
                  sizeof(OBJ_OKL_XBAR_DEVSTAT::holder_session) == 4,
              "holder_session");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, holder_start) == 16 && sizeof(OBJ_OKL_XBAR_DEVSTAT::holder_start) == 8,
              "holder_start");
static_assert(offsetof(OBJ_OKL_XBAR_DEVSTAT, holder_deadline_ms) == 24 &&
                  sizeof(OBJ_OKL_XBAR_DEVSTAT::holder_deadline_ms) == 8,
              "holder_deadline_ms");
static_assert(sizeof(OBJ_OKL_XBAR_DEVSTAT) == 32, "device-state record");
static_assert(kTicketOffset == 32, "ticket counter");
}

std::string okl_xbar_devstat_name() { return okl_root_instance(OKL_XBAR_SHM_NAME); }

int okl_xbar_devstat_attach(OBJ_OKL_XBAR_HANDLE *h, bool core)
{
    const std::string name = okl_xbar_devstat_name();
    h->shm_fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (h->shm_fd < 0) {
        syslog(LOG_ERR, "%s: %m", core ? "shm_fd " : "open shm");
        return -1;
    }
    // An application may come between the core's pid file and its sizing of the object:
    // it sizes the object itself rather than map bytes that do not exist yet.
    struct stat st;
    if (core || (fstat(h->shm_fd, &st) == 0 && st.st_size < kObjectSize)) {
        if (ftruncate(h->shm_fd, kObjectSize) != 0) {
            syslog(LOG_ERR, "%s: %m", core ? "shm_fd " : "open shm");
            return -1;
        }
    }
    void *p = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, h->shm_fd, 0);
    if (p == MAP_FAILED) {
        syslog(LOG_ERR, "%s: %m", core ? "shm_fd " : "open shm");
        return -1;
    }
    h->devstat = static_cast<OBJ_OKL_XBAR_DEVSTAT *>(p);
    if (core && okl_xbar_lock_file(h->shm_fd, 0) == 0) {
        *h->devstat = OBJ_OKL_XBAR_DEVSTAT{};
        stat_store(h->devstat, em_matrix_dev_init);
        okl_xbar_unlock_file(h->shm_fd);
    }
    return 0;
}

void okl_xbar_devstat_detach(OBJ_OKL_XBAR_HANDLE *h, bool remove)
{
    if (h->devstat != nullptr)
        munmap(h->devstat, kObjectSize);
    h->devstat = nullptr;
    if (h->shm_fd >= 0)
        close(h->shm_fd);
    h->shm_fd = -1;
    if (remove)
        shm_unlink(okl_xbar_devstat_name().c_str());
}

u32 *okl_xbar_devstat_ticket(OBJ_OKL_XBAR_HANDLE *h)
{
    if (h == nullptr || h->devstat == nullptr || h->shm_fd < 0)
        return nullptr;
    return reinterpret_cast<u32 *>(reinterpret_cast<char *>(h->devstat) + kTicketOffset);
}

namespace {
// The flock of the object's descriptor excludes other processes only: the threads of a
// process share that descriptor (and one thread's unlock would release another's lock),
// so they are excluded by this mutex first.
std::mutex &devstat_mutex()
{
    static std::mutex m;
    return m;
}

u64 now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

u64 proc_start(pid_t pid)
{
    OKL_PROC_STAT st;
    return okl_proc_stat(pid, &st) ? st.start : 0;
}

// Whether the process that holds the busy state has ended (killed: it never gave the
// state back). A zombie has ended; a pid whose start time differs was given to another.
bool holder_gone(const OBJ_OKL_XBAR_DEVSTAT *d)
{
    if (d->holder_pid <= 0 || d->holder_pid == getpid())
        return false;
    if (kill(d->holder_pid, 0) != 0 && errno == ESRCH)
        return true;
    OKL_PROC_STAT st;
    if (!okl_proc_stat(d->holder_pid, &st))
        return false;  // no /proc: kill() said it lives
    return !okl_proc_running_state(st.state) || (d->holder_start != 0 && st.start != d->holder_start);
}

void holder_clear(OBJ_OKL_XBAR_DEVSTAT *d)
{
    d->holder_pid = 0;
    d->holder_session = 0;
    d->holder_start = 0;
    d->holder_deadline_ms = 0;
}

void holder_take(OBJ_OKL_XBAR_DEVSTAT *d, u32 session, u32 timeout_ms)
{
    d->holder_pid = getpid();
    d->holder_session = session;
    d->holder_start = proc_start(d->holder_pid);
    d->holder_deadline_ms = timeout_ms == 0 ? 0 : now_ms() + timeout_ms;
}

// Stores a state. Busy keeps the holder it has (a process that confirms another's busy
// state, as the main application does on the busy notice, must not take it over).
void store(OBJ_OKL_XBAR_DEVSTAT *d, EM_MATRIX_DEVSTAT stat)
{
    if (stat == em_matrix_dev_busy) {
        if (d->stat != em_matrix_dev_busy || d->holder_pid == 0)
            holder_take(d, 0, 0);
    } else {
        holder_clear(d);
    }
    stat_store(d, stat);
    d->last_set_prog = getpid();
}

// Under both locks: a busy state whose holder has ended or whose deadline has passed goes
// back to normal. True when it did.
bool reclaim(OBJ_OKL_XBAR_DEVSTAT *d, pid_t *holder, u32 *session, bool *expired)
{
    if (d->stat != em_matrix_dev_busy || d->holder_pid == 0)
        return false;
    *expired = d->holder_deadline_ms != 0 && now_ms() > d->holder_deadline_ms;
    if (!*expired && !holder_gone(d))
        return false;
    *holder = d->holder_pid;
    *session = d->holder_session;
    store(d, em_matrix_dev_normal);
    return true;
}

// Runs fn(object) with the object locked against threads and processes, after a lapsed
// busy state has been given back. -1 when the object cannot be locked or unlocked.
template <typename Fn>
int with_devstat(OBJ_OKL_XBAR_HANDLE *handle, const char *func, Fn fn)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return -1;
    pid_t holder = 0;
    u32 session = 0;
    bool expired = false;
    bool reclaimed = false;
    int rc;
    {
        std::lock_guard<std::mutex> guard(devstat_mutex());
        if (okl_xbar_lock_file(handle->shm_fd, 0) != 0)
            return -1;
        reclaimed = reclaim(handle->devstat, &holder, &session, &expired);
        rc = fn(handle->devstat);
        if (okl_xbar_unlock_file(handle->shm_fd) != 0)
            return -1;
    }
    if (reclaimed)
        syslog(LOG_WARNING, "func=[%s]busy state of pid %d session %u %s: device back to normal", func,
               static_cast<int>(holder), session, expired ? "timed out" : "left by an ended process");
    return rc;
}

}  // namespace

int okl_xbar_set_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT stat)
{
    const int rc = with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
        store(d, stat);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return rc;
}

int okl_xbar_swap_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT expected, EM_MATRIX_DEVSTAT stat)
{
    const int rc = with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
        if (d->stat != static_cast<s32>(expected))
            return 1;
        store(d, stat);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return rc;
}

int okl_xbar_claim_devstat(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms)
{
    const int rc = with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
        if (d->stat != em_matrix_dev_normal)
            return 1;
        holder_take(d, session, timeout_ms);
        stat_store(d, em_matrix_dev_busy);
        d->last_set_prog = getpid();
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(em_matrix_dev_busy));
    return rc;
}

int okl_xbar_renew_devstat(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms)
{
    return with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
        if (d->stat != em_matrix_dev_busy || d->holder_pid != getpid() || d->holder_session != session)
            return 1;
        d->holder_deadline_ms = timeout_ms == 0 ? 0 : now_ms() + timeout_ms;
        return 0;
    });
}

int okl_xbar_release_devstat(OBJ_OKL_XBAR_HANDLE *handle, u32 session)
{
    const int rc = with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
        if (d->stat != em_matrix_dev_busy || d->holder_pid != getpid() || d->holder_session != session)
            return 1;
        store(d, em_matrix_dev_normal);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(em_matrix_dev_normal));
    return rc;
}

EM_MATRIX_DEVSTAT okl_xbar_get_devstat(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return em_matrix_dev_error;
    // Every command asks this first: any state but busy is read as it stands. Only a busy
    // state may have lapsed (its holder ended or its deadline passed) and be given back,
    // which takes the locks.
    s32 stat = stat_load(handle->devstat);
    if (stat != em_matrix_dev_busy)
        return static_cast<EM_MATRIX_DEVSTAT>(stat);
    stat = em_matrix_dev_error;
    if (with_devstat(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d) {
            stat = d->stat;
            return 0;
        }) != 0)
        return em_matrix_dev_error;
    return static_cast<EM_MATRIX_DEVSTAT>(stat);
}
