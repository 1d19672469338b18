// The library pid file.
//
// The core also holds a flock on the file for its whole life. flock and record locks do
// not interact, so this neither touches the device lock nor shows in it; it tells a core
// that is alive from a pid file left behind by one that crashed.
#include "okl_xbar_pidfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "okl_intra_matrix_dll.h"
#include "okl_root.h"

namespace {
std::string path() { return okl_root_path(OKL_XBAR_PID_FILE); }

bool process_alive(pid_t pid)
{
    if (pid < 2)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Takes over the pid file left at p by a core that is gone: the descriptor (the file
// emptied, the liveness flock held), or -1 with errno EEXIST while its core runs.
// Rewriting the same file keeps it the one that running applications hold open.
int take_over(const std::string &p)
{
    int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const pid_t pid = okl_xbar_pidfile_core_pid(fd);
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!free && process_alive(pid)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    syslog(LOG_WARNING, "func=[%s]pid file of core %d that is gone taken over: %s", __func__, static_cast<int>(pid),
           p.c_str());
    if (!free) {
        // A process the dead core left behind still holds the flock: start a new file.
        close(fd);
        unlink(p.c_str());
        return open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

pid_t okl_xbar_pidfile_core_pid(int fd)
{
    if (fd < 0)
        return -1;
    // pread: opening the file again and closing it would drop this process's device lock.
    std::string text;
    char buf[512];
    off_t off = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof(buf), off);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        off += n;
        if (text.size() > 64 * 1024)
            break;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t c1 = line.find(',');
        if (c1 == std::string::npos || line.substr(0, c1).find(OKL_XBAR_CORE_NAME) == std::string::npos)
            continue;
        const long pid = std::strtol(line.c_str() + c1 + 1, nullptr, 10);
        if (pid > 0)
            return static_cast<pid_t>(pid);
    }
    return -1;
}

int okl_xbar_pidfile_create_core(const std::string &name, pid_t pid)
{
    const std::string p = path();
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST)
        fd = take_over(p);
    if (fd < 0) {
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]open pid file err\n", __func__);
        syslog(LOG_ERR, "pidfd: %s", strerror(e));
        return -1;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    char line[160];
    const int n = std::snprintf(line, sizeof(line), "%s,%d,%x this is core\n", name.c_str(), static_cast<int>(pid),
                                0xffff);
    if (n < 0 || pwrite(fd, line, static_cast<size_t>(std::min<int>(n, sizeof(line) - 1)), 0) < 0) {
        syslog(LOG_ERR, "func=[%s]write pid file err:%s", __func__, strerror(errno));
        close(fd);
        unlink(p.c_str());
        return -1;
    }
    return fd;
}

int okl_xbar_pidfile_open_app()
{
    const int fd = open(path().c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open pid file err \n", __func__);
        return -1;
    }
    if (lseek(fd, 0, SEEK_END) < 0) {
        syslog(LOG_ERR, "func=[%s]lseek pid file error", __func__);
        close(fd);
        return -2;
    }
    return fd;
}

void okl_xbar_pidfile_remove() { unlink(path().c_str()); }
