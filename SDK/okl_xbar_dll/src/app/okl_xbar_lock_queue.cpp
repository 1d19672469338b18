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
// The seats go round evenly through the counter's wrap from 0xFFFFFFFF to 0: ticket 0's
// predecessor 0xFFFFFFFF has the seat just before ticket 0's.
static_assert((kSeats & (kSeats - 1)) == 0, "seat count must divide 2^32");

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

// The ticket drawn just before, in the counter's own wrap-around.
u32 predecessor(u32 ticket) { return static_cast<u32>(ticket - 1u); }

}  // namespace

LockTicket lock_queue_enter(OBJ_OKL_XBAR_HANDLE *h)
{
    u32 *counter = okl_xbar_devstat_ticket(h);
    if (counter == nullptr || g_unavailable.load())
        return std::nullopt;
    const int fd = h->shm_fd;
    if (range_lock(fd, F_WRLCK, kDesk, true) != 0) {
        if (errno == EINVAL) {
            g_unavailable = true;
            syslog(LOG_WARNING, "func=[%s]no open-description locks: hardware lock without waiting line", __func__);
        }
        return std::nullopt;
    }
    const u32 ticket = __atomic_fetch_add(counter, 1u, __ATOMIC_SEQ_CST);
    const bool seated = range_lock(fd, F_WRLCK, seat_of(ticket), false) == 0;
    range_lock(fd, F_UNLCK, kDesk, false);
    if (!seated)
        return std::nullopt;
    // The predecessor's byte comes free when it has released the hardware lock (or died).
    const off_t before = seat_of(predecessor(ticket));
    if (range_lock(fd, F_WRLCK, before, true) == 0)
        range_lock(fd, F_UNLCK, before, false);
    return ticket;
}

void lock_queue_leave(OBJ_OKL_XBAR_HANDLE *h, LockTicket ticket)
{
    if (!ticket || h->shm_fd < 0)
        return;
    range_lock(h->shm_fd, F_UNLCK, seat_of(*ticket), false);
}

}  // namespace okl_xbar
