// Stopping outside processes by their command name.
#include "okl_cmdset_proc.h"

#include <dirent.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

namespace oklq7 {

int kill_by_name(const std::string &name)
{
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return 0;
    const pid_t self = getpid();
    int n = 0;
    while (const dirent *e = readdir(d)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= 1 || pid == self)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/comm");
        std::string comm;
        // Exact: a name that only contains this one is another program.
        if (!std::getline(in, comm) || comm != name)
            continue;
        if (kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            ++n;
    }
    closedir(d);
    syslog(LOG_INFO, "func=[%s]%s: %d stopped", __func__, name.c_str(), n);
    return n;
}

}  // namespace oklq7
