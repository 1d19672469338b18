// Control servers: one notification line written to the standard inputs of two okl_streamd
// (32 clients each) and one okl_dgramd (10 peers) until the last of the 74 receivers has
// it, beside a loopback TCP echo of the same line; a UDP peer's burst of 200 handshakes
// until the last answer, beside 200 single round trips and a loopback UDP echo of the burst;
// the servers' resident memory idle and with 32 clients; a server's start to its first
// answered handshake.
//
//   bench_srv [benchmark options]
// runs itself again inside platform/okl_sandbox, where it plays the core (a process named
// okl_hwsrv with the device state normal) and drives the real servers and protocol library.
// SRV_BENCH_LIB_DIR=<folder> puts another libokl_cmdset.so first on the servers' library
// path (the tests' stand-in: <build>/tests/stub_prtl), to tell the servers' share from the
// protocol library's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// A server with a FIFO as standard input, killed at the end.
class Server : public FifoProgram {
public:
    explicit Server(const std::vector<std::string> &argv) : FifoProgram(argv, SIGKILL) {}
};

std::string bin(const std::string &name) { return std::string(OKL_BUILD_DIR_PATH) + "/bin/" + name; }

// The 74 receivers, watched through one epoll set so that the measuring side stays cheap.
struct Receivers {
    std::vector<int> fds;
    std::vector<std::string> bufs;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    ~Receivers()
    {
        for (int fd : fds)
            close(fd);
        close(ep);
    }
    void add(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(fds.size());
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        fds.push_back(fd);
        bufs.emplace_back();
    }
    // When each receiver had the text, in ms after t0.
    std::vector<double> at_ms;
    // Waits until every receiver has text; false on time-out.
    bool all_have(const std::string &text, int ms, Clock::time_point t0)
    {
        at_ms.assign(fds.size(), 0);
        std::vector<bool> done(fds.size(), false);
        size_t left = fds.size();
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        std::vector<epoll_event> evs(fds.size());
        while (left > 0) {
            const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            const int n = wait <= 0 ? 0 : epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), wait);
            if (n <= 0)
                return false;
            for (int k = 0; k < n; ++k) {
                const size_t i = evs[static_cast<size_t>(k)].data.u32;
                char b[4096];
                const ssize_t got = recv(fds[i], b, sizeof(b), MSG_DONTWAIT);
                if (got > 0)
                    bufs[i].append(b, static_cast<size_t>(got));
                const size_t at = bufs[i].find(text);
                if (!done[i] && at != std::string::npos) {
                    bufs[i].erase(0, at + text.size());
                    done[i] = true;
                    at_ms[i] = ms_since(t0);
                    --left;
                }
            }
        }
        return true;
    }
};

// ---- loopback TCP echo of the same line ------------------------------------------------

double g_echo_median_ms = 0;

void BM_LoopbackTcpEcho(benchmark::State &state)
{
    LoopbackServer echo(echo_connection);
    const int fd = tcp_connect(echo.port());
    const std::string line = "$P1T0#EXT-ECHO-CMD BENCH,123456\r";
    std::vector<double> lat;
    std::string buf;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (!wait_text(fd, line, 2000, buf)) {
            state.SkipWithError("echo lost");
            break;
        }
        lat.push_back(ms_since(t0));
    }
    close(fd);
    g_echo_median_ms = percentile(lat, 0.5);
    state.counters["median_us"] = g_echo_median_ms * 1000;
    state.counters["p99_us"] = percentile(lat, 0.99) * 1000;
}
BENCHMARK(BM_LoopbackTcpEcho)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// ---- fan-out ---------------------------------------------------------------------------

