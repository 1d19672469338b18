// Inner-signal intake: the handler writes one byte to a self-pipe; the event thread
// fetches one event per byte and queues it; firmware-update and reboot events are
// handled on that thread at once.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "okl_MatrixManager.h"
#include "okl_baselist.h"
#include "okl_hub_installer.h"
#include "okl_hub_text.h"
#include "okl_nlv_daemons.h"
#include "okl_nlv_dbtable.h"
#include "okl_prtl_okla2q7.h"
#include "okl_segment_card.h"
#include "okl_segment_port.h"
#include "okl_segment_switch.h"
#include "okl_xbar_interrupt.h"

namespace {
// Carries events from a signal handler to the main thread. The handler only writes a byte to a
// pipe; the event thread answers each byte by fetching one event under m_intake_mutex, records
// update and reboot state in atomics, and queues the rest. The main thread takes the events out
// with okl_xbar_irq_loop_process, which dispatches them. okl_xbar_irq_open has to run before the
// queue is used, and okl_xbar_irq_close clears the handle, which turns later wake-ups into no-ops.
// The last functions send or store lines for the control servers.
std::atomic<OBJ_OKL_XBAR_HANDLE *> m_irq_dllhandle{nullptr};
// Set from the start to the end of a card update; meanwhile ordinary events are dropped instead of
// queued.
std::atomic<u8> m_irq_flag{0};
// The slot (or board) of the card update that set m_irq_flag.
std::atomic<u32> m_irq_slot{0};
std::atomic<u8> m_upload_flag{0};
std::atomic<u8> m_reboot_flag{0};
// Written before m_reboot_flag is set, so whoever finds the flag set also finds a valid type.
std::atomic<int> m_reboot_type{em_irq_reboot_none};
pid_t m_own_pid = 0;
// Index 0 is read by the event thread and index 1 written by the signal handler; -1 means there is
// no pipe.
int m_irq_wakeup_fd[2] = {-1, -1};
std::unique_ptr<OKL_LIST_OBJ> g_matrix_inter_list;
// Held while an event is fetched and queued and while the intake closes, so that the
// queue never goes away under the event thread.
std::mutex m_intake_mutex;

void *okl_xbar_irq_thread(void *)
{
    // Stop requests and child ends are the main thread's.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigemptyset(&set);
    sigaddset(&set, OKL_XBAR_SIG_1);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const int fd = m_irq_wakeup_fd[0];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, -1);
        if (rc < 0) {
            if (errno != EINTR)
                syslog(LOG_WARNING, "func=[%s]poll error\n", __func__);
            continue;
        }
        char byte;
        ssize_t n;
        // Empties the pipe, one event per byte, until the non-blocking read fails with EAGAIN. A
        // blocking read end would hold the thread here instead of returning it to poll.
        while ((n = read(fd, &byte, 1)) == 1)
            okl_xbar_irq_process(0);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            syslog(LOG_ERR, "func=[%s]read from %d error: (%d)%s", __func__, fd, errno, strerror(errno));
            return nullptr;
        }
    }
}

// The library installs the handler without SA_RESTART; calls interrupted by an event are
// restarted instead of failing.
void restart_calls_on_event_signal()
{
    struct sigaction sa {};
    // The flags are changed only when the installed handler is this one, so another owner's
    // handler is left alone.
    if (sigaction(OKL_XBAR_SIG_1, nullptr, &sa) == 0 && sa.sa_handler == okl_xbar_irq_callback) {
        sa.sa_flags |= SA_RESTART;
        sigaction(OKL_XBAR_SIG_1, &sa, nullptr);
    }
}
}  // namespace

pid_t okl_xbar_irq_get_ownpid(void) { return m_own_pid; }

void okl_xbar_irq_callback(int)
{
    // The handler can run between a failed call and the interrupted code's look at errno, so the
    // value is put back at the end.
    const int saved = errno;
    const char b = 1;
    if (m_irq_wakeup_fd[1] >= 0 && write(m_irq_wakeup_fd[1], &b, 1) < 0) {
    }
    errno = saved;
}

