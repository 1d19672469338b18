// The card UART bypass bridge against the simulated chassis (card in slot 1): what one card
// order's round trip costs typed on the control port through okl_portthru, beside the same
// order written on the card UART directly and a bare echo over the control port's pty pair;
// and how much CPU the bridge takes while nothing moves (it waits in poll()).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_bench.h"

namespace {

using namespace benchbridge;

const std::vector<unsigned char> kOrder = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

// okl_portthru layout 1, card UART to slot 1, running until destroyed.
class Bridge {
public:
    Bridge()
    {
        // Power-on sequence and settling: about 1.3 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    }
    pid_t pid() const { return program_.pid(); }

private:
    BridgeProgram program_{OKL_PORTTHRU_BIN, {"okl_portthru", "1", "5", "19200", "0", "1", "0", "0"}, SIGTERM};
};

void BM_PtyEcho_Direct(benchmark::State &state)
{
    if (use_sim(state))
        pty_echo(state, kOrder);
}
BENCHMARK(BM_PtyEcho_Direct)->UseRealTime();

void BM_CardOrder_Direct(benchmark::State &state) { card_order_direct(state, kOrder); }
BENCHMARK(BM_CardOrder_Direct)->UseRealTime();

void BM_CardOrder_ThroughBridge(benchmark::State &state)
{
    if (!use_sim(state))
        return;
    Bridge bridge;
    const int client = open_raw("/dev/client-ttyPSC2");
    if (client < 0)
        return state.SkipWithError("control port not available");
    for (auto _ : state) {
        if (write(client, kOrder.data(), kOrder.size()) != static_cast<ssize_t>(kOrder.size()) || !read_frame(client)) {
            state.SkipWithError("no reply through the bridge");
            break;
        }
    }
    close(client);
}
BENCHMARK(BM_CardOrder_ThroughBridge)->UseRealTime();

// CPU seconds per second of the bridge with both lines quiet.
void BM_Bridge_IdleCpu(benchmark::State &state)
{
    if (!use_sim(state))
        return;
    Bridge bridge;
    idle_cpu_share(state, bridge.pid(), 2);
}
BENCHMARK(BM_Bridge_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