void BM_NotificationFanOut(benchmark::State &state)
{
    Server tcp1({bin("okl_streamd"), "-p", "5000"});
    Server tcp2({bin("okl_streamd"), "-p", "5001"});
    Server udp({bin("okl_dgramd"), "-p", "50000"});
    Receivers rx;
    for (int port : {5000, 5001}) {
        for (int i = 0; i < 32; ++i) {
            const int fd = handshake(port, 10000, 2000, 1);
            if (fd < 0) {
                state.SkipWithError("TCP server did not answer");
                return;
            }
            rx.add(fd);
        }
    }
    for (int i = 0; i < 10; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(50000);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        std::string buf;
        bool ok = false;
        for (int k = 0; k < 100 && !ok; ++k) {
            send(fd, "#\r", 2, 0);
            ok = wait_text(fd, "~01@ OK\r\n", 100, buf);
        }
        if (!ok) {
            state.SkipWithError("UDP server did not answer");
            return;
        }
        rx.add(fd);
    }
    std::vector<double> lat, tcp_last, udp_last;
    long n = 0;
    for (auto _ : state) {
        const std::string value = std::to_string(++n);
        const std::string line = "$P1T0#EXT-ECHO-CMD BENCH," + value + "\r";
        const auto t0 = Clock::now();
        tcp1.write_line(line);
        tcp2.write_line(line);
        udp.write_line(line);
        if (!rx.all_have("~01@BENCH " + value + " \r\n", 5000, t0)) {
            state.SkipWithError("a receiver missed the line");
            break;
        }
        lat.push_back(ms_since(t0));
        tcp_last.push_back(*std::max_element(rx.at_ms.begin(), rx.at_ms.begin() + 64));
        udp_last.push_back(*std::max_element(rx.at_ms.begin() + 64, rx.at_ms.end()));
    }
    const double med = percentile(lat, 0.5);
    state.counters["median_us"] = med * 1000;
    state.counters["p99_us"] = percentile(lat, 0.99) * 1000;
    state.counters["tcp_last_median_us"] = percentile(tcp_last, 0.5) * 1000;
    state.counters["udp_last_median_us"] = percentile(udp_last, 0.5) * 1000;
    if (g_echo_median_ms > 0)
        state.counters["x_tcp_echo"] = med / g_echo_median_ms;
    state.counters["rss_streamd_32_kib"] = static_cast<double>(tcp1.rss_kib());
    state.counters["rss_dgramd_10_kib"] = static_cast<double>(udp.rss_kib());
}
BENCHMARK(BM_NotificationFanOut)->Iterations(500)->Unit(benchmark::kMicrosecond);

// ---- a burst of datagrams ---------------------------------------------------------------
// One peer sends 200 handshakes back to back and waits for the 200 answers; beside it the
// same 200 as single request/answer round trips, and a loopback UDP echo of the burst.

constexpr int kBurst = 200;
const std::string kHandshake = "#\r";
const std::string kAnswer = "~01@ OK\r\n";

// A datagram socket aimed at 127.0.0.1:port.
int udp_to(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    return fd;
}

// Waits for n datagrams equal to want; false on time-out or another datagram.
bool datagrams(int fd, size_t n, const std::string &want, int ms)
{
    char b[2048];
    for (size_t i = 0; i < n; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        const ssize_t got = recv(fd, b, sizeof(b), 0);
        if (got < 0 || want.compare(0, std::string::npos, b, static_cast<size_t>(got)) != 0)
            return false;
    }
    return true;
}

