// Benchmarks that play the device's core themselves: main() runs the program again inside
// platform/okl_sandbox (its own root, simulated chassis and network); there it starts
// itself once more as the core (a process named okl_hwsrv, told apart by an environment
// variable), runs the benchmarks and ends the core.
#ifndef BENCH_STAGE_H
#define BENCH_STAGE_H

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "okl_root.h"

extern char **environ;

namespace benchsupport {

struct Stages {
    const char *stage_env;          // set to "core" in the core's environment
    std::function<int()> core;      // the core's whole life
    std::function<void()> prepare;  // inside the sandbox, before the core starts (may be empty)
    const char *sandbox_bin;
    const char *build_dir;
};

namespace detail {

inline int run_benchmarks(int argc, char **argv, const Stages &st)
{
    if (st.prepare)
        st.prepare();
    const std::string link = okl_root_path("/tmp/okl_hwsrv");
    symlink(self_exe().c_str(), link.c_str());
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(st.stage_env) + "=core");
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char name[] = "okl_hwsrv";
    char *a[] = {name, nullptr};
    pid_t core = -1;
    posix_spawn(&core, link.c_str(), nullptr, nullptr, a, envp.data());
    for (int i = 0; i < 400 && access(okl_root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (core > 0) {
        kill(core, SIGTERM);
        waitpid(core, nullptr, 0);
    }
    return 0;
}

}  // namespace detail

// The whole main() of such a benchmark.
inline int staged_main(int argc, char **argv, const Stages &st)
{
    const char *stage = getenv(st.stage_env);
    if (stage != nullptr && std::strcmp(stage, "core") == 0)
        return st.core();
    if (getenv("OKL_SANDBOX_INNER") != nullptr && getenv("OKL_ROOT") != nullptr)
        return detail::run_benchmarks(argc, argv, st);
    std::vector<std::string> args{st.sandbox_bin, "--build", st.build_dir, "--", self_exe()};
    args.insert(args.end(), argv + 1, argv + argc);
    std::vector<char *> a;
    for (auto &s : args)
        a.push_back(&s[0]);
    a.push_back(nullptr);
    execv(a[0], a.data());
    std::perror("okl_sandbox");
    return 1;
}

}  // namespace benchsupport

#endif
