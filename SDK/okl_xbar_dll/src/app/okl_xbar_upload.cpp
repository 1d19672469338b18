// The upload in progress: one for the whole device, from the acceptance of an upload
// command until what it started has ended. It lives in the device-state object, so every
// server's sessions, the installers and the main application see the same hold, and each
// change is one step under the object's lock: of two uploads at once only one gets it.
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "okl_intra_matrix_dll.h"
#include "okl_xbar_devstat.h"

namespace {

// Every process maps the same bytes, whatever its width of long: u64 fields at offsets that
// are 8-aligned on their own (i386 aligns a u64 member to 4 only).
static_assert(sizeof(pid_t) == 4, "pid_t in the upload record must be 32-bit");
// These checks turn a moved field into a build error, instead of letting two processes read
// different things from the same bytes.
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, stage) == 0 && sizeof(OBJ_OKL_XBAR_UPLOAD::stage) == 4, "stage");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, pid) == 4, "pid");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, session) == 8, "session");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, reboot_wait) == 12, "reboot_wait");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, start) == 16 && sizeof(OBJ_OKL_XBAR_UPLOAD::start) == 8, "start");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, deadline_ms) == 24, "deadline_ms");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, watcher_pid) == 32, "watcher_pid");
static_assert(offsetof(OBJ_OKL_XBAR_UPLOAD, watcher_start) == 40, "watcher_start");
static_assert(sizeof(OBJ_OKL_XBAR_UPLOAD) == 48, "upload record");

// A starter's failure waits this long at most for the watcher to tell the clients.
constexpr u64 kFailedLapseMs = 60000;

const char *stage_name(u32 stage)
{
    switch (stage) {
    case em_okl_xbar_upload_transfer:
        return "transfer";
    case em_okl_xbar_upload_starting:
        return "installer start";
    case em_okl_xbar_upload_install:
        return "install";
    case em_okl_xbar_upload_apply:
        return "apply";
    case em_okl_xbar_upload_failed:
        return "failed start";
    default:
        return "none";
    }
}

// The stage word is read without the lock (okl_xbar_get_devstat): the fields that go with
// a stage are written before it.
void set_stage(OBJ_OKL_XBAR_UPLOAD *u, u32 stage) { __atomic_store_n(&u->stage, stage, __ATOMIC_RELEASE); }

// The process start time is kept beside the pid, so that a later process given the same pid is not
// taken for the holder. Must run under the object's lock.
void hold(OBJ_OKL_XBAR_UPLOAD *u, u32 stage, pid_t pid, u32 session, u64 deadline_ms)
{
    u->pid = pid;
    u->session = session;
    u->start = okl_xbar_proc_start(pid);
    u->deadline_ms = deadline_ms;
    set_stage(u, stage);
}

// Leaves watcher_pid, watcher_start and reboot_wait alone: the watcher stays registered for the
// next upload, and a reboot put off meanwhile can still be taken.
void free_hold(OBJ_OKL_XBAR_UPLOAD *u)
{
    set_stage(u, em_okl_xbar_upload_free);
    u->pid = 0;
    u->session = 0;
    u->start = 0;
    u->deadline_ms = 0;
}

// 0 stands for no time limit, both as the argument and as the stored deadline. At clock 5000, a
// timeout of 60000 gives 65000, and the hold is late from 65001 on.
u64 deadline(u32 timeout_ms) { return timeout_ms == 0 ? 0 : okl_xbar_now_ms() + timeout_ms; }

// Pid and session must both match, since another process may use the same session number. A
// handover stores the installer's pid and session 0, so the uploading session stops being the
// owner.
bool own(const OBJ_OKL_XBAR_UPLOAD *u, u32 session)
{
    return u->stage != em_okl_xbar_upload_free && u->pid == getpid() && u->session == session;
}

bool watcher_alive(const OBJ_OKL_XBAR_UPLOAD *u)
{
    return u->watcher_pid > 0 && okl_xbar_proc_alive(u->watcher_pid, u->watcher_start);
}

// Adapter for steps that need only the upload record; okl_xbar_upload_claim goes without it
// because it also tests the device state.
int locked(OBJ_OKL_XBAR_HANDLE *h, const char *func, const std::function<int(OBJ_OKL_XBAR_UPLOAD *)> &fn)
{
    return okl_xbar_devstat_locked(h, func, [&](OBJ_OKL_XBAR_DEVSTAT *, OBJ_OKL_XBAR_UPLOAD *u) { return fn(u); });
}

}  // namespace