// Asks for a handshake until the server answers (at most 10 s): before it has bound its
// port, the kernel's refusal ends each try at once.
bool udp_server_up(int fd)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::string buf;
    while (Clock::now() < end) {
        send(fd, kHandshake.data(), kHandshake.size(), 0);
        if (wait_text(fd, kAnswer, 100, buf))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

double g_udp_echo_burst_ms = 0;
double g_udp_round_trips_ms = 0;

void BM_LoopbackUdpEchoBurst(benchmark::State &state)
{
    const int srv = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof(a);
    bind(srv, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    getsockname(srv, reinterpret_cast<sockaddr *>(&a), &l);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char b[2048];
        while (!stop) {
            pollfd p{srv, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fl = sizeof(from);
            const ssize_t n = recvfrom(srv, b, sizeof(b), 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n >= 0)
                sendto(srv, b, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), fl);
        }
    });
    const int fd = udp_to(ntohs(a.sin_port));
    std::vector<double> lat;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBurst; ++i)
            send(fd, kHandshake.data(), kHandshake.size(), 0);
        if (!datagrams(fd, kBurst, kHandshake, 2000)) {
            state.SkipWithError("echo lost");
            break;
        }
        lat.push_back(ms_since(t0));
    }
    stop = true;
    echo.join();
    close(fd);
    close(srv);
    g_udp_echo_burst_ms = percentile(lat, 0.5);
    state.counters["median_us"] = g_udp_echo_burst_ms * 1000;
}
BENCHMARK(BM_LoopbackUdpEchoBurst)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_UdpRoundTrips(benchmark::State &state)
{
    Server udp({bin("okl_dgramd"), "-p", "50002"});
    const int fd = udp_to(50002);
    const bool up = udp_server_up(fd);
    std::vector<double> lat;
    for (auto _ : state) {
        if (!up) {
            state.SkipWithError("UDP server did not answer");
            break;
        }
        const auto t0 = Clock::now();
        bool ok = true;
        for (int i = 0; i < kBurst && ok; ++i) {
            send(fd, kHandshake.data(), kHandshake.size(), 0);
            ok = datagrams(fd, 1, kAnswer, 2000);
        }
        if (!ok) {
            state.SkipWithError("an answer was lost");
            break;
        }
        lat.push_back(ms_since(t0));
    }
    close(fd);
    g_udp_round_trips_ms = percentile(lat, 0.5);
    state.counters["median_us"] = g_udp_round_trips_ms * 1000;
}
BENCHMARK(BM_UdpRoundTrips)->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_UdpBurst(benchmark::State &state)
{
    Server udp({bin("okl_dgramd"), "-p", "50003"});
    const int fd = udp_to(50003);
    const bool up = udp_server_up(fd);
    std::vector<double> lat;
    for (auto _ : state) {
        if (!up) {
            state.SkipWithError("UDP server did not answer");
            break;
        }
        const auto t0 = Clock::now();
        for (int i = 0; i < kBurst; ++i)
            send(fd, kHandshake.data(), kHandshake.size(), 0);
        if (!datagrams(fd, kBurst, kAnswer, 2000)) {
            state.SkipWithError("an answer of the burst was lost");
            break;
        }
        lat.push_back(ms_since(t0));
    }
    close(fd);
    const double med = percentile(lat, 0.5);
    state.counters["median_us"] = med * 1000;
    state.counters["p99_us"] = percentile(lat, 0.99) * 1000;
    if (g_udp_round_trips_ms > 0)
        state.counters["x_round_trips"] = med / g_udp_round_trips_ms;
    if (g_udp_echo_burst_ms > 0)
        state.counters["x_udp_echo"] = med / g_udp_echo_burst_ms;
    state.counters["rss_dgramd_kib"] = static_cast<double>(udp.rss_kib());
}
BENCHMARK(BM_UdpBurst)->Iterations(200)->Unit(benchmark::kMicrosecond);

// ---- memory idle and start-up ----------------------------------------------------------

void BM_StartToFirstHandshake(benchmark::State &state)
{
    std::vector<double> lat;
    long rss = -1;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Server s({bin("okl_streamd"), "-p", "5002"});
        const int fd = handshake(5002, 10000, 2000, 1);
        if (fd < 0) {
            state.SkipWithError("no handshake");
            break;
        }
        lat.push_back(ms_since(t0));
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rss = s.rss_kib();
    }
    state.counters["median_ms"] = percentile(lat, 0.5);
    state.counters["p99_ms"] = percentile(lat, 0.99);
    state.counters["rss_streamd_idle_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_StartToFirstHandshake)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_IdleMemory(benchmark::State &state)
{
    long rss_udp = -1;
    for (auto _ : state) {
        Server udp({bin("okl_dgramd"), "-p", "50001"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss_udp = udp.rss_kib();
    }
    state.counters["rss_dgramd_idle_kib"] = static_cast<double>(rss_udp);
}
BENCHMARK(BM_IdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- stages ----------------------------------------------------------------------------

int run_core() { return session_core(); }

// The server programs find the protocol library in SRV_BENCH_LIB_DIR when it is given.
void prepare()
{
    if (const char *dir = getenv("SRV_BENCH_LIB_DIR")) {
        const char *lp = getenv("LD_LIBRARY_PATH");
        setenv("LD_LIBRARY_PATH", (std::string(dir) + (lp != nullptr ? std::string(":") + lp : "")).c_str(), 1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return staged_main(argc, argv, {kStageEnv, run_core, prepare, OKL_SANDBOX_BIN, OKL_BUILD_DIR_PATH});
}
