// Functions the handlers share: the session's library handle, the system-parameter
// announcement, the environment monitor's status file and the pacing pauses.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_root.h"

namespace {

// Gives handlers null-tolerant access to the session's device data, announces parameter changes to
// the library and reads the monitor status file. That file is a row of digit characters addressed
// by position, and each query opens and reads it afresh, so no status is cached here. The pacing
// switch is the one piece of state kept, and it applies to the whole process.
constexpr char kMonitorStatus[] = "/tmp/tmp_emonitor_status.cfg";
constexpr size_t kMonitorStatusMax = 32;

std::atomic<bool> g_pacing{true};

// Up to 32 bytes of the monitor status file; -1 when it cannot be read.
int read_monitor_status(const char *func, char *buf)
{
    const std::string path = okl_root_path(kMonitorStatus);
    oklq7::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "func=[%s]open %s", func, strerror(errno));
        return -1;
    }
    ssize_t n;
    do {
        n = read(fd.get(), buf, kMonitorStatusMax);
    } while (n < 0 && errno == EINTR);
    // An empty file counts as a failure too. The bytes get no terminator, so callers must stay
    // below the returned count.
    if (n <= 0) {
        syslog(LOG_ERR, "func=[%s]read err%s%d", func, n < 0 ? strerror(errno) : "", static_cast<int>(n));
        return -1;
    }
    return static_cast<int>(n);
}

}  // namespace

OBJ_OKL_XBAR_HANDLE *okl_cmdset_dll(OBJ_Q7_MSG *s)
{
    return s != nullptr && s->app_dev_info != nullptr ? s->app_dev_info->dllhandle : nullptr;
}

int okl_cmdset_ports(OBJ_Q7_MSG *s) { return s != nullptr && s->app_dev_info != nullptr ? s->app_dev_info->devtype : 0; }

void okl_cmdset_send_sys_irq(OBJ_OKL_XBAR_HANDLE *handle, u32 code)
{
    if (handle == nullptr)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    // The code takes the upper 16 bits and the process id is merged in below: code 0x0105
    // contributes 0x01050000.
    sig.src_parameter = (code << 16) | OKL_XBAR_ISIG_PID16(getpid());
    okl_xbar_set_inner_signal_flag(handle, &sig);
}

int okl_cmdset_get_pemonitor_status(int index)
{
    char buf[kMonitorStatusMax];
    const int n = read_monitor_status(__func__, buf);
    // With four bytes "0110" read, index 1 gives 1 and index 4 gives -1.
    if (n < 0 || index < 0 || index >= n)
        return -1;
    if (buf[index] == '0')
        return 0;
    if (buf[index] == '1')
        return 1;
    return -1;
}

void okl_cmdset_get_pemonitor_status_psu(int *hw_version, int *ps1, int *ps2)
{
    if (hw_version == nullptr || ps1 == nullptr || ps2 == nullptr)
        return;
    *hw_version = 0;
    *ps1 = -1;
    *ps2 = -1;
    char buf[kMonitorStatusMax];
    const int n = read_monitor_status(__func__, buf);
    if (n < 0)
        return;
    // Each digit has its own length check, so a short file keeps the remaining defaults: six bytes
    // set ps1 and ps2 but leave hw_version at 0.
    if (n > em_monitor_status_id_hw_version)
        *hw_version = buf[em_monitor_status_id_hw_version] - '0';
    if (n > em_monitor_status_id_ps1)
        *ps1 = buf[em_monitor_status_id_ps1] - '0';
    if (n > em_monitor_status_id_ps2)
        *ps2 = buf[em_monitor_status_id_ps2] - '0';
}

void okl_cmdset_pace_sleep(u32 ms)
{
    // Relaxed order is enough, since the flag guards no other data.
    if (g_pacing.load(std::memory_order_relaxed) && ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void okl_cmdset_set_pacing(int enable) { g_pacing.store(enable != 0); }
