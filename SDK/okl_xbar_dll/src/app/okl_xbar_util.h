// Small helpers of the library's units: the process's short name and thread id, the paths
// of inner-signal sockets and the library's private part of a session.
#ifndef OKL_XBAR_UTIL_H
#define OKL_XBAR_UTIL_H

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>

#include "okl_xbar_dll.h"

namespace okl_xbar {

// The short program name ("null" when the process has none).
std::string program_short_name();
// Kernel thread id of the calling thread.
u32 thread_id();
// Mapped path of the inner-signal socket of program pname with pid.
std::string signal_socket_path(const std::string &pname, long pid);

// The library's private part of a session, reached through handle->priv.
struct Session {
    OBJ_OKL_XBAR_HANDLE handle{};
    std::string name;
    // Thread that holds the hardware lock (0: none); only that thread changes lock_depth.
    std::atomic<pid_t> lock_owner{0};
    // The holder's ticket in the waiting line of the hardware lock (none: it took the lock
    // without the line).
    std::optional<u32> lock_ticket;
};

inline Session *session_of(OBJ_OKL_XBAR_HANDLE *h) { return static_cast<Session *>(h->priv); }

}  // namespace okl_xbar

#endif
