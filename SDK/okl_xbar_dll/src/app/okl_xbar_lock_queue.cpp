// The waiting line in front of the hardware lock's file locks.
#include "okl_xbar_lock_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>

#include <atomic>

#include "okl_xbar_devstat.h"

namespace okl_xbar {

namespace {

// Byte 0 is the ticket desk: drawing a ticket and taking its byte happen under it, so a
// successor never finds its predecessor's byte not yet taken. Ticket t is byte 1 + t % kSeats.
constexpr off_t kDesk = 0;
constexpr off_t kFirstSeat = 1;
constexpr u32 kSeats = 1u << 16;  // far more than processes that can wait at once

std::atomic<bool> g_unavailable{false};

int range_lock(int fd, short type, off_t at, bool wait)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

off_t seat_of(u32 ticket) { return kFirstSeat + static_cast<off_t>(ticket % kSeats); }

}  // namespace

long lock_queue_enter(OBJ_OKL_XBAR_HANDLE *h)
{
    u32 *counter = okl_xbar_devstat_ticket(h);
    if (counter == nullptr || g_unavailable.load())
        return -1;
    const int fd = h->shm_fd;
    if (range_lock(fd, F_WRLCK, kDesk, true) != 0) {
        if (errno == EINVAL) {
            g_unavailable = true;
            syslog(LOG_WARNING, "func=[%s]no open-description locks: hardware lock without waiting line", __func__);
        }
        return -1;
    }
    const u32 ticket = __atomic_fetch_add(counter, 1u, __ATOMIC_SEQ_CST);
    const bool seated = range_lock(fd, F_WRLCK, seat_of(ticket), false) == 0;
    range_lock(fd, F_UNLCK, kDesk, false);
    if (!seated)
        return -1;
    // The predecessor's byte comes free when it has released the hardware lock (or died).
    if (range_lock(fd, F_WRLCK, seat_of(ticket - 1), true) == 0)
        range_lock(fd, F_UNLCK, seat_of(ticket - 1), false);
    return static_cast<long>(ticket);
}

void lock_queue_leave(OBJ_OKL_XBAR_HANDLE *h, long ticket)
{
    if (ticket < 0 || h->shm_fd < 0)
        return;
    range_lock(h->shm_fd, F_UNLCK, seat_of(static_cast<u32>(ticket)), false);
}

}  // namespace okl_xbar
