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

namespace {

using namespace benchbridge;

const std::vector<unsigned char> kOrder = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

double g_echo_us = 0, g_card_us = 0;

// okl_flasher bridging the control port to slot 1, running until destroyed; ready once
// an order is answered through it.
class Bridge {
public:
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
    pid_t pid() const { return program_.pid(); }

private:
    BridgeProgram program_{OKL_FLASHER_BIN, {"okl_flasher", "1"}, SIGINT};
};

void BM_PtyEcho_Direct(benchmark::State &state)
{
    if (use_sim(state))
        g_echo_us = pty_echo(state, kOrder);
}
BENCHMARK(BM_PtyEcho_Direct)->UseRealTime();

void BM_CardOrder_Direct(benchmark::State &state) { g_card_us = card_order_direct(state, kOrder); }
BENCHMARK(BM_CardOrder_Direct)->UseRealTime();

void BM_CardOrder_ThroughFlasher(benchmark::State &state)
{
    if (!use_sim(state))
        return;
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
    if (!use_sim(state))
        return;
    const int client = open_raw("/dev/client-ttyPSC2");
    Bridge bridge;
    if (client < 0 || !bridge.ready(client)) {
        if (client >= 0)
            close(client);
        return state.SkipWithError("the bridge did not answer");
    }
    idle_cpu_share(state, bridge.pid(), 5);
    close(client);
}
BENCHMARK(BM_Flasher_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
