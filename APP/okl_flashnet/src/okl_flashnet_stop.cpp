/* Stopping the matrix programs, and finding processes by their command name in /proc.
 * Names are compared whole: "okl_panel" never stops "okl_panel_test". */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_basetool.h"
#include "okl_flashnet.h"
#include "okl_root.h"

namespace {

/* The command name of a process (/proc/<pid>/comm, 15 characters at most); "" when gone. */
std::string comm_of(const char *pid)
{
    const std::string path = std::string("/proc/") + pid + "/comm";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return "";
    std::string s(buf, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

bool all_digits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

/* The stop script's complaints are not ours to show: its standard error goes nowhere. */
void run_quiet(const char *const argv[])
{
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        dup2(null, STDERR_FILENO);
    okl_btool_run_argv(argv);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0)
        close(null);
}

}  // namespace

int okl_flashnet_kill_by_name(const char *name)
{
    if (!name || !*name)
        return 0;
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    const pid_t self = getpid();
    int count = 0;
    while (const struct dirent *e = readdir(d)) {
        if (!all_digits(e->d_name))
            continue;
        const pid_t pid = static_cast<pid_t>(atol(e->d_name));
        if (pid == self || comm_of(e->d_name) != name)
            continue;
        if (kill(pid, SIGKILL) == 0)
            ++count;
    }
    closedir(d);
    return count;
}

void okl_flashnet_stop_system(void)
{
    const std::string script = okl_root_path(OKL_FLASHNET_STOP_SCRIPT);
    const char *const argv[] = {"sh", script.c_str(), nullptr};
    run_quiet(argv);
    /* webserver_deamo: the web-server watchdog script's name as the kernel cuts it. */
    for (const char *name : {"okl_hwsrv", "webserver_deamo", "thttpd", "okl_panel", "okl_sentry"}) {
        const int n = okl_flashnet_kill_by_name(name);
        syslog(LOG_DEBUG, "func=[%s]killed %d %s", __func__, n, name);
    }
}
