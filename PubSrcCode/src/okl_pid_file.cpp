/*
 * Keeps a program to one running instance through a write lock on a pid file in /var/run under the
 * root. okl_pidf_open takes the lock without waiting, then waits for another program's pid file to
 * be unlocked if one is named, and only then writes its own pid as four raw bytes, not text. The
 * returned descriptor carries the lock, so the caller keeps it open until okl_pidf_close. These
 * are POSIX record locks: they belong to the process, are not inherited by fork, and end when the
 * process closes any descriptor of the file.
 */
#include "okl_pid_file.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "okl_root.h"

namespace {

/* /var/run/<name>.pid under the root; "" for a name that would leave the folder. */
std::string pid_path(const char *name)
{
    if (!name || !*name || strchr(name, '/') || strcmp(name, "..") == 0)
        return "";
    return okl_root_path(std::string("/var/run/") + name + ".pid");
}

struct flock whole_file(short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so the lock also covers a file
    // that is still empty.
    fl.l_len = 0;
    return fl;
}

int set_lock(const char *func, int fd, short type, int nbflag)
{
    struct flock fl = whole_file(type);
    int r;
    /* A waiting lock is a start-up barrier: a signal must not end the wait early. */
    do {
        // F_SETLK fails at once if another process holds the lock, while F_SETLKW sleeps until it
        // is free.
        r = fcntl(fd, nbflag ? F_SETLK : F_SETLKW, &fl);
    } while (r != 0 && errno == EINTR && !nbflag);
    if (r != 0) {
        syslog(LOG_ERR, "func=[%s]lock err:%s", func, strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace

int okl_pidf_lock(int fd, int nbflag)
{
    return set_lock(__func__, fd, F_WRLCK, nbflag);
}

int okl_pidf_unlock(int fd, int nbflag)
{
    return set_lock(__func__, fd, F_UNLCK, nbflag);
}

// Returns 1 and the holder's pid if another process has the lock, 0 with *pid untouched if none
// has, and -1 on failure. The caller's own lock does not show up here.
int okl_pidf_get_lock(int fd, pid_t *pid)
{
    struct flock fl = whole_file(F_WRLCK);
    if (fcntl(fd, F_GETLK, &fl) != 0) {
        syslog(LOG_ERR, "func=[%s]fcntl F_GETLK:%s", __func__, strerror(errno));
        return -1;
    }
    if (fl.l_type == F_UNLCK)
        return 0;
    if (pid)
        *pid = fl.l_pid;
    return 1;
}

int okl_pidf_wait_depend(const char *dependproc)
{
    if (!dependproc)
        return -1;
    std::string path = pid_path(dependproc);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open depend %s,err:%s", __func__, path.empty() ? dependproc : path.c_str(),
               strerror(path.empty() ? EINVAL : errno));
        return -1;
    }
    pid_t holder = 0;
    int stat = okl_pidf_get_lock(fd, &holder);
    syslog(LOG_NOTICE, "func=[%s]get lock stat %d,pid=%d", __func__, stat, static_cast<int>(holder));
    // Blocks until the holder lets go; the lock is given back at once because only the wait
    // matters.
    okl_pidf_lock(fd, 0);
    okl_pidf_unlock(fd, 0);
    close(fd);
    return 0;
}

int okl_pidf_open(const char *dependproc)
{
    std::string path = pid_path(program_invocation_short_name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s,err:%s", __func__, path.c_str(), strerror(errno));
        return -1;
    }
    if (okl_pidf_lock(fd, 1) != 0) {
        pid_t holder = 0;
        okl_pidf_get_lock(fd, &holder);
        syslog(LOG_NOTICE, "func=[%s]have lock by %d", __func__, static_cast<int>(holder));
        close(fd);
        return -1;
    }
    if (dependproc)
        okl_pidf_wait_depend(dependproc);
    const int32_t pid = static_cast<int32_t>(getpid());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, &pid, sizeof(pid), 0) != static_cast<ssize_t>(sizeof(pid))) {
        syslog(LOG_ERR, "func=[%s]ftruncate err:%s", __func__, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int okl_pidf_close(int fd)
{
    if (fd < 0)
        return -1;
    okl_pidf_unlock(fd, 1);
    close(fd);
    return 0;
}
