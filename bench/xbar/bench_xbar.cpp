// Inner-signal round trip and hardware lock of the matrix control library.
//
// The process sets up a private root with a simulated chassis, then runs itself again
// with that root: once as the core (through a link named okl_hwsrv), which forwards every
// event it receives to the registered processes, and once as the application that
// measures.
#include <fcntl.h>
#include <unistd.h>

#include "xbar_bench_stage.h"

using namespace xbarbench;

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

// The core: forwards every application event until its parent goes away.
int run_core()
{
    return core_loop({}, [](OBJ_OKL_XBAR_HANDLE *h, OKL_XBAR_OBJ_SIGNAL_FLAG &sig) {
        sig.src = em_matrix_sig_src_core;
        okl_xbar_set_inner_signal_toAPP(h, &sig);
    });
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
    PrivateRoot pr;
    pr.chassis = OKL_CHASSIS;
    pr.env = {std::string(kStageEnv) + "=app"};
    return run_in_private_root(pr, argc, argv);
}

int run_app(int argc, char **argv)
{
    const pid_t core = start_core(kStageEnv);
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_sig_r = p[0];
        g_sig_w = p[1];
    }
    g_app = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_app != nullptr)
        okl_xbar_register_inner_signal(g_app, OKL_XBAR_ISIG_VIDEO_CONNECT, on_signal);
    return run_benchmarks(argc, argv, g_app, core);
}

}  // namespace

int main(int argc, char **argv) { return staged_main(argc, argv, kStageEnv, run_setup, run_core, run_app); }
