// Inner signals of applications: events sent to the core, and the receipt of the events
// the core forwards.
#include <errno.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "okl_intra_matrix_dll.h"
#include "okl_xbar_isig_text.h"
#include "okl_xbar_pidfile.h"
#include "okl_xbar_util.h"
#include "okl_wait.h"

namespace {
constexpr int kSendAttempts = 4;
constexpr useconds_t kQueueFullWait = 500 * 1000;
constexpr int kReceiveTries = 10;

// One event to the core with that pid; the errno of the last failed attempt, 0 when sent.
int send_to_core(OBJ_OKL_XBAR_HANDLE *handle, pid_t core, const std::string &text)
{
    OBJ_OKL_XBAR_MQ_MSG msg;
    const std::string dest = okl_xbar::signal_socket_path(OKL_XBAR_CORE_NAME, core);
    okl_xbar_isig_msg(msg, dest, text);
    for (int count = 0; count < kSendAttempts; ++count) {
        if (okl_xbar_mq_sendto(handle->mq_handle->mqdes, &msg) >= 0)
            return 0;
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]mq_sendto(count %d) %s:%s", __func__, count, dest.c_str(), strerror(e));
        // Only EAGAIN, a full receive queue, can clear by waiting, so other errors return at once.
        // The last attempt returns without a wait: four attempts sleep at most three times, 1.5
        // seconds in all.
        if (e != EAGAIN || count + 1 == kSendAttempts)
            return e;
        okl_wait_us(kQueueFullWait);
    }
    return EAGAIN;
}

// The core's pid as the pid file names it now, following a file that a restarted core
// created in place of the one this process opened.
pid_t current_core(OBJ_OKL_XBAR_HANDLE *handle)
{
    // The core's own handle keeps the descriptor it has; only application handles look for a
    // replaced file.
    if (!handle->core_flag)
        okl_xbar_pidfile_follow(handle->pidfd);
    return okl_xbar_pidfile_core_pid(handle->pidfd);
}
}  // namespace

// Sends one event to the core, with a second try if the core has been replaced. -2 reports a null
// argument; 0 says only that the arguments were usable, since a missing core or a failed send
// still returns 0 and shows up in syslog alone.
int okl_xbar_set_inner_signal_flag(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info)
{
    if (handle == nullptr || sig_info == nullptr)
        return -2;
    // The descriptor already open is read first; the file is followed only when that gives no pid.
    pid_t core = okl_xbar_pidfile_core_pid(handle->pidfd);
    if (core <= 0)
        core = current_core(handle);
    if (core <= 0 || handle->mq_handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]can not find server", __func__);
        return 0;
    }
    // Only src_parameter and sig_bit_map come from the caller. The thread is the calling one and
    // the source is em_matrix_sig_app, whatever sig_info holds in those fields.
    const std::string text = okl_xbar_isig_format(handle->name, handle->pid, okl_xbar::thread_id(),
                                                  em_matrix_sig_app, sig_info->src_parameter, sig_info->sig_bit_map);
    const int e = send_to_core(handle, core, text);
    // No socket at the path: the core that wrote the line has gone; a new one may be up.
    if (e != 0 && e != EAGAIN) {
        // If pid 900 was read and its socket is gone, a fresh look that finds 950 gets the same
        // text once more. If it still finds 900, a repeat would fail the same way and is left out.
        // EAGAIN does not come here, because that socket exists and is merely full.
        const pid_t now = current_core(handle);
        if (now > 0 && now != core)
            send_to_core(handle, now, text);
    }
    return 0;
}

void okl_xbar_dlltoServer_innersignal(OBJ_OKL_XBAR_HANDLE *handle, u32 innersignal_type, u32 innersignal_param)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.thread_id = 0;
    sig.src_parameter = innersignal_param;
    sig.sig_bit_map = innersignal_type;
    okl_xbar_set_inner_signal_flag(handle, &sig);
}

