// The library pid file.
//
// The core also holds a flock on the file for its whole life. flock and record locks do
// not interact, so this neither touches the device lock nor shows in it; it tells a file
// in use from one left behind by a core that crashed.
#include "okl_xbar_pidfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "okl_intra_matrix_dll.h"
#include "okl_root.h"

namespace {
std::string path() { return okl_root_path(OKL_XBAR_PID_FILE); }

// The flock is the only test of a stale file: nobody holds it. A file whose flock is held
// (by a live core, or by a process a dead core left behind with the descriptor) is not
// stale. A stale file is taken over in place and never unlinked, so that one contender
// wins and every application keeps the file it opened. The descriptor with the flock held
// and the file emptied, or -1 (errno EEXIST while the file is held).
int take_file(const std::string &p)
{
    // A core that closes removes the file under its flock; a contender that took the flock
    // of that removed file starts again with the file at the path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            syslog(LOG_ERR, "func=[%s]pid file %s held (core %d named in it): refused", __func__, p.c_str(),
                   static_cast<int>(okl_xbar_pidfile_core_pid(fd)));
            close(fd);
            errno = EEXIST;
            return -1;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(p.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            if (held.st_size > 0)
                syslog(LOG_WARNING, "func=[%s]pid file of core %d that is gone taken over: %s", __func__,
                       static_cast<int>(okl_xbar_pidfile_core_pid(fd)), p.c_str());
            if (ftruncate(fd, 0) != 0) {
                close(fd);
                return -1;
            }
            return fd;
        }
        close(fd);
    }
    errno = EAGAIN;
    return -1;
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
        // Read at 64 bits on every build: a number beyond a pid is refused, not cut to one.
        const long long pid = std::strtoll(line.c_str() + c1 + 1, nullptr, 10);
        if (pid > 0 && pid <= INT32_MAX)
            return static_cast<pid_t>(pid);
    }
    return -1;
}

int okl_xbar_pidfile_create_core(const std::string &name, pid_t pid)
{
    const std::string p = path();
    const int fd = take_file(p);
    if (fd < 0) {
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]open pid file err\n", __func__);
        syslog(LOG_ERR, "pidfd: %s", strerror(e));
        return -1;
    }
    // The device lock is held from before the file names the core, through the core's open,
    // until the core lets it go: an application that sees the file would otherwise take the
    // device lock and restore its settings while the core is still resetting the crosspoint
    // and clearing the tables, before the core's start-up that the lock is there to put
    // first. A lock an application of a core that is gone still holds on this file is left
    // to it.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) != 0)
        syslog(LOG_WARNING, "func=[%s]device lock held by an application: %s", __func__, strerror(errno));
    char line[160];
    const int n = std::snprintf(line, sizeof(line), "%s,%d,%x this is core\n", name.c_str(), static_cast<int>(pid),
                                0xffff);
    if (n < 0 || pwrite(fd, line, static_cast<size_t>(std::min<int>(n, sizeof(line) - 1)), 0) < 0) {
        syslog(LOG_ERR, "func=[%s]write pid file err:%s", __func__, strerror(errno));
        unlink(p.c_str());
        close(fd);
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

bool okl_xbar_pidfile_follow(int fd)
{
    // stat, not open: closing a second descriptor of the same file would drop this
    // process's device lock. A file that was replaced has no lock worth keeping: the new
    // core and every process that opened after it lock the new one.
    //
    // One follower at a time: closing the spare descriptor of the new file below would drop
    // a lock that another thread took through fd meanwhile; the lock calls follow first.
    static std::mutex follow_mutex;
    std::lock_guard<std::mutex> guard(follow_mutex);
    const std::string p = path();
    struct stat held, named;
    if (fd < 0 || fstat(fd, &held) != 0 || stat(p.c_str(), &named) != 0)
        return false;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return false;
    const int fresh = open(p.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fresh < 0)
        return false;
    // Swapped under the same number, so other threads never see a closed descriptor.
    const bool ok = dup3(fresh, fd, O_CLOEXEC) == fd;
    close(fresh);
    if (ok)
        syslog(LOG_NOTICE, "func=[%s]pid file replaced, now core %d", __func__,
               static_cast<int>(okl_xbar_pidfile_core_pid(fd)));
    return ok;
}

void okl_xbar_pidfile_remove()
{
    // Only under the file's flock: a core that took it over meanwhile keeps it.
    const std::string p = path();
    const int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(p.c_str());
    close(fd);
}
