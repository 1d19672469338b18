/* Child processes of okl_renew. The base library's runners keep the child's standard
 * error apart and cannot write to a file; tar's warnings must be seen and the script's
 * trace kept, so both streams are redirected here. */
#include "okl_renew_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

// Starts a program without a shell and either collects its output in memory or sends it to a
// descriptor, then turns its end into one status number. Both public calls go through spawn() and
// wait_child(), so every started child is waited for before they return. Standard input is
// /dev/null, so a child cannot wait for input from the caller's terminal.
extern char **environ;

namespace okl_renew {
namespace {

// Sole owner of a descriptor; copying is barred because two owners would close the same number
// twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

pid_t spawn(const std::vector<std::string> &args, int out_fd, bool join_stderr)
{
    if (args.empty() || args[0].empty())
        return -1;
    std::vector<char *> argv;
    // The pointers borrow from args, which must stay unchanged until the spawn call returns.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
        if (join_stderr)
            posix_spawn_file_actions_adddup2(&fa, out_fd, STDERR_FILENO);
    }
    // Blocked and ignored signals pass through exec, so the child gets an empty mask and default
    // handling for these.
    sigset_t none, dfl;
    sigemptyset(&none);
    sigemptyset(&dfl);
    for (int sig : {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGTERM})
        sigaddset(&dfl, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int wait_child(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

RunResult run_capture(const std::vector<std::string> &argv, size_t cap, bool join_stderr)
{
    RunResult r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    Fd rd(fds[0]), wr(fds[1]);
    const pid_t pid = spawn(argv, wr.get(), join_stderr);
    // The parent's write end must go before reading, or the read would never see end of file.
    wr.reset();
    if (pid < 0)
        return r;
    r.started = true;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(rd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        /* Read to the end whatever the cap, so the program ends on its own. */
        const size_t room = r.out.size() < cap ? cap - r.out.size() : 0;
        // With a cap of 1048576 and 1048000 bytes held, a read of 4096 keeps 576 and sets
        // truncated.
        const size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
        r.out.append(buf, take);
        if (take < static_cast<size_t>(n))
            r.truncated = true;
    }
    // Waited for only after the pipe is drained, since a child blocked on a full pipe would not
    // exit.
    r.status = wait_child(pid);
    return r;
}

// out_fd stays open and remains the caller's. -1 means the program did not start or its status
// could not be had.
int run_to_fd(const std::vector<std::string> &argv, int out_fd)
{
    const pid_t pid = spawn(argv, out_fd, true);
    if (pid < 0)
        return -1;
    return wait_child(pid);
}

}  // namespace okl_renew