// The apply and failed stages still occupy the record, and so block a new claim, but do not count
// as busy here.
bool okl_xbar_upload_busy_stage(u32 stage)
{
    return stage == em_okl_xbar_upload_transfer || stage == em_okl_xbar_upload_starting ||
           stage == em_okl_xbar_upload_install;
}

// Frees a hold that nobody will end any more and returns true only then; why is written only in
// that case. It changes the record without locking, so the caller must already hold the object's
// lock.
bool okl_xbar_upload_lapse(OBJ_OKL_XBAR_UPLOAD *u, std::string *why)
{
    if (u == nullptr || u->stage == em_okl_xbar_upload_free)
        return false;
    const bool holder = okl_xbar_proc_alive(u->pid, u->start);
    const bool late = u->deadline_ms != 0 && okl_xbar_now_ms() > u->deadline_ms;
    const char *cause = nullptr;
    switch (u->stage) {
    case em_okl_xbar_upload_transfer:
    case em_okl_xbar_upload_starting:
    case em_okl_xbar_upload_apply:
        cause = !holder ? "left by an ended process" : late ? "timed out" : nullptr;
        break;
    // No deadline applies to this stage: an install may last as long as the installer or the
    // watcher lives.
    case em_okl_xbar_upload_install:
        // The watcher tells the clients how an installer ended before the upload is over.
        cause = !holder && !watcher_alive(u) ? "installer ended, no watcher" : nullptr;
        break;
    // The holder's death does not matter here; the failure stays until its deadline passes or no
    // watcher is left to report it.
    case em_okl_xbar_upload_failed:
        cause = late ? "failure not taken in time" : !watcher_alive(u) ? "failed, no watcher" : nullptr;
        break;
    default:
        // An unrecognised stage value is freed too, otherwise it would block claims for good.
        cause = "unknown stage";
        break;
    }
    if (cause == nullptr)
        return false;
    if (why != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "upload of pid %d (%s) %s: given back", static_cast<int>(u->pid),
                      stage_name(u->stage), cause);
        *why = text;
    }
    // Must follow the message, which still reads the pid and stage that this wipes.
    free_hold(u);
    return true;
}

// Returns 1 when the device is not in its normal state or the record is taken. Test and hold are
// one locked step, so no other claim can slip in between.
int okl_xbar_upload_claim(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms)
{
    const int rc = okl_xbar_devstat_locked(handle, __func__, [&](OBJ_OKL_XBAR_DEVSTAT *d, OBJ_OKL_XBAR_UPLOAD *u) {
        if (d->stat != em_matrix_dev_normal || u->stage != em_okl_xbar_upload_free)
            return 1;
        hold(u, em_okl_xbar_upload_transfer, getpid(), session, deadline(timeout_ms));
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]upload of session %u taken: device busy", __func__, session);
    return rc;
}

// The new limit counts from now and is not added to the old one; a timeout of 0 removes it. Works
// only while the transfer stage lasts.
int okl_xbar_upload_renew(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms)
{
    return locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (!own(u, session) || u->stage != em_okl_xbar_upload_transfer)
            return 1;
        u->deadline_ms = deadline(timeout_ms);
        return 0;
    });
}

// Transfer and install are refused because they need a new holder record, which claim, handover
// and adopt write. Failed is final here: a session in it can only release.
int okl_xbar_upload_stage(OBJ_OKL_XBAR_HANDLE *handle, u32 session, EM_OKL_XBAR_UPLOAD_STAGE stage)
{
    if (stage != em_okl_xbar_upload_starting && stage != em_okl_xbar_upload_apply &&
        stage != em_okl_xbar_upload_failed)
        return 1;
    const int rc = locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (!own(u, session) || u->stage == em_okl_xbar_upload_failed)
            return 1;
        // Starting and apply run without a time limit and lapse only when the holding process
        // ends.
        u->deadline_ms = stage == em_okl_xbar_upload_failed ? deadline(kFailedLapseMs) : 0;
        set_stage(u, stage);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_INFO, "func=[%s]upload of session %u: %s", __func__, session, stage_name(stage));
    return rc;
}

// With transfer_only set, an upload that has moved past the transfer is left alone and 1 is
// returned.
int okl_xbar_upload_release(OBJ_OKL_XBAR_HANDLE *handle, u32 session, int transfer_only)
{
    const int rc = locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (!own(u, session) || (transfer_only && u->stage != em_okl_xbar_upload_transfer))
            return 1;
        free_hold(u);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]upload of session %u over", __func__, session);
    return rc;
}

