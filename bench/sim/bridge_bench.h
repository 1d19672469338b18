// Helpers of the UART bridge benchmarks: an okl_sim of their own, raw pty opening under the
// root mapping, whole card-link frames, exact byte counts, a bridge program's life and its
// CPU ticks, and the floors a bridge is measured against (a bare pty echo, the card order
// on the card UART directly).
#ifndef OKL_BENCH_BRIDGE_BENCH_H
#define OKL_BENCH_BRIDGE_BENCH_H

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "okl_basespp.h"
#include "okl_root.h"
#include "sim_instance.h"

namespace benchbridge {

using Clock = std::chrono::steady_clock;

// The benchmark's simulator (slot 1 holds the card), started at the first use.
inline SimInstance &sim()
{
    static SimInstance s;
    return s;
}

// Points this process at the simulator; false, with the benchmark skipped, when it did
// not start.
inline bool use_sim(benchmark::State &state)
{
    if (!sim().ok()) {
        state.SkipWithError("okl_sim did not start");
        return false;
    }
    sim().select();
    return true;
}

inline double per_iteration_us(Clock::time_point t0, const benchmark::State &state)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

inline int open_raw(const std::string &abs)
{
    const int fd = open(okl_root_path(abs).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, B19200);
        tcsetattr(fd, TCSANOW, &t);
        tcflush(fd, TCIOFLUSH);
    }
    return fd;
}

// One whole card-link frame (its length from byte 3); false on a silence of timeout_ms.
inline bool read_frame(int fd, int timeout_ms = 2000)
{
    unsigned char buf[300];
    size_t have = 0, want = 4;
    while (have < want) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        const ssize_t n = read(fd, buf + have, sizeof(buf) - have);
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
        if (have >= 4)
            want = 5u + buf[3];
    }
    return true;
}

inline bool read_exactly(int fd, size_t want)
{
    unsigned char buf[64];
    size_t have = 0;
    while (have < want) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return false;
        const ssize_t n = read(fd, buf, std::min(sizeof(buf), want - have));
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// User plus system CPU time of a process, in clock ticks.
inline long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// A bridge's floor: order written on the RS-232 client side and echoed back by a thread on
// the device side of the same port, once per iteration. The microseconds per echo.
inline double pty_echo(benchmark::State &state, const std::vector<unsigned char> &order)
{
    const int client = open_raw("/dev/client-ttyPSC2");
    const int port = open_raw("/dev/ttyPSC2");
    if (client < 0 || port < 0) {
        state.SkipWithError("control port not available");
        return 0;
    }
    std::atomic<bool> run{true};
    std::thread echo([&] {
        unsigned char buf[64];
        while (run) {
            pollfd p = {port, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(port, buf, sizeof(buf));
                if (n > 0 && write(port, buf, static_cast<size_t>(n)) < 0)
                    break;
            }
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (write(client, order.data(), order.size()) != static_cast<ssize_t>(order.size()) ||
            !read_exactly(client, order.size())) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    run = false;
    echo.join();
    close(client);
    close(port);
    return us;
}

// The card order written on the card UART with the EPLD routing it to slot 1, once per
// iteration: what a bridge adds its share to. The microseconds per round trip (0 when
// skipped).
inline double card_order_direct(benchmark::State &state, const std::vector<unsigned char> &order)
{
    if (!use_sim(state))
        return 0;
    const int spp = okl_bspp_open();
    const int uart = open_raw("/dev/ttyPSC4");
    if (spp < 0 || uart < 0) {
        state.SkipWithError("EPLD or card UART not available");
        return 0;
    }
    okl_bspp_write_byte(spp, 0, 0x110, 0x01);
    okl_bspp_write_byte(spp, 0, 0x70, 0);
    okl_bspp_write_byte(spp, 0, 0x30, 0xFE);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (write(uart, order.data(), order.size()) != static_cast<ssize_t>(order.size()) || !read_frame(uart)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    const double us = per_iteration_us(t0, state);
    okl_bspp_write_byte(spp, 0, 0x30, 0xFF);
    okl_bspp_close(spp);
    close(uart);
    return us;
}

// The bridge program at path (argv[0] its short name, its output to /dev/null) running
// until destroyed, then ended with stop_signal.
class BridgeProgram {
public:
    BridgeProgram(const std::string &path, const std::vector<std::string> &argv, int stop_signal)
        : stop_signal_(stop_signal)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char *> a;
            for (const auto &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execv(path.c_str(), a.data());
            _exit(127);
        }
    }
    ~BridgeProgram()
    {
        if (pid_ > 0) {
            kill(pid_, stop_signal_);
            waitpid(pid_, nullptr, 0);
        }
    }
    BridgeProgram(const BridgeProgram &) = delete;
    BridgeProgram &operator=(const BridgeProgram &) = delete;
    pid_t pid() const { return pid_; }

private:
    int stop_signal_;
    pid_t pid_ = -1;
};

// CPU seconds per second the process takes over a quiet spell of `seconds`, measured once
// per iteration, into the counter cpu_share.
inline void idle_cpu_share(benchmark::State &state, pid_t pid, int seconds)
{
    const long hz = sysconf(_SC_CLK_TCK);
    double share = 0;
    for (auto _ : state) {
        const long before = cpu_ticks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const long after = cpu_ticks(pid);
        share = static_cast<double>(after - before) / static_cast<double>(hz) / seconds;
    }
    state.counters["cpu_share"] = share;
}

}  // namespace benchbridge

#endif
