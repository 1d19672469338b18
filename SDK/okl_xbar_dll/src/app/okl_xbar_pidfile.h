// The library pid file /var/run/okl_xbar_dll.pid (internal): created by the core with its
// line, opened by applications; its whole-file record lock is the device lock.
#ifndef OKL_XBAR_PIDFILE_H
#define OKL_XBAR_PIDFILE_H

#include <sys/types.h>

#include <string>

// Creates the pid file for the core (replacing one left by a core that is gone) and
// writes "<name>,<pid>,ffff this is core", the device lock taken first. The descriptor, or -1.
int okl_xbar_pidfile_create_core(const std::string &name, pid_t pid);
// Opens the core's pid file read-write in append mode at its end; -1 (logged) when it
// does not exist, -2 when the seek fails.
int okl_xbar_pidfile_open_app();
// The core's pid named in the file read through fd, or -1.
pid_t okl_xbar_pidfile_core_pid(int fd);
// When the file at the path is no longer the one fd is open on (it was removed and a new
// core created another), points fd at the file at the path instead. True when it did.
bool okl_xbar_pidfile_follow(int fd);
void okl_xbar_pidfile_remove();

#endif
