// Helpers of the benchmarks that run the whole system inside platform/okl_sandbox: paths in
// the sandbox's root, starting the programs as ./run.sh does (okl_hwsrv, then the others
// once the core's pid file is there), running this program again in a sandbox and a
// loopback TCP echo as the floor of a request and its answer.
#ifndef BENCH_RUNNING_SYSTEM_H
#define BENCH_RUNNING_SYSTEM_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char **environ;

namespace benchsupport {

inline std::string root_path(const std::string &abs)
{
    const char *root = getenv("OKL_ROOT");
    return std::string(root != nullptr ? root : "") + abs;
}

// Where a started program's output goes: its standard error to the system log (standard
// output as this program's), both to the log, or (stdin too) to /dev/null, so that a
// measured server writes no log lines.
enum class Output { errors_to_log, all_to_log, none };

// Starts a program of the build; all_to_log and none also give it /dev/null as input.
inline pid_t spawn(const std::vector<std::string> &argv, Output out = Output::errors_to_log)
{
    const std::string log = out == Output::none ? "/dev/null" : root_path("/var/log/messages");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out != Output::errors_to_log) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    std::vector<char *> a;
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, a.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The core, then (once its pid file is there) the other programs in their order.
struct RunningSystem {
    Clock::time_point core_started;
    pid_t core = -1;
    std::vector<pid_t> others;  // in start order

    // on_spawn learns the core's pid before the wait for its pid file.
    bool start_core(const std::function<void(pid_t)> &on_spawn = {})
    {
        core_started = Clock::now();
        core = spawn({"okl_hwsrv"});
        if (on_spawn)
            on_spawn(core);
        for (int i = 0; i < 400 && access(root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return core > 0;
    }

    pid_t start(const std::string &prog)
    {
        const pid_t pid = spawn({prog});
        if (pid > 0)
            others.push_back(pid);
        return pid;
    }

    // Ends the programs in the reverse order of their start.
    void stop()
    {
        for (auto it = others.rbegin(); it != others.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
        others.clear();
        if (core > 0) {
            kill(core, SIGTERM);
            waitpid(core, nullptr, 0);
            core = -1;
        }
    }
};

// True inside the sandbox this program started.
inline bool in_sandbox() { return getenv("OKL_SANDBOX_INNER") != nullptr && getenv("OKL_ROOT") != nullptr; }

// Waits up to `seconds` for a line of the system log holding needle.
inline bool wait_log(const std::string &needle, int seconds)
{
    const std::string log = root_path("/var/log/messages");
    for (int i = 0; i < seconds * 10; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The sandbox's command line that runs this program again inside it with inner_args, on
// the chassis file (the sandbox's default when empty).
inline std::vector<std::string> sandbox_args(const std::string &chassis, const std::vector<std::string> &sandbox_opts,
                                             const std::vector<std::string> &inner_args)
{
    std::vector<std::string> args{OKL_SANDBOX_BIN, "--build", OKL_BUILD_DIR_PATH};
    if (!chassis.empty()) {
        args.push_back("--chassis");
        args.push_back(chassis);
    }
    args.insert(args.end(), sandbox_opts.begin(), sandbox_opts.end());
    args.push_back("--");
    args.push_back(self_exe());
    args.insert(args.end(), inner_args.begin(), inner_args.end());
    return args;
}

[[noreturn]] inline void exec_args(const std::vector<std::string> &args)
{
    std::vector<char *> a;
    for (const auto &s : args)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    std::perror("okl_sandbox");
    _exit(127);
}

// Runs this program again in the sandbox with the same arguments (chassis and options as
// for sandbox_args).
[[noreturn]] inline void reexec_in_sandbox(int argc, char **argv, const std::string &chassis = "",
                             const std::vector<std::string> &sandbox_opts = {})
{
    exec_args(sandbox_args(chassis, sandbox_opts, std::vector<std::string>(argv + 1, argv + argc)));
}

// A loopback TCP echo of a line of len bytes, n times: the floor of a request and its answer.
// The echo of the control server's own structure: one thread waits in epoll for the socket
// and reads it into a queue, a second thread, woken through a condition, writes the reply.
// The line crosses threads once more than in the plain echo.
inline void handover_echo_connection(int c)
{
    std::mutex mtx;
    std::condition_variable cond;
    std::string queued;
    bool done = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> lk(mtx);
        for (;;) {
            cond.wait(lk, [&] { return done || !queued.empty(); });
            if (queued.empty())
                return;
            const std::string out = std::move(queued);
            queued.clear();
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
        }
    });
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    epoll_ctl(ep, EPOLL_CTL_ADD, c, &ev);
    for (;;) {
        epoll_event got{};
        if (epoll_wait(ep, &got, 1, -1) != 1)
            continue;
        char b[64];
        const ssize_t n = recv(c, b, sizeof(b), 0);
        if (n <= 0)
            break;
        {
            std::lock_guard<std::mutex> lk(mtx);
            queued.append(b, static_cast<size_t>(n));
            epoll_ctl(ep, EPOLL_CTL_MOD, c, &ev);
        }
        cond.notify_one();
    }
    {
        std::lock_guard<std::mutex> lk(mtx);
        done = true;
    }
    cond.notify_one();
    writer.join();
    close(ep);
}

// Round trips of a len-byte line through serve (the plain echo by default), in ms.
inline std::vector<double> echo_floor(size_t len, int n, std::function<void(int)> serve = echo_connection)
{
    LoopbackServer srv(std::move(serve));
    const int fd = tcp_connect(srv.port());
    const std::string line(len, 'x');
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        size_t got = 0;
        char b[4096];
        while (got < len) {
            const ssize_t r = recv(fd, b, sizeof(b), 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        t.push_back(ms_since(t0));
    }
    close(fd);
    return t;
}

}  // namespace benchsupport

#endif
