// The device state shared by all processes: a POSIX shared-memory object, written under
// an exclusive flock of its descriptor. It holds the state word with the holder of a busy
// state, the ticket counter of the hardware lock's waiting line and the upload in progress.
// The state word and the upload's stage are stored and loaded atomically, so a plain read
// needs no lock unless a lapsed hold may have to be given back.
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

// The state record, the ticket counter of the hardware lock's waiting line after it, then
// the upload in progress.
constexpr size_t kTicketOffset = (sizeof(OBJ_OKL_XBAR_DEVSTAT) + 7) / 8 * 8;
constexpr size_t kUploadOffset = 64;
constexpr off_t kObjectSize = 128;
static_assert(kTicketOffset + sizeof(u32) <= kUploadOffset, "ticket counter overlaps the upload");
static_assert(kUploadOffset + sizeof(OBJ_OKL_XBAR_UPLOAD) <= static_cast<size_t>(kObjectSize),
              "device-state object too small");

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
        *okl_xbar_devstat_upload(h) = OBJ_OKL_XBAR_UPLOAD{};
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

OBJ_OKL_XBAR_UPLOAD *okl_xbar_devstat_upload(OBJ_OKL_XBAR_HANDLE *h)
{
    if (h == nullptr || h->devstat == nullptr)
        return nullptr;
    return reinterpret_cast<OBJ_OKL_XBAR_UPLOAD *>(reinterpret_cast<char *>(h->devstat) + kUploadOffset);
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

void holder_clear(OBJ_OKL_XBAR_DEVSTAT *d)
{
    d->holder_pid = 0;
    d->holder_session = 0;
    d->holder_start = 0;
    d->holder_deadline_ms = 0;
}

// Stores a state. Busy keeps the holder it has (a process that confirms another's busy
// state must not take it over).
void store(OBJ_OKL_XBAR_DEVSTAT *d, EM_MATRIX_DEVSTAT stat)
{
    if (stat == em_matrix_dev_busy) {
        if (d->stat != em_matrix_dev_busy || d->holder_pid == 0) {
            d->holder_pid = getpid();
            d->holder_session = 0;
            d->holder_start = okl_xbar_proc_start(d->holder_pid);
            d->holder_deadline_ms = 0;
        }
    } else {
        holder_clear(d);
    }
    stat_store(d, stat);
    d->last_set_prog = getpid();
}

// Under both locks: a busy state whose holder has ended goes back to normal. True when it
// did.
bool reclaim(OBJ_OKL_XBAR_DEVSTAT *d, pid_t *holder, bool *expired)
{
    if (d->stat != em_matrix_dev_busy || d->holder_pid == 0 || d->holder_pid == getpid())
        return false;
    *expired = d->holder_deadline_ms != 0 && okl_xbar_now_ms() > d->holder_deadline_ms;
    if (!*expired && okl_xbar_proc_alive(d->holder_pid, d->holder_start))
        return false;
    *holder = d->holder_pid;
    store(d, em_matrix_dev_normal);
    return true;
}

}  // namespace

u64 okl_xbar_now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

u64 okl_xbar_proc_start(pid_t pid)
{
    OKL_PROC_STAT st;
    return pid > 0 && okl_proc_stat(pid, &st) ? st.start : 0;
}

bool okl_xbar_proc_alive(pid_t pid, u64 start)
{
    if (pid <= 0)
        return false;
    if (pid == getpid())
        return true;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    OKL_PROC_STAT st;
    if (!okl_proc_stat(pid, &st))
        return true;  // no /proc: kill() said it lives
    return okl_proc_running_state(st.state) && (start == 0 || st.start == start);
}

int okl_xbar_devstat_locked(OBJ_OKL_XBAR_HANDLE *handle, const char *func,
                            const std::function<int(OBJ_OKL_XBAR_DEVSTAT *, OBJ_OKL_XBAR_UPLOAD *)> &fn)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return -1;
    pid_t holder = 0;
    bool expired = false;
    bool reclaimed = false;
    std::string lapsed;
    int rc;
    {
        std::lock_guard<std::mutex> guard(devstat_mutex());
        if (okl_xbar_lock_file(handle->shm_fd, 0) != 0)
            return -1;
        reclaimed = reclaim(handle->devstat, &holder, &expired);
        OBJ_OKL_XBAR_UPLOAD *u = okl_xbar_devstat_upload(handle);
        okl_xbar_upload_lapse(u, &lapsed);
        rc = fn(handle->devstat, u);
        if (okl_xbar_unlock_file(handle->shm_fd) != 0)
            return -1;
    }
    if (reclaimed)
        syslog(LOG_WARNING, "func=[%s]busy state of pid %d %s: device back to normal", func, static_cast<int>(holder),
               expired ? "timed out" : "left by an ended process");
    if (!lapsed.empty())
        syslog(LOG_WARNING, "func=[%s]%s", func, lapsed.c_str());
    return rc;
}

int okl_xbar_set_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT stat)
{
    const int rc = okl_xbar_devstat_locked(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d, OBJ_OKL_XBAR_UPLOAD *) {
        store(d, stat);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return rc;
}

int okl_xbar_swap_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT expected, EM_MATRIX_DEVSTAT stat)
{
    const int rc = okl_xbar_devstat_locked(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d, OBJ_OKL_XBAR_UPLOAD *) {
        if (d->stat != static_cast<s32>(expected))
            return 1;
        store(d, stat);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return rc;
}

EM_MATRIX_DEVSTAT okl_xbar_get_devstat(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return em_matrix_dev_error;
    // Every command asks this first: a state other than busy with no upload that makes the
    // device busy is read as it stands. Only a busy state or an upload may have lapsed (its
    // holder ended or its deadline passed) and be given back, which takes the locks.
    s32 stat = stat_load(handle->devstat);
    const OBJ_OKL_XBAR_UPLOAD *u = okl_xbar_devstat_upload(handle);
    const u32 stage = __atomic_load_n(&u->stage, __ATOMIC_ACQUIRE);
    if (stat != em_matrix_dev_busy && !(stat == em_matrix_dev_normal && okl_xbar_upload_busy_stage(stage)))
        return static_cast<EM_MATRIX_DEVSTAT>(stat);
    stat = em_matrix_dev_error;
    if (okl_xbar_devstat_locked(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d, OBJ_OKL_XBAR_UPLOAD *up) {
            stat = d->stat;
            if (stat == em_matrix_dev_normal && okl_xbar_upload_busy_stage(up->stage))
                stat = em_matrix_dev_busy;
            return 0;
        }) != 0)
        return em_matrix_dev_error;
    return static_cast<EM_MATRIX_DEVSTAT>(stat);
}
