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

#include "okl_basespp.h"
#include "okl_baseuart.h"
#include "okl_root.h"
#include "bridge_bench.h"
#include "sim_instance.h"

namespace {

using namespace benchbridge;

const std::vector<unsigned char> kOrder = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

SimInstance &sim()
{
    static SimInstance s;
    return s;
}

// okl_portthru layout 1, card UART to slot 1, running until destroyed.
class Bridge {
public:
    Bridge()
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(OKL_PORTTHRU_BIN, "okl_portthru", "1", "5", "19200", "0", "1", "0", "0", nullptr);
            _exit(127);
        }
        // Power-on sequence and settling: about 1.3 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    }
    ~Bridge()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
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
    pty_echo(state, kOrder);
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
    for (auto _ : state) {
        if (write(uart, kOrder.data(), kOrder.size()) != static_cast<ssize_t>(kOrder.size()) || !read_frame(uart)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    okl_bspp_write_byte(spp, 0, 0x30, 0xFF);
    okl_bspp_close(spp);
    close(uart);
}
BENCHMARK(BM_CardOrder_Direct)->UseRealTime();

void BM_CardOrder_ThroughBridge(benchmark::State &state)
{
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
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
    if (!sim().ok())
        return state.SkipWithError("okl_sim did not start");
    sim().select();
    Bridge bridge;
    const long hz = sysconf(_SC_CLK_TCK);
    double share = 0;
    for (auto _ : state) {
        const long before = cpu_ticks(bridge.pid());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long after = cpu_ticks(bridge.pid());
        share = static_cast<double>(after - before) / static_cast<double>(hz) / 2.0;
    }
    state.counters["cpu_share"] = share;
}
BENCHMARK(BM_Bridge_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
