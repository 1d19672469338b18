// Helpers of the UART bridge benchmarks: raw pty opening under the root mapping, whole
// card-link frames, exact byte counts and a process's CPU ticks.
#ifndef OKL_BENCH_BRIDGE_BENCH_H
#define OKL_BENCH_BRIDGE_BENCH_H

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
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

#include "okl_root.h"

namespace benchbridge {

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

}  // namespace benchbridge

#endif
