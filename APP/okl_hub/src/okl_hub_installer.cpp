// The watch of a running installer (see the header). The tool's events carry only the low
// 16 bits of its pid: its whole pid comes from the upload handed to it or from the holder
// of its single-instance lock, and its start time tells it from a later process given the
// same pid. A tool seen gone may still have its end on the way through the hardware server:
// a probe event sent after that moment travels the same road behind it, so the tool counts
// as failed only once such a probe is back and no end came before it.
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
// long the tool's end is taken as lost with it, unless the end or a probe is seen waiting
// in okl_hub's own event queue (handled one a tick, a backlog holds them for seconds).
constexpr auto kEventsLimit = std::chrono::seconds(8);
// Probe sequence numbers are 7 bits: one counts when sent no more than half the range
// before or after the first probe of the watched tool's end.
constexpr u32 kSeqMask = 0x7Fu;
constexpr u32 kSeqHalf = 0x40u;

u32 low16(pid_t pid) { return static_cast<u32>(pid) & 0xFFFFu; }

struct Tool {
    pid_t pid = 0;  // 0: not found, taken as gone
    u64 start = 0;  // 0: not known
    u32 pid16 = 0;
};

bool same(const Tool &a, const Tool &b) { return a.pid != 0 && a.pid == b.pid && a.start == b.start; }

struct Watch {
    bool running = false;
    Tool tool;
    bool from_hold = false;  // the upload handed to it names it
    bool gone = false;
    Clock::time_point gone_at;
    u32 first_probe = 0;  // sequence of the first probe sent after the tool was seen gone
    bool waits_logged = false;
};

Watch m_watch;
// The tool whose end was handled last: its starter's announcement can come behind its end.
Tool m_ended;
u32 m_next_probe = 0;

bool alive(const Tool &t)
{
    OKL_PROC_STAT st;
    return t.pid > 0 && okl_proc_stat(t.pid, &st) && okl_proc_running_state(st.state) &&
           (t.start == 0 || st.start == t.start);
}

// The installer the upload names, when it has been handed one.
bool hold_tool(const OBJ_OKL_XBAR_UPLOAD *hold, Tool *t)
{
    if (hold == nullptr || hold->stage != em_okl_xbar_upload_install || hold->pid <= 0)
        return false;
    t->pid = hold->pid;
    t->start = hold->start;
    t->pid16 = low16(hold->pid);
    return true;
}

bool hold_names(const OBJ_OKL_XBAR_UPLOAD *hold, const Tool &t)
{
    Tool h;
    return hold_tool(hold, &h) && h.pid == t.pid && (h.start == 0 || t.start == 0 || h.start == t.start);
}

