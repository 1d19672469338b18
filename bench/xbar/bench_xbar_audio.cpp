// Audio commit of the matrix control library (stash, then one commit) for 1 and for 32
// outputs on a paced simulated chassis, beside its floor: the wire time of card frames (the
// audio commit sends none), the bus time (EPLD register operations counted by the simulator
// times the cost of one operation through the register socket) and the commit's fixed wait.
//
// The process lays out a private root per chassis file with a paced simulator, then runs
// itself again with that root: once as the core (a link named okl_hwsrv) that drains the
// events it is sent, once as the application that measures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "okl_basespp.h"
#include "okl_root.h"
#include "okl_xbar_dll_for_core.h"

#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

constexpr char kStageEnv[] = "XBAR_BENCH_STAGE";
constexpr char kChassisEnv[] = "XBAR_BENCH_CHASSIS";
// The commit's own wait after its inner signal.
constexpr double kFixedWaitMs = 100;
// Register reads timed to price one EPLD operation through the socket.
constexpr int kOpSamples = 4000;

pid_t spawn(const std::string &file, const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
            int stdout_fd = -1)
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
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (const auto &s : env)
        e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, file.c_str(), &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// ---- core stage ------------------------------------------------------------------------

int run_core()
{
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr)
        return 1;
    const pid_t parent = getppid();
    while (getppid() == parent) {
        pollfd p{h->mq_handle->mqdes, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        while (okl_xbar_get_inner_signal_fromAPP(h, &sig) == 1) {
        }
    }
    okl_xbar_close(h);
    return 0;
}

// ---- application stage -----------------------------------------------------------------

OBJ_OKL_XBAR_HANDLE *g_app = nullptr;
double g_op_us = 0;

// EPLD register operations the simulator has served so far (reads and writes).
long epld_ops()
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    const char *root = getenv("OKL_ROOT");
    const pid_t pid = spawn(OKL_SIMCTL_BIN, {OKL_SIMCTL_BIN, "--root", root ? root : "", "status"}, {}, p[1]);
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    Json::Value v;
    std::istringstream in(out);
    Json::CharReaderBuilder b;
    std::string err;
    if (!Json::parseFromStream(b, in, &v, &err))
        return -1;
    return v["registers"]["reads"].asInt64() + v["registers"]["writes"].asInt64();
}

// One EPLD operation through the register socket, in microseconds.
double price_one_op()
{
    const int fd = okl_bspp_open();
    if (fd < 0)
        return 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kOpSamples; ++i)
        benchmark::DoNotOptimize(okl_bspp_read_byte(fd, 0, 0xE30, 0xFF));
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    okl_bspp_close(fd);
    return us / kOpSamples;
}

// Ports 1 and 2 audio inputs, every other port an audio output: the commit does not look at
// cards, only at the audio crosspoint.
bool set_directions()
{
    std::vector<OKL_XBAR_OBJ_PORT> list;
    for (u32 p = 1; p <= g_app->devtype; ++p)
        list.push_back({p, p <= 2 ? em_matrix_in : em_matrix_out, em_matrix_powernochange});
    return okl_xbar_set_audio_mutil_pipe_io(g_app, list.data(), static_cast<u16>(list.size())) == 0;
}

