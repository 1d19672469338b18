// Control servers under load: how long a new TCP client's handshake takes while another
// client runs EXT-HELP (a command of tens of seconds) and while 31 clients flood the server
// with queries (32 slots: the newcomer takes the last), as ratios to a loopback TCP echo of
// the same bytes; how evenly 32 flooding clients are answered; and how long after a
// flooding client's close its slot takes the next client (32 slots full, the flooder leaves
// 2000 commands behind).
//
//   bench_srv_load [benchmark options]
// runs itself again inside platform/okl_sandbox, where it plays the core (a process named
// okl_hwsrv with the device state normal) and drives the real okl_streamd and protocol
// library.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_dll.h"

#include "bench_servers.h"
#include "bench_stage.h"
#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

constexpr char kStageEnv[] = "SRV_BENCH_STAGE";
constexpr int kPort = 5000;
const std::string kOk = "~01@ OK\r\n";

std::string bin(const std::string &name) { return std::string(OKL_BUILD_DIR_PATH) + "/bin/" + name; }

// okl_streamd with a FIFO as standard input (nothing is written to it), answering a first
// client; killed at the end.
class Server : public FifoProgram {
public:
    Server() : FifoProgram({bin("okl_streamd"), "-p", std::to_string(kPort)}, SIGKILL, "/tmp/streamd.err") {}
    bool answers()
    {
        const int fd = handshake(kPort, 20000, 5000, 5);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }
};

// One handshake of a new client: connect, "#", the answer; ms, or -1.
double one_handshake(int limit_ms = 60000)
{
    const auto t0 = Clock::now();
    const int fd = tcp_connect(kPort);
    if (fd < 0)
        return -1;
    std::string buf;
    const bool ok = send(fd, "#\r", 2, MSG_NOSIGNAL) == 2 && wait_text(fd, kOk, limit_ms, buf);
    const double ms = ms_since(t0);
    close(fd);
    return ok ? ms : -1;
}

