// Stages of the matrix library benchmarks. The first lays out a private root with a
// simulated chassis and runs the program again there (run_in_private_root); that run may
// start the program once more as the core (start_core: a link named okl_hwsrv, which
// opens the library and takes the applications' events until its parent goes, core_loop)
// and measures as the application.
#ifndef XBAR_BENCH_STAGE_H
#define XBAR_BENCH_STAGE_H

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "okl_xbar_dll_for_core.h"

#include "bench_support.h"

extern char **environ;

namespace xbarbench {

using namespace benchsupport;

inline std::string root_dir() { return getenv("OKL_ROOT") ? getenv("OKL_ROOT") : ""; }

// Starts file with argv; extra_env replaces variables of the same name. out_fd, when not
// -1, becomes the child's standard output; err_file, when given, takes its standard error.
inline pid_t spawn(const std::string &file, std::vector<std::string> argv, const std::vector<std::string> &extra_env,
                   int out_fd = -1, const std::string &err_file = "")
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('=') + 1);
        bool replaced = false;
        for (const auto &x : extra_env)
            replaced = replaced || x.compare(0, key.size(), key) == 0;
        if (!replaced)
            env.push_back(kv);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> a, e;
    for (auto &s : argv)
        a.push_back(&s[0]);
    a.push_back(nullptr);
    for (auto &s : env)
        e.push_back(&s[0]);
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (!err_file.empty())
        posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, file.c_str(), &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

inline void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// What `okl_simctl --root <this root> args...` prints.
inline std::string simctl_text(const std::vector<std::string> &args)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return "";
    std::vector<std::string> argv{OKL_SIMCTL_BIN, "--root", root_dir()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(OKL_SIMCTL_BIN, argv, {}, p[1]);
    close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof(buf))) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return out;
}

// The same, parsed (null on failure).
inline Json::Value simctl(const std::vector<std::string> &args)
{
    Json::Value v;
    std::istringstream in(simctl_text(args));
    Json::CharReaderBuilder b;
    std::string err;
    return Json::parseFromStream(b, in, &v, &err) ? v : Json::Value();
}

// ---- the first stage -------------------------------------------------------------------

struct PrivateRoot {
    std::string chassis;                                     // the simulator's chassis file
    std::function<std::string(const std::string &root)> make_chassis;  // or one written into the root
    bool pace = false;                                       // okl_sim --pace
    bool sim_log = false;                                    // okl_sim's standard error to <root>/okl_sim.log
    std::string argv0;                                       // the next run's argv[0], when given
    std::vector<std::string> env;                            // the next run's stage variables
};

// Lays out a private root under /tmp, starts okl_sim there and runs this program again in
// it with the plug-ins on the library path; ends the simulator and removes the root. The
// run's exit status (1 when it could not be run).
inline int run_in_private_root(const PrivateRoot &pr, int argc, char **argv)
{
    char tmpl[] = "/tmp/xbar-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string root = tmpl;
    int status = 0;
    const pid_t layout = spawn(OKL_LAYOUT, {OKL_LAYOUT, root}, {});
    if (layout < 0 || waitpid(layout, &status, 0) < 0 || status != 0)
        return 1;
    const std::string chassis = pr.make_chassis ? pr.make_chassis(root) : pr.chassis;
    std::vector<std::string> sim_args{OKL_SIM_BIN, "--root", root, "--chassis", chassis};
    if (pr.pace)
        sim_args.push_back("--pace");
    const pid_t sim = spawn(OKL_SIM_BIN, sim_args, {}, -1, pr.sim_log ? root + "/okl_sim.log" : "");
    for (int i = 0; i < 200 && access((root + "/dev/sppchar.sock").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> args(argv, argv + argc);
    if (!pr.argv0.empty())
        args[0] = pr.argv0;
    const char *old = getenv("LD_LIBRARY_PATH");
    std::vector<std::string> env{"OKL_ROOT=" + root,
                                 "LD_LIBRARY_PATH=" + std::string(OKL_LIB_DIR) + (old ? std::string(":") + old : "")};
    env.insert(env.end(), pr.env.begin(), pr.env.end());
    const pid_t run = spawn(self_exe(), args, env);
    status = -1;
    if (run > 0)
        waitpid(run, &status, 0);
    stop(sim);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return run > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// ---- the core ----------------------------------------------------------------------------

// Starts this program again as the core (argv[0] okl_hwsrv, stage_env=core) and waits
// until ready_file (a path in the root) is there, then settle_ms for its socket.
inline pid_t start_core(const char *stage_env, const std::string &ready_file = "/var/run/okl_xbar_dll.pid",
                        int wait_ms = 10000, int settle_ms = 300)
{
    const std::string root = root_dir();
    const std::string link = root + "/tmp/okl_hwsrv";
    symlink(self_exe().c_str(), link.c_str());
    const pid_t core = spawn(link, {"okl_hwsrv"}, {std::string(stage_env) + "=core"});
    for (int i = 0; i < wait_ms / 25 && access((root + ready_file).c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    return core;
}

inline bool wait_readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, ms);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// The core's life: opens the library, runs on_open, then hands every event an application
// sends to on_event (none: dropped) until its parent goes.
inline int core_loop(const std::function<void(OBJ_OKL_XBAR_HANDLE *)> &on_open = {},
                     const std::function<void(OBJ_OKL_XBAR_HANDLE *, OKL_XBAR_OBJ_SIGNAL_FLAG &)> &on_event = {})
{
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr)
        return 1;
    okl_xbar_set_devlock(h, 0, 0);  // the core's open leaves it the device lock; no start-up follows
    if (on_open)
        on_open(h);
    const pid_t parent = getppid();
    while (getppid() == parent) {
        if (!wait_readable(h->mq_handle->mqdes, 200))
            continue;
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        while (okl_xbar_get_inner_signal_fromAPP(h, &sig) == 1) {
            if (on_event)
                on_event(h, sig);
        }
    }
    okl_xbar_close(h);
    return 0;
}

// ---- the application -------------------------------------------------------------------

// Runs the registered benchmarks, then closes the session (when open) and ends the core.
inline int run_benchmarks(int argc, char **argv, OBJ_OKL_XBAR_HANDLE *app, pid_t core)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (app != nullptr)
        okl_xbar_close(app);
    stop(core);
    return 0;
}

// main() of a benchmark with the three stages: stage_env unset, "core", or any other value.
inline int staged_main(int argc, char **argv, const char *stage_env, const std::function<int(int, char **)> &setup,
                       const std::function<int()> &core, const std::function<int(int, char **)> &app)
{
    const char *stage = getenv(stage_env);
    if (stage == nullptr)
        return setup(argc, argv);
    if (std::strcmp(stage, "core") == 0)
        return core();
    return app(argc, argv);
}

}  // namespace xbarbench

#endif