void audio_commit(benchmark::State &state, int outputs)
{
    if (g_app == nullptr)
        return state.SkipWithError("no library session");
    int round = 0;
    double total = 0;
    int64_t n = 0;
    const long ops0 = epld_ops();
    for (auto _ : state) {
        // Inputs 1 and 2 take turns, so that every stash is a change.
        const u32 in = 1 + static_cast<u32>(round++ % 2);
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < outputs; ++k)
            okl_xbar_stash_audio_switch_data(g_app, in, static_cast<u32>(3 + k));
        const int done = okl_xbar_set_audio_switch_done(g_app);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        if (done != outputs)
            return state.SkipWithError(("commit switched " + std::to_string(done)).c_str());
        total += dt;
        ++n;
    }
    const long ops1 = epld_ops();
    const double wall_ms = n > 0 ? 1000 * total / static_cast<double>(n) : 0;
    const double ops = n > 0 && ops0 >= 0 && ops1 >= 0 ? static_cast<double>(ops1 - ops0) / static_cast<double>(n) : 0;
    const double bus_ms = ops * g_op_us / 1000;
    const double wire_ms = 0;
    const double floor = wire_ms + bus_ms;
    state.counters["wall_ms"] = wall_ms;
    state.counters["fixed_wait_ms"] = kFixedWaitMs;
    state.counters["wire_ms"] = wire_ms;
    state.counters["epld_ops"] = ops;
    state.counters["op_us"] = g_op_us;
    state.counters["bus_ms"] = bus_ms;
    state.counters["wall_per_floor"] = floor > 0 ? wall_ms / floor : 0;
    state.counters["wall_less_waits_per_floor"] = floor > 0 ? (wall_ms - kFixedWaitMs) / floor : 0;
}

int run_app(int argc, char **argv)
{
    const std::string root = getenv("OKL_ROOT") ? getenv("OKL_ROOT") : "";
    const std::string chassis = getenv(kChassisEnv) ? getenv(kChassisEnv) : "chassis";
    const std::string link = root + "/tmp/okl_hwsrv";
    symlink(self_exe().c_str(), link.c_str());
    const pid_t core = spawn(link, {"okl_hwsrv"}, {std::string(kStageEnv) + "=core"});
    for (int i = 0; i < 400 && access((root + "/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    g_app = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_app != nullptr && !set_directions()) {
        std::fprintf(stderr, "audio directions could not be set\n");
        okl_xbar_close(g_app);
        g_app = nullptr;
    }
    g_op_us = price_one_op();

    benchmark::RegisterBenchmark(("BM_AudioCommit1/" + chassis).c_str(), audio_commit, 1)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_AudioCommit32/" + chassis).c_str(), audio_commit, 32)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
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

// One private root and paced simulator per chassis file; the application stage runs in it.
int run_one(const std::string &chassis, const std::string &name, int argc, char **argv)
{
    char tmpl[] = "/tmp/xbar-bench-audio.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string root = tmpl;
    int status = 0;
    const pid_t layout = spawn(OKL_LAYOUT, {OKL_LAYOUT, root}, {});
    if (layout < 0 || waitpid(layout, &status, 0) < 0 || status != 0)
        return 1;
    const pid_t sim = spawn(OKL_SIM_BIN, {OKL_SIM_BIN, "--root", root, "--chassis", chassis, "--pace"}, {});
    for (int i = 0; i < 200 && access((root + "/dev/sppchar.sock").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<std::string> args(argv, argv + argc);
    const std::string libpath =
        std::string(OKL_LIB_DIR) + (getenv("LD_LIBRARY_PATH") ? std::string(":") + getenv("LD_LIBRARY_PATH") : "");
    const pid_t run = spawn(self_exe(), args,
                            {"OKL_ROOT=" + root, "LD_LIBRARY_PATH=" + libpath, std::string(kStageEnv) + "=app",
                             std::string(kChassisEnv) + "=" + name});
    if (run > 0)
        waitpid(run, &status, 0);
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    const pid_t rm = spawn("/bin/rm", {"rm", "-rf", root}, {});
    if (rm > 0)
        waitpid(rm, nullptr, 0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *stage = getenv(kStageEnv);
    if (stage != nullptr && std::strcmp(stage, "core") == 0)
        return run_core();
    if (stage != nullptr && std::strcmp(stage, "app") == 0)
        return run_app(argc, argv);
    run_one(OKL_BENCH_CHASSIS, "bench32", argc, argv);
    return run_one(OKL_CHASSIS, "chassis34", argc, argv);
}
