// Outside tools and the reboot flag.
#include "okl_menu_tools.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "okl_basetool.h"
#include "okl_root.h"

namespace {

// Enough for any first line the tools print; more is read and dropped by the runner.
constexpr int kOutputMax = 512;
const char kRebootFlag[] = "/tmp/okl_q7_reboot.flag";

}  // namespace

int myokl_btool_system(const char *const argv[], char *buf, int len)
{
    if (argv == nullptr || argv[0] == nullptr || buf == nullptr || len < 2)
        return -1;
    char out[kOutputMax];
    const int n = okl_btool_run_argv_back(argv, out, sizeof(out), nullptr);
    if (n <= 0) {
        syslog(LOG_DEBUG, "func=[%s]%s printed nothing", __func__, argv[0]);
        return -1;
    }
    // Like a line read: up to and including the first newline, at most len - 1 characters.
    int i = 0;
    while (i < n && i < len - 1) {
        buf[i] = out[i];
        if (out[i++] == '\n')
            break;
    }
    buf[i] = '\0';
    return 0;
}

int my_version_okl_btool_system(const char *const argv[], char *buf, int len)
{
    return myokl_btool_system(argv, buf, len);
}

void okl_menu_run_tool(const char *const argv[])
{
    const int rc = okl_btool_run_argv(argv);
    if (rc != 0)
        syslog(LOG_DEBUG, "func=[%s]%s ended with %d", __func__, argv != nullptr && argv[0] ? argv[0] : "?", rc);
}

int okl_menu_write_reboot_flag(int option)
{
    const std::string path = okl_root_path(kRebootFlag);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_DEBUG, "func=[%s]open %s: %s", __func__, path.c_str(), strerror(errno));
        return -1;
    }
    const char text[2] = {static_cast<char>('0' + option % 10), '\n'};
    const bool ok = write(fd, text, sizeof(text)) == static_cast<ssize_t>(sizeof(text));
    close(fd);
    return ok ? 0 : -1;
}
