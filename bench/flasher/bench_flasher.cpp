// okl_flasher's ISP bridge against the simulated chassis (card in slot 1): one card
// order's round trip typed on the RS-232 control port's far end through the bridge, beside
// a bare echo over the same pty pair and the same order on the card UART directly; and
// the bridge's CPU while nothing moves (it waits in poll()). Ratios to the direct figures
// are the counters x_pty_echo and x_card_direct.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge_bench.h"
#include "okl_basespp.h"
#include "sim_instance.h"

namespace {

using namespace benchbridge;
using Clock = std::chrono::steady_clock;

const std::vector<unsigned char> kOrder = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

SimInstance &sim()
{
    static SimInstance s;
    return s;
}

double g_echo_us = 0, g_card_us = 0;

double per_iteration_us(Clock::time_point t0, const benchmark::State &state)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// okl_flasher bridging the control port to slot 1, running until destroyed; ready once
// an order is answered through it.
class Bridge {
public:
    Bridge()
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(OKL_FLASHER_BIN, "okl_flasher", "1", nullptr);
            _exit(127);
        }
    }
    ~Bridge()
    {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready(int client)
    {
        for (int i = 0; i < 40; ++i) {
            if (write(client, kOrder.data(), kOrder.size()) == static_cast<ssize_t>(kOrder.size()) &&
                read_frame(client, 250))
                return true;
            tcflush(client, TCIOFLUSH);
        }
        return false;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

void BM_PtyEcho_Direct(benchmark::State &state)
{
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
    g_echo_us = pty_echo(state, kOrder);
}
BENCHMARK(BM_PtyEcho_Direct)->UseRealTime();

void BM_CardOrder_Direct(benchmark::State &state)
{
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
    const int spp = okl_bspp_open();
    const int uart = open_raw("/dev/ttyPSC4");
    if (spp < 0 || uart < 0)
        return state.SkipWithError("EPLD or card UART not available");
    okl_bspp_write_byte(spp, 0, 0x110, 0x01);
    okl_bspp_write_byte(spp, 0, 0x70, 0);
    okl_bspp_write_byte(spp, 0, 0x30, 0xFE);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (write(uart, kOrder.data(), kOrder.size()) != static_cast<ssize_t>(kOrder.size()) || !read_frame(uart)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    g_card_us = per_iteration_us(t0, state);
    okl_bspp_write_byte(spp, 0, 0x30, 0xFF);
    okl_bspp_close(spp);
    close(uart);
}
BENCHMARK(BM_CardOrder_Direct)->UseRealTime();

void BM_CardOrder_ThroughFlasher(benchmark::State &state)
{
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
    const int client = open_raw("/dev/client-ttyPSC2");
    if (client < 0)
        return state.SkipWithError("control port not available");
    Bridge bridge;
    if (!bridge.ready(client)) {
        close(client);
        return state.SkipWithError("the bridge did not answer");
    }
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (write(client, kOrder.data(), kOrder.size()) != static_cast<ssize_t>(kOrder.size()) || !read_frame(client)) {
            state.SkipWithError("no reply through the bridge");
            break;
        }
    }
    const double us = per_iteration_us(t0, state);
    if (g_echo_us > 0)
        state.counters["x_pty_echo"] = us / g_echo_us;
    if (g_card_us > 0)
        state.counters["x_card_direct"] = us / g_card_us;
    close(client);
}
BENCHMARK(BM_CardOrder_ThroughFlasher)->UseRealTime();

// CPU seconds per second of the bridge with both lines quiet.
void BM_Flasher_IdleCpu(benchmark::State &state)
{
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
    const int client = open_raw("/dev/client-ttyPSC2");
    Bridge bridge;
    if (client < 0 || !bridge.ready(client)) {
        if (client >= 0)
            close(client);
        return state.SkipWithError("the bridge did not answer");
    }
    const long hz = sysconf(_SC_CLK_TCK);
    double share = 0;
    for (auto _ : state) {
        const long before = cpu_ticks(bridge.pid());
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const long after = cpu_ticks(bridge.pid());
        share = static_cast<double>(after - before) / static_cast<double>(hz) / 5.0;
    }
    state.counters["cpu_share"] = share;
    close(client);
}
BENCHMARK(BM_Flasher_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
