// The device-state object of a session (internal).
#ifndef OKL_XBAR_DEVSTAT_H
#define OKL_XBAR_DEVSTAT_H

#include <functional>
#include <string>

#include "okl_xbar_dll.h"

// Per-root name of the shared-memory object.
std::string okl_xbar_devstat_name();
// Opens (creating) and maps the object; the core sizes it and sets the state to init.
int okl_xbar_devstat_attach(OBJ_OKL_XBAR_HANDLE *h, bool core);
// Unmaps and closes; remove also unlinks the object (the core at its close).
void okl_xbar_devstat_detach(OBJ_OKL_XBAR_HANDLE *h, bool remove);

// The ticket counter of the hardware lock's waiting line, in the mapped object (null
// without one).
u32 *okl_xbar_devstat_ticket(OBJ_OKL_XBAR_HANDLE *h);

// Runs fn(state, upload) with the object locked against threads and processes, after
// lapsed holds (a busy state or an upload whose holder has ended or whose deadline has
// passed) were given back. fn's result, or -1 when the object cannot be locked or unlocked.
int okl_xbar_devstat_locked(OBJ_OKL_XBAR_HANDLE *h, const char *func,
                            const std::function<int(OBJ_OKL_XBAR_DEVSTAT *, OBJ_OKL_XBAR_UPLOAD *)> &fn);

// The upload record in the mapped object (null without one). Its stage word may be read
// without the lock.
OBJ_OKL_XBAR_UPLOAD *okl_xbar_devstat_upload(OBJ_OKL_XBAR_HANDLE *h);

// Of the upload unit, under the object's lock: whether the upload's stage makes the device
// busy; gives a lapsed upload back (why tells the log why; false when it holds on).
bool okl_xbar_upload_busy_stage(u32 stage);
bool okl_xbar_upload_lapse(OBJ_OKL_XBAR_UPLOAD *u, std::string *why);

// Of this unit: a process's start time, 0 when it is not there; whether a process that
// had start time start is still running (a zombie has ended, a pid with another start time
// was given to another process; start 0 accepts any).
u64 okl_xbar_proc_start(pid_t pid);
bool okl_xbar_proc_alive(pid_t pid, u64 start);
u64 okl_xbar_now_ms();

#endif
