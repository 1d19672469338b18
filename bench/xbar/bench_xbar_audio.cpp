// Audio commit of the matrix control library (stash, then one commit) for 1 and for 32
// outputs on a paced simulated chassis, beside its floor: the wire time of card frames (the
// audio commit sends none), the bus time (EPLD register operations counted by the simulator
// times the cost of one operation through the register socket) and the commit's fixed wait.
//
// The process lays out a private root per chassis file with a paced simulator, then runs
// itself again with that root: once as the core (a link named okl_hwsrv) that drains the
// events it is sent, once as the application that measures.
#include <cstdio>

#include "okl_basespp.h"
#include "okl_root.h"

#include "xbar_bench_stage.h"

using namespace xbarbench;

namespace {

constexpr char kStageEnv[] = "XBAR_BENCH_STAGE";
constexpr char kChassisEnv[] = "XBAR_BENCH_CHASSIS";
// The commit's own wait after its inner signal.
constexpr double kFixedWaitMs = 100;
// Register reads timed to price one EPLD operation through the socket.
constexpr int kOpSamples = 4000;

// ---- core stage: drains the events it is sent ------------------------------------------

int run_core() { return core_loop(); }

// ---- application stage -----------------------------------------------------------------

OBJ_OKL_XBAR_HANDLE *g_app = nullptr;
double g_op_us = 0;

// EPLD register operations the simulator has served so far (reads and writes).
long epld_ops()
{
    const Json::Value v = simctl({"status"});
    if (v.isNull())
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
    const std::string chassis = getenv(kChassisEnv) ? getenv(kChassisEnv) : "chassis";
    const pid_t core = start_core(kStageEnv);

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
    return run_benchmarks(argc, argv, g_app, core);
}

// One private root and paced simulator per chassis file; the application stage runs in it.
int run_one(const std::string &chassis, const std::string &name, int argc, char **argv)
{
    PrivateRoot pr;
    pr.chassis = chassis;
    pr.pace = true;
    pr.env = {std::string(kStageEnv) + "=app", std::string(kChassisEnv) + "=" + name};
    return run_in_private_root(pr, argc, argv);
}

int run_setup(int argc, char **argv)
{
    const int bench32 = run_one(OKL_BENCH_CHASSIS, "bench32", argc, argv);
    const int chassis34 = run_one(OKL_CHASSIS, "chassis34", argc, argv);
    return bench32 != 0 ? bench32 : chassis34;
}

}  // namespace

int main(int argc, char **argv) { return staged_main(argc, argv, kStageEnv, run_setup, run_core, run_app); }
