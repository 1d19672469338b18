// Scoped holds of the hardware lock and of a card-UART route (internal). Declare the route
// after the lock: it is then closed before the lock is released, on every path.
#ifndef OKL_XBAR_HWLOCK_H
#define OKL_XBAR_HWLOCK_H

#include "okl_exfunction.h"
#include "okl_xbar_dll.h"

namespace okl_xbar {

class HwLock {
public:
    explicit HwLock(OBJ_OKL_XBAR_HANDLE *h) : h_(h), held_(h != nullptr && okl_xbar_lock(h, 0) == 0) {}
    ~HwLock() { release(); }
    HwLock(const HwLock &) = delete;
    HwLock &operator=(const HwLock &) = delete;
    explicit operator bool() const { return held_; }
    void release()
    {
        if (held_)
            okl_xbar_unlock(h_);
        held_ = false;
    }

private:
    OBJ_OKL_XBAR_HANDLE *h_;
    bool held_;
};

// Closes every card-UART route when it goes out of scope (or at close()).
class UartRoute {
public:
    explicit UartRoute(int sppfd) : sppfd_(sppfd) {}
    ~UartRoute() { close(); }
    UartRoute(const UartRoute &) = delete;
    UartRoute &operator=(const UartRoute &) = delete;
    // Routes the card UART to one slot (1..24): true when the route was set.
    bool open_slot(u32 slot)
    {
        open_ = true;
        return slot >= 1 && okl_exf_board_uartpipe_open(sppfd_, static_cast<int>(slot) - 1) == 0;
    }
    // A route some other call opened; closed here all the same.
    void adopt() { open_ = true; }
    void close()
    {
        if (open_)
            okl_exf_board_uartpipe_all_close(sppfd_);
        open_ = false;
    }

private:
    int sppfd_;
    bool open_ = false;
};

}  // namespace okl_xbar

#endif
