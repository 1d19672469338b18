// Inner-signal round trip and hardware lock of the matrix control library.
//
// The process sets up a private root with a simulated chassis, then runs itself again
// with that root: once as the core (through a link named okl_hwsrv), which forwards every
// event it receives to the registered processes, and once as the application that
// measures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "okl_xbar_dll_for_core.h"

#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

constexpr char kStageEnv[] = "XBAR_BENCH_STAGE";

int g_sig_r = -1;
int g_sig_w = -1;
void on_signal(int)
{
    const char b = 1;
    if (write(g_sig_w, &b, 1) < 0) {
    }
}

bool wait_readable(int fd, int ms)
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

pid_t spawn(const std::string &file, const std::vector<std::string> &argv, const std::vector<std::string> &extra_env)
{
    // extra_env replaces variables of the same name.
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
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (const auto &s : env)
        e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, a.data(), e.data()) != 0)
        return -1;
    return pid;
}

// The core: forwards every application event until its parent goes away.
int run_core()
{
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr)
        return 1;
    const pid_t parent = getppid();
    while (getppid() == parent) {
        if (!wait_readable(h->mq_handle->mqdes, 200))
            continue;
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        while (okl_xbar_get_inner_signal_fromAPP(h, &sig) == 1) {
            sig.src = em_matrix_sig_src_core;
            okl_xbar_set_inner_signal_toAPP(h, &sig);
        }
    }
    okl_xbar_close(h);
    return 0;
}

OBJ_OKL_XBAR_HANDLE *g_app = nullptr;

void BM_InnerSignalRoundTrip(benchmark::State &state)
{
    if (g_app == nullptr) {
        state.SkipWithError("no library session");
        return;
    }
    for (auto _ : state) {
        okl_xbar_dlltoServer_innersignal(g_app, OKL_XBAR_ISIG_VIDEO_CONNECT, static_cast<u32>(getpid()));
        char b;
        if (!wait_readable(g_sig_r, 2000) || read(g_sig_r, &b, 1) != 1) {
            state.SkipWithError("event did not come back");
            break;
        }
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        if (okl_xbar_get_inner_signal_information(g_app, &sig) != 0) {
            state.SkipWithError("event not readable");
            break;
        }
    }
}
BENCHMARK(BM_InnerSignalRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_HardwareLockTakeRelease(benchmark::State &state)
{
    if (g_app == nullptr) {
        state.SkipWithError("no library session");
        return;
    }
    for (auto _ : state) {
        okl_xbar_lock(g_app, 0);
        okl_xbar_unlock(g_app);
    }
}
BENCHMARK(BM_HardwareLockTakeRelease)->Unit(benchmark::kMicrosecond);

// First stage: a private root, its layout and a simulated chassis; then the measuring
// stage runs with that root and the plug-ins on the library path.
int run_setup(int argc, char **argv)
{
    char tmpl[] = "/tmp/xbar-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string root = tmpl;
    int status = 0;
    const pid_t layout = spawn(OKL_LAYOUT, {OKL_LAYOUT, root}, {});
    if (layout < 0 || waitpid(layout, &status, 0) < 0 || status != 0)
        return 1;
    const pid_t sim = spawn(OKL_SIM_BIN, {OKL_SIM_BIN, "--root", root, "--chassis", OKL_CHASSIS}, {});
    for (int i = 0; i < 200 && access((root + "/dev/sppchar.sock").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> args(argv, argv + argc);
    const std::string libpath = std::string(OKL_LIB_DIR) + (getenv("LD_LIBRARY_PATH") ? std::string(":") + getenv("LD_LIBRARY_PATH") : "");
    const pid_t run = spawn(self_exe(), args,
                            {"OKL_ROOT=" + root, "LD_LIBRARY_PATH=" + libpath, std::string(kStageEnv) + "=app"});
    if (run > 0)
        waitpid(run, &status, 0);
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int run_app(int argc, char **argv)
{
    const std::string root = getenv("OKL_ROOT") ? getenv("OKL_ROOT") : "";
    const std::string link = root + "/tmp/okl_hwsrv";
    symlink(self_exe().c_str(), link.c_str());
    const pid_t core = spawn(link, {"okl_hwsrv"}, {std::string(kStageEnv) + "=core"});
    for (int i = 0; i < 400 && access((root + "/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The core's socket comes after its pid file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_sig_r = p[0];
        g_sig_w = p[1];
    }
    g_app = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_app != nullptr)
        okl_xbar_register_inner_signal(g_app, OKL_XBAR_ISIG_VIDEO_CONNECT, on_signal);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_app != nullptr)
        okl_xbar_close(g_app);
    if (core > 0) {
        kill(core, SIGTERM);
        waitpid(core, nullptr, 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *stage = getenv(kStageEnv);
    if (stage == nullptr)
        return run_setup(argc, argv);
    if (std::strcmp(stage, "core") == 0)
        return run_core();
    return run_app(argc, argv);
}
