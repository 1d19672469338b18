// One locked exchange with the card of a slot: the hardware lock, the card-UART route to
// the slot and, on request, the flush of stale UART bytes and the close of every route.
#ifndef OKL_XBAR_CARD_TXN_H
#define OKL_XBAR_CARD_TXN_H

#include "okl_xbar_dll.h"
#include "okl_xbar_hwlock.h"

namespace okl_xbar::cardtxn {

enum Flags : unsigned {
    kPlain = 0,
    // Drop bytes still waiting on the card UART before the route opens.
    kFlushUart = 1u,
    // Close every UART route before the lock goes (otherwise the route stays in place).
    kCloseRoutes = 2u,
};

class CardExchange {
public:
    // Takes the lock (blocking) and routes the card UART to slot. func names the caller in
    // the route failure's log line.
    CardExchange(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const char *func, unsigned flags = kPlain);
    ~CardExchange() { end(); }
    CardExchange(const CardExchange &) = delete;
    CardExchange &operator=(const CardExchange &) = delete;

    // 0 ready; -5 the lock was not taken; -1 the route failed (lock already released).
    int status() const { return status_; }
    // Closes the routes when asked and releases the lock; later calls do nothing.
    void end()
    {
        route_.close();
        lock_.release();
    }

private:
    HwLock lock_;
    UartRoute route_;  // after the lock: closed before the lock is released
    int status_ = 0;
};

}  // namespace okl_xbar::cardtxn

#endif