// Takes one forwarded event from this session's socket. The core sends the datagram before it
// raises OKL_XBAR_SIG_1, so a process reacting to that signal finds it queued. Returns -5 when
// nothing arrived or the text is malformed; sig_info is filled only on 0.
int okl_xbar_get_inner_signal_information(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info)
{
    if (handle == nullptr || sig_info == nullptr || handle->mq_handle == nullptr)
        return -2;
    OBJ_OKL_XBAR_MQ_MSG msg;
    std::memset(&msg, 0, sizeof(msg));
    int r = -1;
    // The receive does not block and there is no pause between tries, so an empty queue uses up
    // all ten at once. An empty datagram gives 0, counts as a try and is skipped.
    for (int i = 0; i < kReceiveTries && r < 1; ++i)
        r = okl_xbar_mq_recvfrom(handle->mq_handle->mqdes, &msg);
    if (r < 1) {
        syslog(LOG_ERR, "func=[%s]app mq_recvfrom :%s ", __func__, strerror(errno));
        return -5;
    }
    if (!okl_xbar_isig_parse(msg.date, r, sig_info)) {
        syslog(LOG_ERR, "func=[%s]message format ERROR", __func__);
        return -5;
    }
    return 0;
}

namespace {
// The null check sits here because the call below returns nothing: 0 means the event was handed
// on, not that it was delivered.
int send_event(OBJ_OKL_XBAR_HANDLE *handle, u32 bits, u32 param)
{
    if (handle == nullptr)
        return -2;
    okl_xbar_dlltoServer_innersignal(handle, bits, param);
    return 0;
}
}  // namespace

int okl_xbar_set_inner_signal_reboot_opt(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_IRQ_REBOOT_OPT opt)
{
    return send_event(handle, OKL_XBAR_ISIG_REBOOT, static_cast<u32>(opt));
}

int okl_xbar_set_inner_signal_lock_fp_opt(OBJ_OKL_XBAR_HANDLE *handle)
{
    // Checked before send_event does so, because packing the parameter already reads handle->pid.
    if (handle == nullptr)
        return -2;
    return send_event(handle, OKL_XBAR_ISIG_SYS_PARAM,
                      OKL_XBAR_ISIG_PACK(0, em_okl_sys_param_lock_fp, handle->pid));
}

int okl_xbar_set_inner_signal_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 alarm_type, u32 param_id)
{
    if (handle == nullptr)
        return -2;
    // Alarm type, id and the sender's pid share one u32, so the receiver gets all three in the
    // single parameter field of the message.
    const u32 param = OKL_XBAR_ISIG_PACK(alarm_type, param_id, handle->pid);
    syslog(LOG_DEBUG, "func=[%s]alarm type=%d, s_id =%d ,irq_parameter=0x%X;", __func__, static_cast<int>(alarm_type),
           static_cast<int>(param_id), param);
    return send_event(handle, OKL_XBAR_ISIG_ALARM, param);
}

int okl_xbar_set_inner_signal_fan_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 fan_id)
{
    return okl_xbar_set_inner_signal_alarm_opt(handle, OKL_XBAR_ISIG_ALARM_FAN, fan_id);
}

int okl_xbar_set_inner_signal_temp_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return okl_xbar_set_inner_signal_alarm_opt(handle, OKL_XBAR_ISIG_ALARM_TEMP, slot_id);
}

int okl_xbar_set_inner_signal_power_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return okl_xbar_set_inner_signal_alarm_opt(handle, OKL_XBAR_ISIG_ALARM_POWER, slot_id);
}

int okl_xbar_pipe_param_sendall_sig(OBJ_OKL_XBAR_HANDLE *handle, int pipe)
{
    // Pipes count from 1 to devtype: with devtype 8, 1 to 8 pass and 0 and 9 give -2. The test
    // against 1 comes first so that a negative pipe never reaches the cast, where -1 would become
    // 4294967295.
    if (handle == nullptr || pipe < 1 || static_cast<u32>(pipe) > handle->devtype)
        return -2;
    return send_event(handle, OKL_XBAR_ISIG_PORT_PARAM, static_cast<u32>(pipe));
}

// The flag is inverted, 1 for disabled, and is a plain store without nesting: one enable undoes
// any number of disables.
void okl_xbar_pipe_param_disable_sig(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle != nullptr)
        handle->inner_sig_disable_map = 1;
}

void okl_xbar_pipe_param_enable_sig(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle != nullptr)
        handle->inner_sig_disable_map = 0;
}
