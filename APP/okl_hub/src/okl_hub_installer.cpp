// The watch of a running installer (see the header). The tool's events carry only the low
// 16 bits of its pid: its whole pid is the holder of its single-instance lock, and its start
// time tells it from a later process given the same pid. A tool seen gone may still have
// its end on the way through the hardware server: a probe event sent after that moment
// travels the same road behind it, so the tool counts as failed only once the probe is
// back and no end came before it.
#include "okl_hub_installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "okl_MatrixManager.h"
#include "okl_pid_file.h"
#include "okl_proc.h"
#include "okl_root.h"
#include "okl_xbar_interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kToolName[] = "okl_ferry";
constexpr char kToolPidFile[] = "/var/run/okl_ferry.pid";
// A probe that does not come back (the bus lost it) is sent again every tick; after this
// long the tool's end is taken as lost with it.
constexpr auto kEventsLimit = std::chrono::seconds(8);

bool low16_is(pid_t pid, u32 pid16) { return (static_cast<u32>(pid) & 0xFFFFu) == (pid16 & 0xFFFFu); }

// The holder of the tool's single-instance lock, when the low bits match.
pid_t lock_holder(u32 pid16)
{
    const int fd = open(okl_root_path(kToolPidFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    pid_t holder = 0;
    const int held = okl_pidf_get_lock(fd, &holder);
    close(fd);
    return held == 1 && holder > 0 && low16_is(holder, pid16) ? holder : 0;
}

// A running process of the tool's name with those low bits (a tool without its lock).
pid_t scan_proc(u32 pid16)
{
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || !low16_is(static_cast<pid_t>(pid), pid16))
            continue;
        OKL_PROC_STAT st;
        if (okl_proc_stat(static_cast<pid_t>(pid), &st) && st.name == kToolName && okl_proc_running_state(st.state)) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    closedir(d);
    return found;
}

struct Watch {
    bool running = false;
    u32 pid16 = 0;
    pid_t pid = 0;  // 0: not found, taken as gone
    u64 start = 0;
    bool gone = false;
    Clock::time_point gone_at;
};

Watch m_watch;
// The tool whose end was handled last: its starter's announcement can come behind its end.
struct Ended {
    u32 pid16 = 0;
    u64 start = 0;  // 0: not known
    bool any = false;
} m_ended;

void remember_end()
{
    m_ended.pid16 = m_watch.pid16;
    m_ended.start = m_watch.pid != 0 ? m_watch.start : 0;
    m_ended.any = true;
}

bool alive(const Watch &w)
{
    OKL_PROC_STAT st;
    return w.pid > 0 && okl_proc_stat(w.pid, &st) && okl_proc_running_state(st.state) && st.start == w.start;
}

u32 own_pid16() { return static_cast<u32>(okl_xbar_irq_get_ownpid()) & 0xFFFFu; }

void send_probe()
{
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    if (h == nullptr)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    sig.src_parameter = OKL_XBAR_ISIG_PACK(OKL_HUB_INSTALLER_PROBE, em_okl_sys_param_upload_process, own_pid16());
    okl_xbar_set_inner_signal_flag(h, &sig);
}

// The tool's upload ends as one whose tool reported a failure; a card update it left open
// ends with it.
void fail(const char *why)
{
    syslog(LOG_WARNING, "func=[%s]installer pid %d ended without reporting its end (%s): upload failed",
           "okl_hub_installer", static_cast<int>(m_watch.pid != 0 ? m_watch.pid : m_watch.pid16), why);
    remember_end();
    m_watch = Watch{};
    const u32 slot = okl_xbar_irq_open_update();
    if (slot != 0 && matrixObj.pmatrixDllHandle != nullptr)
        okl_xbar_iap_end_abandoned(matrixObj.pmatrixDllHandle, slot);
    okl_xbar_upload_failed();
}

}  // namespace

int okl_hub_installer_started(u32 pid16)
{
    Watch w;
    w.running = true;
    w.pid16 = pid16 & 0xFFFFu;
    pid_t pid = lock_holder(w.pid16);
    if (pid == 0)
        pid = scan_proc(w.pid16);
    OKL_PROC_STAT st;
    const bool running = pid != 0 && okl_proc_stat(pid, &st) && okl_proc_running_state(st.state);
    // Already watched (the tool's own announcement after its starter's): nothing changes.
    if (running && m_watch.running && !m_watch.gone && m_watch.pid == pid && m_watch.start == st.start)
        return 1;
    // A process of the same low bits that started later is a new tool.
    if (m_ended.any && m_ended.pid16 == w.pid16 && (!running || (m_ended.start != 0 && m_ended.start == st.start))) {
        syslog(LOG_INFO, "func=[%s]installer %u (low pid bits) already ended: late start ignored", __func__,
               w.pid16);
        return 0;
    }
    if (running) {
        w.pid = pid;
        w.start = st.start;
        syslog(LOG_INFO, "func=[%s]installer pid %d holds the device busy", __func__, static_cast<int>(pid));
    } else {
        syslog(LOG_WARNING, "func=[%s]installer %u (low pid bits) not running", __func__, w.pid16);
    }
    m_watch = w;
    return 1;
}

void okl_hub_installer_ended(void)
{
    if (!m_watch.running)
        return;
    syslog(LOG_INFO, "func=[%s]installer pid %d reported its end", __func__,
           static_cast<int>(m_watch.pid != 0 ? m_watch.pid : m_watch.pid16));
    remember_end();
    m_watch = Watch{};
}

void okl_hub_installer_check(void)
{
    if (!m_watch.running)
        return;
    if (!m_watch.gone) {
        if (alive(m_watch))
            return;
        m_watch.gone = true;
        m_watch.gone_at = Clock::now();
        syslog(LOG_NOTICE, "func=[%s]installer pid %d gone: waiting for its last events", __func__,
               static_cast<int>(m_watch.pid != 0 ? m_watch.pid : m_watch.pid16));
    } else if (Clock::now() - m_watch.gone_at >= kEventsLimit) {
        fail("its events did not come through");
        return;
    }
    send_probe();
}

void okl_hub_installer_probe_back(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    if (okl_hub_installer_is_probe(ev) && m_watch.running && m_watch.gone)
        fail("gone");
}

int okl_hub_installer_is_probe(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    if (ev == nullptr || !(ev->sig_bit_map & OKL_XBAR_ISIG_SYS_PARAM))
        return 0;
    const u32 p = ev->src_parameter;
    const bool probe = OKL_XBAR_ISIG_HI8(p) == OKL_HUB_INSTALLER_PROBE &&
                       OKL_XBAR_ISIG_MID8(p) == em_okl_sys_param_upload_process && (p & 0xFFFFu) == own_pid16();
    return probe ? 1 : 0;
}