// The holder of the tool's single-instance lock, when the low bits match.
pid_t lock_holder(u32 pid16)
{
    const int fd = open(okl_root_path(kToolPidFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    pid_t holder = 0;
    const int held = okl_pidf_get_lock(fd, &holder);
    close(fd);
    return held == 1 && holder > 0 && low16(holder) == pid16 ? holder : 0;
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
        if (pid <= 0 || *end != '\0' || low16(static_cast<pid_t>(pid)) != pid16)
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

int who(const Tool &t) { return static_cast<int>(t.pid != 0 ? t.pid : static_cast<pid_t>(t.pid16)); }

void watch(const Tool &t, bool from_hold)
{
    m_watch = Watch{};
    m_watch.running = true;
    m_watch.tool = t;
    m_watch.from_hold = from_hold;
    syslog(LOG_INFO, "func=[%s]installer pid %d holds the device busy", "okl_hub_installer", who(t));
}

void end_watch()
{
    m_ended = m_watch.tool;
    m_watch = Watch{};
}

u32 own_pid16() { return low16(okl_xbar_irq_get_ownpid()); }

void send_probe()
{
    const u32 seq = m_next_probe;
    m_next_probe = (m_next_probe + 1) & kSeqMask;
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    if (h == nullptr)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    sig.src_parameter = OKL_XBAR_ISIG_PACK(OKL_HUB_INSTALLER_PROBE | seq, em_okl_sys_param_upload_process, own_pid16());
    okl_xbar_set_inner_signal_flag(h, &sig);
}

// Whether the watched tool's end, or a probe sent since it was seen gone, waits in the
// event queue.
bool end_queued()
{
    const u32 tool16 = m_watch.tool.pid16;
    const u32 first = m_watch.first_probe;
    return okl_xbar_irq_queued([&](const OKL_XBAR_OBJ_SIGNAL_FLAG &ev) {
        if (!(ev.sig_bit_map & OKL_XBAR_ISIG_SYS_PARAM) ||
            OKL_XBAR_ISIG_MID8(ev.src_parameter) != em_okl_sys_param_upload_process)
            return false;
        const u32 v = OKL_XBAR_ISIG_HI8(ev.src_parameter);
        if (okl_hub_installer_is_probe(&ev))
            return ((OKL_HUB_INSTALLER_PROBE_SEQ(v) - first) & kSeqMask) < kSeqHalf;
        return (ev.src_parameter & 0xFFFFu) == tool16 && (v == 0 || v == 3 || v == 4 || v == 5);
    });
}

// A tool an upload was handed to whose upload another report has already ended (the
// starter's failure): its watch ends without a word to the clients. True when it did.
bool ended_elsewhere(const OBJ_OKL_XBAR_UPLOAD *hold)
{
    if (!m_watch.from_hold || hold_names(hold, m_watch.tool))
        return false;
    syslog(LOG_INFO, "func=[%s]installer pid %d gone, its upload already over", "okl_hub_installer",
           who(m_watch.tool));
    end_watch();
    return true;
}

// The tool's upload ends as one whose tool reported a failure; a card update it left open
// ends with it.
void fail(const char *why, const OBJ_OKL_XBAR_UPLOAD *hold)
{
    if (ended_elsewhere(hold))
        return;
    const Tool t = m_watch.tool;
    syslog(LOG_WARNING, "func=[%s]installer pid %d ended without reporting its end (%s): upload failed",
           "okl_hub_installer", who(t), why);
    end_watch();
    const u32 slot = okl_xbar_irq_open_update();
    if (slot != 0 && matrixObj.pmatrixDllHandle != nullptr)
        okl_xbar_iap_end_abandoned(matrixObj.pmatrixDllHandle, slot);
    okl_xbar_upload_failed(t.pid16);
}

}  // namespace

int okl_hub_installer_started(u32 pid16, const OBJ_OKL_XBAR_UPLOAD *hold)
{
    pid16 &= 0xFFFFu;
    Tool t;
    t.pid16 = pid16;
    // The tool an upload was handed to: named whole by the upload, watched also when it
    // has already gone (it ended before anyone saw it run).
    Tool handed;
    const bool from_hold = hold_tool(hold, &handed) && handed.pid16 == pid16;
    if (from_hold) {
        t = handed;
    } else {
        t.pid = lock_holder(pid16);
        if (t.pid == 0)
            t.pid = scan_proc(pid16);
        OKL_PROC_STAT st;
        if (t.pid == 0 || !okl_proc_stat(t.pid, &st) || !okl_proc_running_state(st.state)) {
            syslog(LOG_INFO, "func=[%s]installer %u (low pid bits) not running: start ignored", __func__, pid16);
            return 0;
        }
        t.start = st.start;
    }
    if (m_watch.running && same(m_watch.tool, t))
        return 1;
    if (same(m_ended, t)) {
        syslog(LOG_INFO, "func=[%s]installer pid %d already ended: late start ignored", __func__, who(t));
        return 0;
    }
    if (m_watch.running && alive(m_watch.tool)) {
        syslog(LOG_WARNING, "func=[%s]installer pid %d announced while pid %d runs: not watched", __func__, who(t),
               who(m_watch.tool));
        return 0;
    }
    watch(t, from_hold);
    return 1;
}

int okl_hub_installer_ended(u32 pid16)
{
    pid16 &= 0xFFFFu;
    if (!m_watch.running)
        return 1;
    if (m_watch.tool.pid16 == pid16) {
        syslog(LOG_INFO, "func=[%s]installer pid %d reported its end", __func__, who(m_watch.tool));
        end_watch();
        return 1;
    }
    if (alive(m_watch.tool)) {
        syslog(LOG_WARNING, "func=[%s]end report of %u (low pid bits) while installer pid %d runs: ignored", __func__,
               pid16, who(m_watch.tool));
        return 0;
    }
    return 1;
}

void okl_hub_installer_check(const OBJ_OKL_XBAR_UPLOAD *hold)
{
    // The upload's installer is watched even when neither it nor its starter was heard.
    Tool handed;
    if (hold_tool(hold, &handed) && !(m_watch.running && same(m_watch.tool, handed)) && !same(m_ended, handed) &&
        !(m_watch.running && alive(m_watch.tool)))
        watch(handed, true);
    if (!m_watch.running)
        return;
    if (!m_watch.gone) {
        if (alive(m_watch.tool) || ended_elsewhere(hold))
            return;
        m_watch.gone = true;
        m_watch.gone_at = Clock::now();
        m_watch.first_probe = m_next_probe;
        syslog(LOG_NOTICE, "func=[%s]installer pid %d gone: waiting for its last events", __func__, who(m_watch.tool));
    } else if (Clock::now() - m_watch.gone_at >= kEventsLimit) {
        if (!end_queued()) {
            fail("its events did not come through", hold);
            return;
        }
        if (!m_watch.waits_logged)
            syslog(LOG_NOTICE, "func=[%s]installer pid %d: its end waits in the event queue", __func__,
                   who(m_watch.tool));
        m_watch.waits_logged = true;
    }
    send_probe();
}

void okl_hub_installer_probe_back(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, const OBJ_OKL_XBAR_UPLOAD *hold)
{
    if (!okl_hub_installer_is_probe(ev) || !m_watch.running || !m_watch.gone)
        return;
    // A probe sent before the tool was seen gone (one left from an earlier tool) may have
    // overtaken nothing.
    const u32 seq = OKL_HUB_INSTALLER_PROBE_SEQ(OKL_XBAR_ISIG_HI8(ev->src_parameter));
    if (((seq - m_watch.first_probe) & kSeqMask) >= kSeqHalf)
        return;
    fail("gone", hold);
}

int okl_hub_installer_is_probe(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    if (ev == nullptr || !(ev->sig_bit_map & OKL_XBAR_ISIG_SYS_PARAM))
        return 0;
    const u32 p = ev->src_parameter;
    const bool probe = (OKL_XBAR_ISIG_HI8(p) & OKL_HUB_INSTALLER_PROBE) != 0 &&
                       OKL_XBAR_ISIG_MID8(p) == em_okl_sys_param_upload_process && (p & 0xFFFFu) == own_pid16();
    return probe ? 1 : 0;
}

int okl_hub_installer_running(void) { return m_watch.running ? 1 : 0; }

void okl_hub_installer_reset(void)
{
    m_watch = Watch{};
    m_ended = Tool{};
    m_next_probe = 0;
}

void okl_hub_installer_backdate(unsigned ms) { m_watch.gone_at -= std::chrono::milliseconds(ms); }
