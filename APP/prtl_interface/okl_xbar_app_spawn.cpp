// Background start of a device script: fork twice so that the script belongs to init and
// the calling server keeps no zombie.
#include "okl_xbar_app_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "okl_root.h"

extern char **environ;

namespace okl_app {

int start_detached(const char *path, const std::vector<std::string> &args)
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
            execve(argv[0], argv.data(), environ);
            _exit(127);
        }
        _exit(child < 0 ? 1 : 0);
    }
    int st = 0;
    while (waitpid(mid, &st, 0) < 0 && errno == EINTR) {
    }
    // ECHILD: a SIGCHLD handler of the caller reaped the intermediate child first.
    return WIFEXITED(st) && WEXITSTATUS(st) != 0 ? -1 : 0;
}

}  // namespace okl_app