// A handshake in the last free slot: the slot the previous newcomer left may not be given
// back yet, and a 33rd client is closed at once; such a try is made again (and counted).
double last_slot_handshake(size_t &refused)
{
    for (int i = 0; i < 200; ++i) {
        const double ms = one_handshake();
        if (ms >= 0)
            return ms;
        ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Clients that send queries as fast as the server takes them and read every answer.
class Flood {
public:
    explicit Flood(int clients)
    {
        for (int i = 0; i < clients; ++i) {
            const int fd = handshake(kPort, 20000, 5000, 5);
            if (fd < 0)
                continue;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds_.push_back(fd);
        }
        for (int i = 0; i < 64; ++i)
            chunk_ += "#VID? 17\r";
        th_ = std::thread([this] { run(); });
    }
    ~Flood()
    {
        stop();
        for (int fd : fds_)
            close(fd);
    }
    void stop()
    {
        stop_ = true;
        if (th_.joinable())
            th_.join();
    }
    size_t clients() const { return fds_.size(); }
    size_t answers() const { return answers_; }
    // After stop(): the fewest answers a client had, and the longest any client waited
    // between two answers (ms).
    size_t fewest() const { return fds_.empty() ? 0 : *std::min_element(per_.begin(), per_.end()); }
    double worst_gap_ms() const { return worst_gap_ms_; }
    // After stop(): each client's answers per second over the flood's whole run.
    std::vector<double> rates() const
    {
        const double secs = std::chrono::duration<double>(ended_ - started_).count();
        std::vector<double> r;
        for (size_t n : per_)
            r.push_back(secs > 0 ? static_cast<double>(n) / secs : 0);
        return r;
    }

private:
    void run()
    {
        std::vector<pollfd> pf;
        for (int fd : fds_)
            pf.push_back({fd, POLLIN | POLLOUT, 0});
        std::vector<size_t> off(fds_.size(), 0);
        per_.assign(fds_.size(), 0);
        std::vector<Clock::time_point> last(fds_.size(), Clock::now());
        started_ = Clock::now();
        char b[16384];
        while (!stop_) {
            if (poll(pf.data(), pf.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < pf.size(); ++i) {
                if (pf[i].revents & POLLOUT) {
                    const ssize_t n = send(fds_[i], chunk_.data() + off[i], chunk_.size() - off[i], MSG_NOSIGNAL);
                    if (n > 0)
                        off[i] = (off[i] + static_cast<size_t>(n)) % chunk_.size();
                }
                if (pf[i].revents & POLLIN) {
                    const ssize_t n = recv(fds_[i], b, sizeof(b), 0);
                    size_t got = 0;
                    for (ssize_t k = 0; k + 1 < n; ++k)
                        got += b[k] == '\r' && b[k + 1] == '\n';
                    if (got > 0) {
                        answers_ += got;
                        per_[i] += got;
                        worst_gap_ms_ = std::max(worst_gap_ms_, ms_since(last[i]));
                        last[i] = Clock::now();
                    }
                }
            }
        }
        ended_ = Clock::now();
    }
    std::vector<int> fds_;
    std::string chunk_;
    std::thread th_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> answers_{0};
    std::vector<size_t> per_;
    double worst_gap_ms_ = 0;
    Clock::time_point started_{}, ended_{};
};

// That many clients flooding the server once it answers a first client; null, with the
// benchmark skipped, when it does not or not every flooder got a slot.
std::unique_ptr<Flood> start_flood(benchmark::State &state, Server &srv, int clients)
{
    if (!srv.answers()) {
        state.SkipWithError("server did not answer");
        return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto flood = std::make_unique<Flood>(clients);
    if (flood->clients() != static_cast<size_t>(clients)) {
        state.SkipWithError("flooders not connected");
        return nullptr;
    }
    return flood;
}

// ---- loopback TCP echo of the handshake's bytes -----------------------------------------

double g_echo_median_ms = 0;

void BM_LoopbackTcpEcho(benchmark::State &state)
{
    // A new connection each time, as a new client's handshake: connect, two bytes, answer.
    LoopbackServer echo([](int c) {
        char b[64];
        if (recv(c, b, sizeof(b), 0) > 0)
            send(c, kOk.data(), kOk.size(), MSG_NOSIGNAL);
    });
    std::vector<double> lat;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int fd = tcp_connect(echo.port());
        std::string buf;
        if (fd < 0 || send(fd, "#\r", 2, MSG_NOSIGNAL) != 2 || !wait_text(fd, kOk, 2000, buf)) {
            state.SkipWithError("echo lost");
            if (fd >= 0)
                close(fd);
            break;
        }
        lat.push_back(ms_since(t0));
        close(fd);
    }
    g_echo_median_ms = percentile(lat, 0.5);
    state.counters["median_us"] = g_echo_median_ms * 1000;
    state.counters["p99_us"] = percentile(lat, 0.99) * 1000;
}
BENCHMARK(BM_LoopbackTcpEcho)->Iterations(500)->Unit(benchmark::kMicrosecond);

void report(benchmark::State &state, const std::vector<double> &lat)
{
    const double med = percentile(lat, 0.5);
    const double p99 = percentile(lat, 0.99);
    state.counters["median_ms"] = med;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
    if (g_echo_median_ms > 0) {
        state.counters["x_echo_median"] = med / g_echo_median_ms;
        state.counters["x_echo_p99"] = p99 / g_echo_median_ms;
    }
}

// ---- a new client while another runs EXT-HELP -------------------------------------------

void BM_HandshakeWhileExtHelp(benchmark::State &state)
{
    Server srv;
    const int busy = handshake(kPort, 20000, 5000, 5);
    if (busy < 0) {
        state.SkipWithError("server did not answer");
        return;
    }
    std::string buf;
    send(busy, "#EXT-HELP\r", 10, MSG_NOSIGNAL);
    if (!wait_text(busy, "commands:\r\n", 10000, buf)) {
        state.SkipWithError("EXT-HELP did not start");
        close(busy);
        return;
    }
    std::vector<double> lat;
    for (auto _ : state) {
        const double ms = one_handshake();
        if (ms < 0) {
            state.SkipWithError("no handshake");
            break;
        }
        lat.push_back(ms);
    }
    // Still running: the answers came during the long command (its last line not yet sent).
    for (char b[4096];;) {
        const ssize_t n = recv(busy, b, sizeof(b), MSG_DONTWAIT);
        if (n <= 0)
            break;
        buf.append(b, static_cast<size_t>(n));
    }
    state.counters["help_still_running"] = buf.find("use: HELP\r\n") == std::string::npos ? 1 : 0;
    close(busy);
    report(state, lat);
}
BENCHMARK(BM_HandshakeWhileExtHelp)->Iterations(100)->Unit(benchmark::kMillisecond);

// ---- a new client while 31 clients flood ------------------------------------------------

void BM_HandshakeWhileFlood(benchmark::State &state)
{
    Server srv;
    const auto flood_ptr = start_flood(state, srv, 31);
    if (!flood_ptr)
        return;
    Flood &flood = *flood_ptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t a0 = flood.answers();
    const auto t0 = Clock::now();
    std::vector<double> lat;
    size_t refused = 0;
    for (auto _ : state) {
        const double ms = last_slot_handshake(refused);
        if (ms < 0) {
            std::fprintf(stderr, "no handshake: %zu tries closed, %zu flood answers\n", refused, flood.answers() - a0);
            state.SkipWithError("no handshake");
            break;
        }
        lat.push_back(ms);
    }
    state.counters["tries_closed_as_33rd"] = static_cast<double>(refused);
    const double secs = ms_since(t0) / 1000;
    const size_t total = flood.answers() - a0;
    flood.stop();
    state.counters["flood_answers_per_client_s"] = secs > 0 ? static_cast<double>(total) / 31.0 / secs : 0;
    state.counters["flood_fewest_per_client_s"] =
        secs > 0 ? static_cast<double>(flood.fewest()) / (secs + 0.5) : 0;
    state.counters["flood_worst_wait_ms"] = flood.worst_gap_ms();
    report(state, lat);
}
BENCHMARK(BM_HandshakeWhileFlood)->Iterations(100)->Unit(benchmark::kMillisecond);

// ---- 32 flooders: how evenly they are served ------------------------------------------

// Every slot taken by a client sending queries as fast as it is answered, for 5 s: each
// client's answers per second (least, median, most served), and the longest any client
// waited between two of its answers, also as a multiple of a loopback echo's round trip.
void BM_ThirtyTwoFlooders(benchmark::State &state)
{
    Server srv;
    const auto flood_ptr = start_flood(state, srv, 32);
    if (!flood_ptr)
        return;
    Flood &flood = *flood_ptr;
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(5));
    flood.stop();
    const std::vector<double> r = flood.rates();
    const double least = *std::min_element(r.begin(), r.end());
    const double most = *std::max_element(r.begin(), r.end());
    state.counters["answers_per_client_s_min"] = least;
    state.counters["answers_per_client_s_median"] = percentile(r, 0.5);
    state.counters["answers_per_client_s_max"] = most;
    state.counters["least_over_most"] = most > 0 ? least / most : 0;
    state.counters["worst_wait_ms"] = flood.worst_gap_ms();
    if (g_echo_median_ms > 0) {
        state.counters["worst_wait_x_echo"] = flood.worst_gap_ms() / g_echo_median_ms;
        // The least served client's mean time between two answers.
        state.counters["least_interval_x_echo"] = least > 0 ? 1000.0 / least / g_echo_median_ms : 0;
    }
}
BENCHMARK(BM_ThirtyTwoFlooders)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a flooder's close to its slot being free --------------------------------------------

void BM_FlooderCloseToSlotFree(benchmark::State &state)
{
    Server srv;
    std::vector<int> idle;
    for (int i = 0; i < 31; ++i) {
        const int fd = handshake(kPort, 20000, 5000, 5);
        if (fd < 0) {
            state.SkipWithError("server did not answer");
            return;
        }
        idle.push_back(fd);
    }
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += i % 2 == 0 ? "#VID 1>17\r" : "#VID 3>17\r";
    std::vector<double> lat;
    for (auto _ : state) {
        const int f = handshake(kPort, 20000, 5000, 5);
        if (f < 0) {
            state.SkipWithError("the 32nd slot was not free");
            break;
        }
        size_t off = 0;
        while (off < burst.size()) {
            const ssize_t n = send(f, burst.data() + off, burst.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        const auto t0 = Clock::now();
        close(f);
        // The slot is free when a new client is answered (the 33rd would be closed).
        int next = -1;
        while (next < 0 && ms_since(t0) < 120000) {
            const int fd = tcp_connect(kPort);
            std::string buf;
            if (fd >= 0 && send(fd, "#\r", 2, MSG_NOSIGNAL) == 2 && wait_text(fd, kOk, 1000, buf))
                next = fd;
            else if (fd >= 0)
                close(fd);
        }
        if (next < 0) {
            state.SkipWithError("slot not freed");
            break;
        }
        lat.push_back(ms_since(t0));
        close(next);
        // The next round's flooder takes the slot once the server has let this one go.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : idle)
        close(fd);
    report(state, lat);
}
BENCHMARK(BM_FlooderCloseToSlotFree)->Iterations(30)->Unit(benchmark::kMillisecond);

// ---- stages ----------------------------------------------------------------------------

int run_core() { return session_core(); }

}  // namespace

int main(int argc, char **argv)
{
    return staged_main(argc, argv, {kStageEnv, run_core, nullptr, OKL_SANDBOX_BIN, OKL_BUILD_DIR_PATH});
}
