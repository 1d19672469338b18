// Background start of a device script: fork twice so that the script belongs to init and
// the calling server keeps no zombie.
#include "okl_xbar_app_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "okl_root.h"

extern char **environ;

namespace {
// A pipe whose ends are closed when it goes out of scope (each end at most once).
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() = default;
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
    void close_end(int i)
    {
        if (fd[i] >= 0)
            close(fd[i]);
        fd[i] = -1;
    }
};
}  // namespace

namespace okl_app {

int start_detached(const char *path, const std::vector<std::string> &args, pid_t *started,
                   const std::function<void(pid_t)> &before_exec)
{
    if (path == nullptr)
        return -1;
    // Everything the children need is built before the fork: after it, in a process with
    // threads, only async-signal-safe calls are allowed.
    const std::string prog = okl_root_path(path);
    if (access(prog.c_str(), X_OK) != 0) {
        syslog(LOG_ERR, "func=[%s]%s:%m", __func__, prog.c_str());
        return -1;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(prog.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    // The program's errno comes back on this pipe when its exec fails; a successful exec
    // closes the write end (close-on-exec), and the reader sees the end of the pipe.
    Pipe report;
    if (pipe2(report.fd, O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe:%m", __func__);
        return -1;
    }
    // The intermediate child passes the program's pid on here before it ends.
    Pipe carrier;
    if (pipe2(carrier.fd, O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe:%m", __func__);
        return -1;
    }
    // The program waits here, before its exec, until the caller has seen its pid.
    Pipe go;
    if (pipe2(go.fd, O_CLOEXEC) != 0) {
        syslog(LOG_ERR, "func=[%s]pipe:%m", __func__);
        return -1;
    }

    const pid_t mid = fork();
    if (mid < 0) {
        syslog(LOG_ERR, "func=[%s]fork:%m", __func__);
        return -1;
    }
    if (mid == 0) {
        const pid_t child = fork();
        if (child == 0) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig)
                sigaction(sig, &dfl, nullptr);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const int nul = open("/dev/null", O_RDONLY);
            if (nul >= 0 && nul != STDIN_FILENO) {
                dup2(nul, STDIN_FILENO);
                close(nul);
            }
            close(go.fd[1]);
            char byte;
            while (read(go.fd[0], &byte, 1) < 0 && errno == EINTR) {
            }
            execve(argv[0], argv.data(), environ);
            const int e = errno;
            if (write(report.fd[1], &e, sizeof e) < 0) {
            }
            _exit(127);
        }
        if (child > 0 && write(carrier.fd[1], &child, sizeof child) < 0) {
        }
        _exit(child < 0 ? 1 : 0);
    }
    report.close_end(1);
    carrier.close_end(1);
    go.close_end(0);
    int st = 0;
    while (waitpid(mid, &st, 0) < 0 && errno == EINTR) {
    }
    pid_t child = 0;
    ssize_t n;
    while ((n = read(carrier.fd[0], &child, sizeof child)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof child))
        child = 0;
    if (child > 0 && before_exec)
        before_exec(child);
    if (started != nullptr)
        *started = child;
    go.close_end(1);
    int exec_errno = 0;
    while ((n = read(report.fd[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof exec_errno)) {
        syslog(LOG_ERR, "func=[%s]exec %s:%s", __func__, prog.c_str(), strerror(exec_errno));
        return -1;
    }
    // ECHILD: a SIGCHLD handler of the caller reaped the intermediate child first.
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
        return -1;
    return 0;
}

}  // namespace okl_app
