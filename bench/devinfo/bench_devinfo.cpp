// Device-information interface on the 34-port simulated chassis with the real okl_hwsrv:
//   BM_PresetStore      storing the current full routing (video and audio) into a preset;
//   BM_PresetRecall     recalling a full routing, alternately two presets that differ on
//                       every output, beside stashing and committing the same routes
//                       directly (direct_ms, x_direct = recall / direct);
//   BM_DeviceRowRead / BM_DeviceRowWrite  one column of okl_hub.db's device row.
// The binary starts itself again inside platform/okl_sandbox (fresh root, provided files,
// simulated chassis), starts okl_hwsrv there, waits for its start-up and then plays the
// application: one library session holding one device-information record.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"

#include "bench_running_system.h"
#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

OBJ_OKL_XBAR_HANDLE *g_h = nullptr;
OKL_XBAR_APP_DEV_INFO *g_dev = nullptr;
std::vector<u32> g_inputs, g_outputs;

// Every port's direction as its card's, through the interface (the main application's
// restore does this on the device); then the ports that are usable.
void set_directions()
{
    for (u32 p = 1; p <= g_h->devtype; ++p) {
        const int dir = okl_xbar_get_card_infor_direction(g_h, (p + 1) / 2);
        if (dir != em_matrix_in && dir != em_matrix_out)
            continue;
        okl_xbar_app_set_vid_port_dir(g_dev, static_cast<int>(p), dir);
        okl_xbar_app_set_aud_port_dir(g_dev, static_cast<int>(p), dir);
    }
    for (u32 p = 1; p <= g_h->devtype; ++p) {
        const int v = okl_xbar_get_active_video_pipe_io(g_h, p);
        const int a = okl_xbar_get_active_audio_pipe_io(g_h, p);
        if (v == em_matrix_in && a == em_matrix_in)
            g_inputs.push_back(p);
        else if (v == em_matrix_out && a == em_matrix_out)
            g_outputs.push_back(p);
    }
}

// Routing `shift`: output k from input (k + shift) mod inputs, video and audio.
u32 input_of(size_t k, int shift) { return g_inputs[(k + static_cast<size_t>(shift)) % g_inputs.size()]; }

void switch_directly(int shift)
{
    for (size_t k = 0; k < g_outputs.size(); ++k)
        okl_xbar_stash_video_switch_data(g_h, input_of(k, shift), g_outputs[k]);
    okl_xbar_set_video_switch_done(g_h);
    for (size_t k = 0; k < g_outputs.size(); ++k)
        okl_xbar_stash_audio_switch_data(g_h, input_of(k, shift), g_outputs[k]);
    okl_xbar_set_audio_switch_done(g_h);
}

void BM_PresetStore(benchmark::State &state)
{
    if (!g_dev)
        return state.SkipWithError("no session");
    for (auto _ : state)
        benchmark::DoNotOptimize(okl_xbar_app_set_cursw2preset(g_h, 3));
    state.counters["outputs"] = static_cast<double>(g_outputs.size());
}

void BM_PresetRecall(benchmark::State &state)
{
    if (!g_dev)
        return state.SkipWithError("no session");
    // Set-up leaves routing 1 in place; each round recalls routing 0 and then goes back
    // to routing 1 directly, so both change every output.
    double recall = 0, direct = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (okl_xbar_app_set_preset2cursw(g_h, 1) != 0) {
            state.SkipWithError("recall refused");
            break;
        }
        recall += ms_since(t0);
        state.PauseTiming();
        const auto t1 = Clock::now();
        switch_directly(1);
        direct += ms_since(t1);
        state.ResumeTiming();
    }
    const double it = static_cast<double>(state.iterations());
    if (it < 1)
        return;
    state.counters["outputs"] = static_cast<double>(g_outputs.size());
    state.counters["recall_ms"] = recall / it;
    state.counters["direct_ms"] = direct / it;
    state.counters["x_direct"] = recall / direct;
}

void BM_DeviceRowRead(benchmark::State &state)
{
    char buf[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(okl_xbar_app_get_model(g_dev, buf, sizeof(buf)));
}

void BM_DeviceRowWrite(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        const std::string sn = std::to_string(10000000 + (i++ % 1000));
        benchmark::DoNotOptimize(okl_xbar_app_set_sn(g_dev, sn.c_str(), static_cast<int>(sn.size())));
    }
}

BENCHMARK(BM_PresetStore)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PresetRecall)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeviceRowRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceRowWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!in_sandbox()) {
        const char *pace = getenv("DEVINFO_BENCH_PACE");
        reexec_in_sandbox(argc, argv, OKL_CHASSIS34,
                          pace && std::string(pace) == "1" ? std::vector<std::string>{"--sim-arg", "--pace"}
                                                           : std::vector<std::string>{});
    }
    benchmark::Initialize(&argc, argv);
    // okl_hwsrv of the build, its log lines into the sandbox log.
    const pid_t server = spawn({"okl_hwsrv"}, Output::all_to_log);
    if (server < 0 || !wait_log("INIT over time =", 90)) {
        std::fprintf(stderr, "okl_hwsrv did not come up; see %s\n", root_path("/var/log/messages").c_str());
        return 1;
    }
    g_h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    g_dev = g_h ? okl_xbar_app_device_info_init(g_h) : nullptr;
    if (g_dev) {
        set_directions();
        for (int shift : {0, 1}) {
            switch_directly(shift);
            okl_xbar_app_set_cursw2preset(g_h, shift + 1);
            okl_xbar_app_set_preset_used(shift + 1, 1);
        }
        std::fprintf(stderr, "%zu inputs, %zu outputs\n", g_inputs.size(), g_outputs.size());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    okl_xbar_app_device_info_destroy(g_dev);
    if (g_h)
        okl_xbar_close(g_h);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
