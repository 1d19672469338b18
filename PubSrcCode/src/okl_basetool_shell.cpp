/* Process helpers of the tool unit: the shell runners for fixed command texts and the argv
 * runners (no shell) for every command that carries outside text. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "okl_basetool.h"
#include "okl_wait.h"

extern char **environ;

namespace {

/* SIGCHLD at its default action while a runner waits for its child: an ignored SIGCHLD
 * would reap the child before the wait, and a reaping handler of the caller could take
 * its status. Counted, so that overlapping runners of several threads put the caller's
 * action back only once, when the last one is done. */
class SigchldDefault {
public:
    SigchldDefault()
    {
        std::lock_guard<std::mutex> lk(state().mutex);
        if (state().users++ == 0) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(SIGCHLD, &dfl, &state().saved);
        }
    }
    ~SigchldDefault()
    {
        std::lock_guard<std::mutex> lk(state().mutex);
        if (--state().users == 0)
            sigaction(SIGCHLD, &state().saved, nullptr);
    }
    SigchldDefault(const SigchldDefault &) = delete;
    SigchldDefault &operator=(const SigchldDefault &) = delete;

private:
    struct State {
        std::mutex mutex;
        int users = 0;
        struct sigaction saved {};
    };
    static State &state()
    {
        static State s;
        return s;
    }
};

/* Starts argv[0] (looked up on PATH) with standard input from /dev/null, so that a child
 * never takes input meant for the caller (control servers read their standard input),
 * and with standard output on out_fd when it is not negative. Signals start unblocked and
 * at their default actions. Returns the pid or -1. */
pid_t spawn(const char *const argv[], int out_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dfl;
    sigemptyset(&dfl);
    for (int sig : {SIGCHLD, SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&dfl, sig);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc =
        posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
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

bool argv_ok(const char *const argv[])
{
    return argv && argv[0] && argv[0][0];
}

std::atomic<OKL_BTOOL_PLAYER> m_player{nullptr};

} // namespace

char *okl_btool_get_self_special_file(const char *prefix, char *buff, int bufflen)
{
    if (!buff || bufflen < 1)
        return buff;
    memset(buff, 0, static_cast<size_t>(bufflen));
    snprintf(buff, static_cast<size_t>(bufflen), "%s%s_%d", prefix ? prefix : "", program_invocation_short_name,
             static_cast<int>(getpid()));
    return buff;
}

int okl_btool_system(const char *shcmd)
{
    if (!shcmd)
        return -1;
    int status;
    {
        SigchldDefault dfl;
        status = system(shcmd);
    }
    if (status != 0) {
        const int err = errno;
        syslog(LOG_ERR, "func=[%s]system %s error(%d):%s", __func__, shcmd, err, strerror(err));
    }
    return status;
}

int okl_btool_system_sh(const char *shcmd, int cnt)
{
    for (int i = 0; shcmd && i < cnt; ++i) {
        if (i > 0)
            okl_wait_us(100 * 1000);
        if (okl_btool_system(shcmd) == 0)
            return 0;
    }
    syslog(LOG_ERR, "func=[%s]system %s err:%s", __func__, shcmd ? shcmd : "", strerror(errno));
    return -1;
}

int okl_btool_get_shell_back(const char *shcmd, char *back, int backbufflen)
{
    if (!shcmd || !back || backbufflen < 1)
        return -1;
    back[0] = '\0';
    FILE *fp = popen(shcmd, "re");
    if (!fp)
        return -1;
    const size_t cap = static_cast<size_t>(backbufflen) - 1;
    size_t n = 0;
    while (n < cap) {
        const size_t got = fread(back + n, 1, cap - n, fp);
        if (got == 0)
            break;
        n += got;
    }
    back[n] = '\0';
    /* Output beyond the buffer is not read; the command ends on its closed pipe. */
    pclose(fp);
    return static_cast<int>(n);
}

int okl_btool_run_argv(const char *const argv[])
{
    if (!argv_ok(argv))
        return -1;
    SigchldDefault dfl;
    const pid_t pid = spawn(argv, -1);
    if (pid < 0)
        return -1;
    return wait_child(pid);
}

int okl_btool_run_argv_bg(const char *const argv[])
{
    if (!argv_ok(argv))
        return -1;
    return spawn(argv, -1);
}

int okl_btool_run_argv_back(const char *const argv[], char *back, int backbufflen, int *status)
{
    if (!argv_ok(argv) || !back || backbufflen < 1)
        return -1;
    back[0] = '\0';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const OKL_BTOOL_PLAYER player = m_player.load();
    SigchldDefault dfl;
    const int played = player ? player(argv, fds[1]) : -1;
    const pid_t pid = player ? 0 : spawn(argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    const size_t cap = static_cast<size_t>(backbufflen) - 1;
    size_t n = 0;
    char discard[512];
    for (;;) {
        /* Output beyond the buffer is read and dropped, so the program ends normally and
         * its exit status means what it says. */
        const bool room = n < cap;
        const ssize_t got = read(fds[0], room ? back + n : discard, room ? cap - n : sizeof discard);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (room)
            n += static_cast<size_t>(got);
    }
    back[n] = '\0';
    close(fds[0]);
    const int st = player ? played : wait_child(pid);
    if (status)
        *status = st;
    return static_cast<int>(n);
}

void okl_btool_set_player(OKL_BTOOL_PLAYER player)
{
    m_player = player;
}
