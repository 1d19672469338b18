// Lines answered per second by one protocol session, through the protocol object as a
// server drives it (one byte per unpacks call, handle_packs on each complete line) with a
// writer that discards the reply:
//   PROT-VER?  the parser, the table lookup, the device-state gate and the reply writer;
//   VID? 1     the same with the port-direction read of the library (port 1 is an input:
//              the answer is ERR 003);
//   VID? 17    an output: the direction read and the recorded route.
// The program starts itself in the sandbox (okl_sandbox) with the simulated chassis and
// the hardware server, then opens its library session as a control server does.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "okl_cmdset.h"
#include "okl_root.h"
#include "okl_sandbox_chassis.h"
#include "okl_xbar_dll_for_app.h"

namespace {

OBJ_OKL_XBAR_HANDLE *g_h = nullptr;
OBJ_OKL_PTRL_FRAME *g_obj = nullptr;

int discard(const u8 *, int len, void *) { return len; }

std::string g_seen;
int keep(const u8 *b, int len, void *)
{
    g_seen.append(reinterpret_cast<const char *>(b), static_cast<size_t>(len));
    return len;
}

// The answer of one line, for the report's context.
std::string answer(const std::string &line)
{
    port_ctx port{};
    void *s = g_obj->init(keep, &port);
    g_obj->init_dll(s, g_h);
    g_seen.clear();
    for (char c : line) {
        const u8 b = static_cast<u8>(c);
        if (g_obj->unpacks(s, &b, 1) == 0)
            g_obj->handle_packs(s, keep);
    }
    g_obj->destory(s);
    return g_seen;
}

void line_rate(benchmark::State &state, const std::string &line)
{
    port_ctx port{};
    std::snprintf(port.clinfo, sizeof(port.clinfo), "bench_cmdset 1 1 127.0.0.1 5000");
    void *s = g_obj->init(discard, &port);
    g_obj->init_dll(s, g_h);
    for (auto _ : state) {
        for (char c : line) {
            const u8 b = static_cast<u8>(c);
            if (g_obj->unpacks(s, &b, 1) == 0)
                g_obj->handle_packs(s, discard);
        }
    }
    state.SetItemsProcessed(state.iterations());
    g_obj->destory(s);
}

void BM_ProtVer(benchmark::State &state) { line_rate(state, "#PROT-VER?\r"); }
void BM_VidQueryInput(benchmark::State &state) { line_rate(state, "#VID? 1\r"); }
void BM_VidQueryOutput(benchmark::State &state) { line_rate(state, "#VID? 17\r"); }
BENCHMARK(BM_ProtVer);
BENCHMARK(BM_VidQueryInput);
BENCHMARK(BM_VidQueryOutput);

// A card-parameter query (the mute state of input 3, one card frame exchange) beside the
// same exchange through the library alone, its floor.
void BM_MuteQuery(benchmark::State &state) { line_rate(state, "#MUTE? 3\r"); }
void BM_MuteCardExchange(benchmark::State &state)
{
    for (auto _ : state) {
        u32 v = 0;
        u16 n = 0;
        benchmark::DoNotOptimize(okl_xbar_get_port_parameter_value(g_h, 3, em_audio_mute, &v, 1, &n));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MuteQuery);
BENCHMARK(BM_MuteCardExchange);

bool set_up()
{
    if (fork() == 0) {
        execlp("okl_hwsrv", "okl_hwsrv", static_cast<char *>(nullptr));
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_h == nullptr && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (access(okl_root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) == 0)
            g_h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    }
    if (g_h == nullptr)
        return false;
    // The server holds the device lock while it brings the cards up.
    bool held = false;
    const auto cards = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    while (std::chrono::steady_clock::now() < cards) {
        const int lock = okl_xbar_get_devlock(g_h);
        held = held || lock == 1;
        if (held && lock == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    oklsbx::set_port_directions(g_h);
    okl_xbar_set_devstat(g_h, em_matrix_dev_normal);
    void *dl = dlopen("libokl_cmdset.so", RTLD_NOW);
    if (dl == nullptr)
        return false;
    g_obj = static_cast<OBJ_OKL_PTRL_FRAME *>(dlsym(dl, "g_okl_prtl_obj"));
    return g_obj != nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!oklsbx::in_sandbox())
        oklsbx::reexec_in_sandbox(OKL_BENCH_SANDBOX, OKL_BENCH_BUILD_DIR, argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!set_up()) {
        std::fprintf(stderr, "bench_cmdset: the library session or libokl_cmdset is not there\n");
        return 1;
    }
    for (const char *line : {"#PROT-VER?\r", "#VID? 1\r", "#VID? 17\r", "#MUTE? 3\r"})
        std::fprintf(stderr, "bench_cmdset: %s -> %s", line, answer(line).c_str());
    benchmark::RunSpecifiedBenchmarks();
    okl_xbar_close(g_h);
    return 0;
}
