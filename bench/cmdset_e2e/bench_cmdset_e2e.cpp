// Latency of one switch request through the whole system, as a client sees it: "#VID n>17"
// over TCP to okl_streamd, the protocol session of libokl_cmdset, the matrix library's
// commit, the switch chips of the simulated chassis (the hardware server holding the cards
// up), the echo reply back on the socket. The inputs alternate (1, 3) so every request
// really switches. Beside it:
//   LoopbackTcpEcho  the same line echoed by a thread of this process: the floor;
//   VidQueryOverTcp  "#VID? 17": the server and the parser without a commit;
//   LibrarySwitchCommit  the same switches through the library alone (no server, no parser).
// Median and 99th percentile per request; x_echo_* are the ratios to the echo's.
// The program starts itself in the sandbox (okl_sandbox) with the simulated chassis.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "okl_root.h"
#include "okl_sandbox_chassis.h"
#include "okl_xbar_dll_for_app.h"

#include "bench_servers.h"
#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

OBJ_OKL_XBAR_HANDLE *g_h = nullptr;
double g_echo_median_us = 0;
double g_echo_p99_us = 0;

double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// The control servers end on SIGINT only.
using Program = FifoProgram;

void report(benchmark::State &state, const std::vector<double> &lat, bool floor)
{
    const double med = percentile(lat, 0.5);
    const double p99 = percentile(lat, 0.99);
    state.counters["median_us"] = med;
    state.counters["p99_us"] = p99;
    if (floor) {
        g_echo_median_us = med;
        g_echo_p99_us = p99;
    } else if (g_echo_median_us > 0) {
        state.counters["x_echo_median"] = med / g_echo_median_us;
        state.counters["x_echo_p99"] = p99 / g_echo_p99_us;
    }
}

void BM_LoopbackTcpEcho(benchmark::State &state)
{
    LoopbackServer echo(echo_connection);
    if (echo.port() < 0) {
        state.SkipWithError("no echo port");
        return;
    }
    const int fd = tcp_connect(echo.port());
    const std::string line = "#VID 1>17\r";
    std::vector<double> lat;
    std::string buf;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (!wait_text(fd, line, 2000, buf)) {
            state.SkipWithError("echo lost");
            break;
        }
        lat.push_back(us_since(t0));
    }
    close(fd);
    report(state, lat, true);
}

// Requests of one client over TCP; the replies alternate between the given pairs.
void over_tcp(benchmark::State &state, const std::vector<std::pair<std::string, std::string>> &asks)
{
    Program srv({"okl_streamd", "-p", "5000"}, SIGINT);
    const int fd = handshake(5000, 10000, 2000, 20);
    if (fd < 0) {
        state.SkipWithError("okl_streamd did not answer");
        return;
    }
    std::vector<double> lat;
    std::string buf;
    size_t i = 0;
    for (auto _ : state) {
        const auto &q = asks[i++ % asks.size()];
        const auto t0 = Clock::now();
        send(fd, q.first.data(), q.first.size(), MSG_NOSIGNAL);
        if (!wait_text(fd, q.second, 5000, buf)) {
            state.SkipWithError(("no reply to " + q.first + ", got " + buf).c_str());
            break;
        }
        lat.push_back(us_since(t0));
    }
    close(fd);
    report(state, lat, false);
}

void BM_VidSwitchOverTcp(benchmark::State &state)
{
    over_tcp(state, {{"#VID 1>17\r", "~01@VID 1>17 \r\n"}, {"#VID 3>17\r", "~01@VID 3>17 \r\n"}});
}

void BM_VidQueryOverTcp(benchmark::State &state)
{
    okl_xbar_set_video_switch(g_h, 1, 17);
    okl_xbar_stash_video_switch_data(g_h, 1, 17);
    okl_xbar_set_video_switch_done(g_h);
    over_tcp(state, {{"#VID? 17\r", "~01@VID 1>17\r\n"}});
}

// The same switches through the matrix library alone, from this process: the share of the
// library, the bus and the chassis in the request above.
void BM_LibrarySwitchCommit(benchmark::State &state)
{
    std::vector<double> lat;
    u32 in = 1;
    for (auto _ : state) {
        in = in == 1 ? 3 : 1;
        const auto t0 = Clock::now();
        okl_xbar_set_video_switch(g_h, in, 17);
        okl_xbar_stash_video_switch_data(g_h, in, 17);
        if (okl_xbar_set_video_switch_done(g_h) < 0) {
            state.SkipWithError("commit refused");
            break;
        }
        lat.push_back(us_since(t0));
    }
    report(state, lat, false);
}

BENCHMARK(BM_LoopbackTcpEcho)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VidSwitchOverTcp)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VidQueryOverTcp)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibrarySwitchCommit)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The hardware server brings the cards up; then this process plays the main application.
bool set_up(std::unique_ptr<Program> &hwsrv)
{
    hwsrv = std::make_unique<Program>(std::vector<std::string>{"okl_hwsrv"});
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (g_h == nullptr && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (access(okl_root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) == 0)
            g_h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    }
    if (g_h == nullptr)
        return false;
    // The server holds the device lock while it brings the cards up.
    bool held = false;
    const auto cards = Clock::now() + std::chrono::seconds(70);
    while (Clock::now() < cards) {
        const int lock = okl_xbar_get_devlock(g_h);
        held = held || lock == 1;
        if (held && lock == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    oklsbx::set_port_directions(g_h);
    okl_xbar_set_devstat(g_h, em_matrix_dev_normal);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!oklsbx::in_sandbox())
        oklsbx::reexec_in_sandbox(OKL_BENCH_SANDBOX, OKL_BENCH_BUILD_DIR, argc, argv);
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<Program> hwsrv;
    if (!set_up(hwsrv)) {
        std::fprintf(stderr, "bench_cmdset_e2e: the hardware server did not open the library\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    okl_xbar_close(g_h);
    return 0;
}