void okl_xbar_irq_open(OBJ_OKL_XBAR_HANDLE *handle)
{
    m_irq_flag = 0;
    m_upload_flag = 0;
    m_own_pid = getpid();
    syslog(LOG_DEBUG, "func=[%s]OWN_PID = %d; \n", __func__, m_own_pid);
    {
        std::lock_guard<std::mutex> lk(m_intake_mutex);
        g_matrix_inter_list = okl_blist_create();
    }
    // Without a handle only the queue exists: events can still be appended by
    // okl_xbar_irq_enqueue, but none arrive from the library.
    if (handle == nullptr)
        return;
    if (pipe2(m_irq_wakeup_fd, O_NONBLOCK | O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe open err:%d,%s", __func__, errno, strerror(errno));
        m_irq_wakeup_fd[0] = m_irq_wakeup_fd[1] = -1;
    }
    // Published before registration, because okl_xbar_irq_process returns without fetching while
    // the handle is null.
    m_irq_dllhandle = handle;
    okl_xbar_register_inner_signal(handle, OKL_HUB_ISIG_MASK, okl_xbar_irq_callback);
    // Has to follow the registration, as it amends the handler just installed.
    restart_calls_on_event_signal();
    okl_prtl_okla80_2_q7_init();
    if (m_irq_wakeup_fd[0] < 0)
        return;
    pthread_t th;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The thread is never joined; closing relies on the mutex and the null handle instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&th, &attr, okl_xbar_irq_thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        syslog(LOG_ERR, "func=[%s]pthread_create: (%d)%s", __func__, rc, strerror(rc));
}

void okl_xbar_irq_close(void)
{
    OBJ_OKL_XBAR_HANDLE *handle = m_irq_dllhandle.load();
    if (handle == nullptr) {
        std::lock_guard<std::mutex> lk(m_intake_mutex);
        okl_blist_destory(g_matrix_inter_list);
        return;
    }
    m_irq_flag = 0;
    const int rc = okl_xbar_unregister_inner_signal(handle, OKL_HUB_ISIG_MASK);
    syslog(LOG_DEBUG, "func=[%s]unregister inner, return=%d", __func__, rc);
    std::lock_guard<std::mutex> lk(m_intake_mutex);
    m_irq_dllhandle = nullptr;
    // The destroy call is an argument of the log call, so removing this log line would also leave
    // the Lua state alive.
    syslog(LOG_DEBUG, "func=[%s]destroy LUA broadcast, return = %d;", __func__, okl_prtl_okla80_2_q7_destroy());
    okl_blist_destory(g_matrix_inter_list);
}

void okl_xbar_irq_process(int)
{
    std::lock_guard<std::mutex> lk(m_intake_mutex);
    OBJ_OKL_XBAR_HANDLE *handle = m_irq_dllhandle.load();
    if (handle == nullptr)
        return;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, OKL_XBAR_SIG_1);
    // Keeps the event signal from interrupting the library fetch on this thread; the old mask is
    // restored at the end of the function.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    syslog(LOG_DEBUG, "func=[%s]Start IRQ CallBack", __func__);
    OKL_XBAR_OBJ_SIGNAL_FLAG ev{};
    if (okl_xbar_get_inner_signal_information(handle, &ev) != 0) {
        syslog(LOG_DEBUG, "func=[%s]irq.information ERROR! \n", __func__);
    } else {
        syslog(LOG_DEBUG, "func=[%s]Get_irq = src_%d, parameter_%d, bitmap_0x%X; \n", __func__, ev.src,
               static_cast<int>(ev.src_parameter), ev.sig_bit_map);
        // Runs before the queue test on purpose: a start event sets m_irq_flag and is then not
        // queued itself, while an end event clears it and is.
        if (ev.sig_bit_map & OKL_XBAR_ISIG_IAP)
            okl_xbar_irq_iap(&ev);
        if (ev.sig_bit_map & OKL_XBAR_ISIG_REBOOT) {
            // Kept during a card update too: the request waits for the update's end, it is
            // not lost.
            if (ev.src_parameter == em_irq_reboot_reset || ev.src_parameter == em_irq_reboot_factory) {
                // While a request is pending only a higher type replaces it: reset (1) followed by
                // factory (2) gives 2, and so does the reverse order.
                if (m_reboot_flag.load() == 0 || static_cast<int>(ev.src_parameter) > m_reboot_type.load())
                    m_reboot_type.store(static_cast<int>(ev.src_parameter));
                m_reboot_flag.store(1);
            }
        } else if (m_irq_flag == 0 || okl_hub_installer_is_probe(&ev)) {
            // The installer watch's probe is queued during a card update too: a tool killed
            // in one never ends it, and only the probe's return lets the watch end it.
            const int count = okl_blist_add_tailer(g_matrix_inter_list.get(), &ev);
            syslog(LOG_DEBUG, "func=[%s]list_add_tailer, return = %d;", __func__, count);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int okl_xbar_irq_take_reboot_request(void)
{
    // The exchange reads and clears in one step, so a request is handed out once.
    if (m_reboot_flag.exchange(0) == 0)
        return 0;
    return m_reboot_type.load();
}

int okl_xbar_irq_get_busy(void)
{
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    // An upload counts as busy whatever the device reports; with no handle and no upload the
    // answer is 0.
    if (m_upload_flag != 0)
        return 1;
    return h != nullptr && okl_xbar_get_devstat(h) != em_matrix_dev_normal ? 1 : 0;
}

void okl_xbar_irq_set_upload_flag(int on) { m_upload_flag = on ? 1 : 0; }

u32 okl_xbar_irq_open_update(void) { return m_irq_flag != 0 ? m_irq_slot.load() : 0; }

int okl_xbar_irq_pending(void)
{
    std::lock_guard<std::mutex> lk(m_intake_mutex);
    return okl_blist_count(g_matrix_inter_list.get());
}

int okl_xbar_irq_enqueue(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    std::lock_guard<std::mutex> lk(m_intake_mutex);
    return okl_blist_add_tailer(g_matrix_inter_list.get(), ev);
}

int okl_xbar_irq_queued(const std::function<bool(const OKL_XBAR_OBJ_SIGNAL_FLAG &)> &match)
{
    std::lock_guard<std::mutex> lk(m_intake_mutex);
    OKL_LIST_OBJ *list = g_matrix_inter_list.get();
    if (list == nullptr)
        return 0;
    // match runs with both locks held. It must not call okl_xbar_irq_enqueue or
    // okl_xbar_irq_pending, which would lock the non-recursive m_intake_mutex again and hang.
    std::lock_guard<std::recursive_mutex> lk2(list->opt_wr_mutex);
    for (const OKL_XBAR_OBJ_SIGNAL_FLAG &ev : list->events)
        if (match(ev))
            return 1;
    return 0;
}

u32 okl_xbar_irq_loop_process(void)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG ev{};
    {
        std::lock_guard<std::mutex> lk(m_intake_mutex);
        // The lock covers only the removal. Dispatching after its release lets handlers append
        // events and the event thread go on.
        if (!okl_blist_get_header(g_matrix_inter_list.get(), &ev))
            return 0;
    }
    syslog(LOG_DEBUG, "func=[%s]Process_irq = src_%d, parameter_%d, bitmap_0x%X; ", __func__, ev.src,
           static_cast<int>(ev.src_parameter), ev.sig_bit_map);
    okl_xbar_irq_dispatch(&ev);
    return ev.sig_bit_map;
}

void okl_xbar_irq_iap(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    // The low 15 bits are the slot and bit 0x8000 marks a start: 0x8003 starts an update of slot 3
    // and 0x0003 ends it.
    const u32 slot = ev->src_parameter & 0x7FFFu;
    if (ev->src_parameter & 0x8000u) {
        // Stored before the flag, so okl_xbar_irq_open_update does not see the flag with an older
        // slot.
        m_irq_slot = slot;
        m_irq_flag = 1;
        if (okl_mng_slot_ok(slot) && matrixObj.card_iap_flag) {
            matrixObj.card_iap_flag[slot - 1] = 1;
            syslog(LOG_DEBUG, "func=[%s]Slot[%u] IAP flag = 1;\n", __func__, slot);
        }
    } else {
        m_irq_flag = 0;
        syslog(LOG_DEBUG, "func=[%s]Slot[%u] IAP flag = 0;\n", __func__, slot);
    }
}

void okl_xbar_irq_cfg_card_reset(u32 slot)
{
    // The segment update here and the port resets below run as arguments of the log calls;
    // dropping the logging would drop the work.
    syslog(LOG_DEBUG, "func=[%s]Refresh segment_card_%u return = %d;", __func__, slot,
           okl_segment_card_update(slot, nullptr));
    for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p)
        syslog(LOG_DEBUG, "func=[%s]Refresh segment_port_%u return = %d;", __func__, p,
               okl_segment_port_reset(p, nullptr));
}

void okl_xbar_irq_cfg_reset(u32 slot)
{
    okl_xbar_irq_cfg_card_reset(slot);
    syslog(LOG_DEBUG, "func=[%s]Refresh segment_routing return = %d;", __func__, okl_segment_routing_reset());
}

void okl_hub_send(pid_t pid, u32 thread_id, const std::string &text)
{
    okl_nlv_daemons_send_msg2son(pid, text.c_str(), static_cast<int>(text.size()), &thread_id);
}

// Falls back to getpid while okl_xbar_irq_open has not yet recorded the pid.
void okl_hub_send_own(const std::string &text) { okl_hub_send(m_own_pid ? m_own_pid : getpid(), 0, text); }

void okl_hub_defer(pid_t pid, u32 thread_id, const std::string &text)
{
    const int rc = okl_nlvdb_echocmd_set_normal(static_cast<u32>(pid), thread_id, text.c_str(),
                                                static_cast<int>(text.size()));
    // A line that cannot be stored is only logged; the caller is not told.
    if (rc != 0)
        syslog(LOG_WARNING, "func=[%s]line not queued (%d)", __func__, rc);
}