// Called by the process that holds the starting stage. From here on the hold lives and dies with
// the tool's pid, not the caller's.
int okl_xbar_upload_handover(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool)
{
    const int rc = locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (tool <= 0 || u->stage != em_okl_xbar_upload_starting || u->pid != getpid())
            return 1;
        hold(u, em_okl_xbar_upload_install, tool, 0, 0);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]upload handed to installer pid %d", __func__, static_cast<int>(tool));
    return rc;
}

// Covers a failure both before the handover, when the caller still holds the record, and after it,
// when the tool does. The hold goes back to the caller's pid, so okl_xbar_upload_end must then be
// given that pid and not the tool's.
int okl_xbar_upload_start_failed(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool)
{
    return locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        const bool handed = tool > 0 && u->stage == em_okl_xbar_upload_install && u->pid == tool;
        const bool starting = u->stage == em_okl_xbar_upload_starting && u->pid == getpid();
        if (!handed && !starting)
            return 1;
        hold(u, em_okl_xbar_upload_failed, getpid(), 0, deadline(kFailedLapseMs));
        return 0;
    });
}

// For the installer itself: a hold already handed to it is kept, and a free record is taken. While
// its starter is still in the starting stage it gets 1.
int okl_xbar_upload_adopt(OBJ_OKL_XBAR_HANDLE *handle)
{
    return locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (u->stage == em_okl_xbar_upload_install && u->pid == getpid())
            return 0;
        if (u->stage != em_okl_xbar_upload_free)
            return 1;
        hold(u, em_okl_xbar_upload_install, getpid(), 0, 0);
        return 0;
    });
}

// Only the low 16 bits of the pid are compared: an installer with pid 70000 is matched by 4464
// (70000 - 65536).
int okl_xbar_upload_end(OBJ_OKL_XBAR_HANDLE *handle, u32 pid16)
{
    pid_t ended = 0;
    const int rc = locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if ((u->stage != em_okl_xbar_upload_install && u->stage != em_okl_xbar_upload_failed) ||
            (static_cast<u32>(u->pid) & 0xFFFFu) != (pid16 & 0xFFFFu))
            return 1;
        // Saved for the log line, because free_hold sets the pid to 0.
        ended = u->pid;
        free_hold(u);
        return 0;
    });
    if (rc == 0)
        syslog(LOG_NOTICE, "func=[%s]upload of installer pid %d over", __func__, static_cast<int>(ended));
    return rc;
}

// Switching on replaces any earlier watcher; switching off works only for the process that is
// registered, and others get 1.
int okl_xbar_upload_watch(OBJ_OKL_XBAR_HANDLE *handle, int on)
{
    return locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (on) {
            u->watcher_pid = getpid();
            u->watcher_start = okl_xbar_proc_start(getpid());
        } else if (u->watcher_pid == getpid()) {
            u->watcher_pid = 0;
            u->watcher_start = 0;
        } else {
            return 1;
        }
        return 0;
    });
}

// Returns the stage, or -1 when the locked read fails; out is then filled with zeros rather than
// left as it was.
int okl_xbar_upload_get(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_UPLOAD *out)
{
    OBJ_OKL_XBAR_UPLOAD copy{};
    const int rc = locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        copy = *u;
        return 0;
    });
    if (out != nullptr)
        *out = copy;
    return rc == 0 ? static_cast<int>(copy.stage) : -1;
}

// Returns 1 when the reboot has been noted and must wait for the upload, 0 when it may go ahead.
// Options other than reset and factory are never put off.
int okl_xbar_upload_hold_reboot(OBJ_OKL_XBAR_HANDLE *handle, u32 opt)
{
    if (opt != em_irq_reboot_reset && opt != em_irq_reboot_factory)
        return 0;
    return locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
        if (u->stage == em_okl_xbar_upload_free)
            return 0;
        // Of several requests the one with the highest value is kept, so a later lower one cannot
        // replace it.
        if (opt > u->reboot_wait)
            u->reboot_wait = opt;
        return 1;
    });
}

// Reading and clearing are one locked step, so a reboot put off is handed out once. A failed lock
// reads as no reboot waiting.
int okl_xbar_upload_take_reboot(OBJ_OKL_XBAR_HANDLE *handle)
{
    u32 opt = 0;
    if (locked(handle, __func__, [&](OBJ_OKL_XBAR_UPLOAD *u) {
            opt = u->reboot_wait;
            u->reboot_wait = 0;
            return 0;
        }) != 0)
        return 0;
    return static_cast<int>(opt);
}
