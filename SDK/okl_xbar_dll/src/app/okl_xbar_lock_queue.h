// The waiting line in front of the hardware lock's file locks (internal).
//
// flock wakes its waiters without order: a process that releases and takes the lock again
// at once wins against the process that waited, transaction after transaction. So every
// blocking take first joins a line: it draws a ticket from a counter in the device-state
// object and waits until the holder of the ticket before it has released the hardware
// lock. Tickets are record locks (one byte each) on the object's descriptor, owned by the
// open description of each session: the kernel drops them when a process dies, so a dead
// process never blocks the line. The file locks keep excluding on their own; the line only
// decides who asks for them next.
#ifndef OKL_XBAR_LOCK_QUEUE_H
#define OKL_XBAR_LOCK_QUEUE_H

#include <optional>

#include "okl_xbar_dll.h"

namespace okl_xbar {

// A ticket is the counter's u32 as drawn: the counter runs through 2^31 and wraps at 2^32,
// and each value is a valid ticket, so "no ticket" is kept apart from the number.
using LockTicket = std::optional<u32>;

// Joins the line and returns when this session is at its head; the ticket it holds (none
// when the line is not available: no device-state object, a kernel without open-description
// locks).
LockTicket lock_queue_enter(OBJ_OKL_XBAR_HANDLE *h);
// Leaves the line after the file locks were released: the next ticket goes ahead.
void lock_queue_leave(OBJ_OKL_XBAR_HANDLE *h, LockTicket ticket);

}  // namespace okl_xbar

#endif
