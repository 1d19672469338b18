// The device state shared by all processes: a POSIX shared-memory object, read and
// written under an exclusive flock of its descriptor.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <mutex>

#include "okl_intra_matrix_dll.h"
#include "okl_xbar_devstat.h"
#include "okl_root.h"

namespace {
// The state, then at kTicketOffset the ticket counter of the hardware lock's waiting line.
constexpr off_t kObjectSize = 64;
constexpr size_t kTicketOffset = 16;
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
        h->devstat->stat = em_matrix_dev_init;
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
}  // namespace

int okl_xbar_set_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT stat)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> guard(devstat_mutex());
        if (okl_xbar_lock_file(handle->shm_fd, 0) != 0)
            return -1;
        handle->devstat->stat = stat;
        handle->devstat->last_set_prog = getpid();
        if (okl_xbar_unlock_file(handle->shm_fd) != 0)
            return -1;
    }
    syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return 0;
}

int okl_xbar_swap_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT expected, EM_MATRIX_DEVSTAT stat)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> guard(devstat_mutex());
        if (okl_xbar_lock_file(handle->shm_fd, 0) != 0)
            return -1;
        const bool match = handle->devstat->stat == static_cast<s32>(expected);
        if (match) {
            handle->devstat->stat = stat;
            handle->devstat->last_set_prog = getpid();
        }
        if (okl_xbar_unlock_file(handle->shm_fd) != 0)
            return -1;
        if (!match)
            return 1;
    }
    syslog(LOG_NOTICE, "func=[%s]SET DEVICE STAT AS %d\n", __func__, static_cast<int>(stat));
    return 0;
}

EM_MATRIX_DEVSTAT okl_xbar_get_devstat(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->devstat == nullptr)
        return em_matrix_dev_error;
    std::lock_guard<std::mutex> guard(devstat_mutex());
    if (okl_xbar_lock_file(handle->shm_fd, 0) != 0)
        return em_matrix_dev_error;
    const EM_MATRIX_DEVSTAT stat = static_cast<EM_MATRIX_DEVSTAT>(handle->devstat->stat);
    if (okl_xbar_unlock_file(handle->shm_fd) != 0)
        return em_matrix_dev_error;
    return stat;
}
