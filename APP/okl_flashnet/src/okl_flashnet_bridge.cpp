/* okl_flasher runs for okl_flashnet: the bridge in the background (exactly one at a time,
 * killed and reaped before the next starts) and the short power runs, waited for. Each
 * is started directly with its arguments. */
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "okl_basetool.h"
#include "okl_flashnet.h"
#include "okl_root.h"

namespace {

pid_t m_bridge_pid = -1;

std::string flasher_path() { return okl_root_path(OKL_FLASHNET_FLASHER); }

}  // namespace

void okl_flashnet_kill_bridges(void)
{
    okl_flashnet_kill_by_name(OKL_FLASHNET_FLASHER_NAME);
    if (m_bridge_pid > 0) {
        kill(m_bridge_pid, SIGKILL);
        while (waitpid(m_bridge_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_bridge_pid = -1;
    }
    /* Any other child that ended meanwhile. */
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

int okl_flashnet_start_bridge(const OKL_STRUCT_ISP_PARAM *param)
{
    const std::string path = flasher_path();
    const std::string baud = std::to_string(param->speed), data = std::to_string(param->databits),
                      parity = std::to_string(param->parity), stop = std::to_string(param->stopbits),
                      wait = std::to_string(param->wait), slot = std::to_string(param->slot);
    const char *const argv[] = {path.c_str(), "--baud", baud.c_str(),  "--data",     data.c_str(),
                                "--parity",   parity.c_str(), "--stop", stop.c_str(), "--wait",
                                wait.c_str(), slot.c_str(),   nullptr};
    m_bridge_pid = okl_btool_run_argv_bg(argv);
    syslog(LOG_DEBUG, "func=[%s]bridge slot %s, %s baud: pid %d", __func__, slot.c_str(), baud.c_str(),
           static_cast<int>(m_bridge_pid));
    return m_bridge_pid > 0 ? 0 : -1;
}

int okl_flashnet_power(int on, int slot)
{
    const std::string path = flasher_path();
    const std::string which = slot == 0 ? "*" : std::to_string(slot);
    const char *const argv[] = {path.c_str(), "--power", on ? "on" : "off", which.c_str(), nullptr};
    return okl_btool_run_argv(argv);
}
