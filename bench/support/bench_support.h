// Helpers the benchmarks share: their own path (to run themselves in the sandbox), time
// and percentiles of samples, a loopback TCP client of the control servers and a loopback
// TCP server of the benchmark's own (the floor of a request and its answer).
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline std::string self_exe()
{
    char buf[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// A TCP connection to 127.0.0.1:port without Nagle's delay, or -1.
inline int tcp_connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// Reads fd into buf until text has arrived (stream) or one datagram holding it came; the
// text and what came before it are taken out of buf. False on time-out or end.
inline bool wait_text(int fd, const std::string &text, int ms, std::string &buf)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const size_t at = buf.find(text);
        if (at != std::string::npos) {
            buf.erase(0, at + text.size());
            return true;
        }
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        char b[4096];
        const ssize_t n = recv(fd, b, sizeof(b), 0);
        if (n <= 0)
            return false;
        buf.append(b, static_cast<size_t>(n));
    }
}

// Connects to a control server until it answers a handshake (each try waits answer_ms,
// then retry_ms before the next); the connected socket, or -1 after ms.
inline int handshake(int port, int ms, int answer_ms = 1000, int retry_ms = 5)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const int fd = tcp_connect(port);
        if (fd >= 0) {
            std::string buf;
            if (send(fd, "#\r", 2, MSG_NOSIGNAL) == 2 && wait_text(fd, "~01@ OK\r\n", answer_ms, buf))
                return fd;
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(retry_ms));
    }
    return -1;
}

// A loopback TCP server on a port of its own: serve(fd) runs for each connection accepted,
// one after the other, which is closed after it; until the server is destroyed.
class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int)> serve)
    {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof(a);
        if (bind(lfd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(lfd_, 64) != 0 ||
            getsockname(lfd_, reinterpret_cast<sockaddr *>(&a), &l) != 0)
            return;
        port_ = ntohs(a.sin_port);
        th_ = std::thread([this, serve] {
            while (!stop_) {
                const int c = accept(lfd_, nullptr, nullptr);
                if (c < 0)
                    continue;
                int on = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                if (!stop_)
                    serve(c);
                close(c);
            }
        });
    }
    ~LoopbackServer()
    {
        stop_ = true;
        if (th_.joinable()) {
            const int wake = tcp_connect(port_);
            if (wake >= 0)
                close(wake);
            th_.join();
        }
        close(lfd_);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    // The port, or -1 when it could not listen.
    int port() const { return port_; }

private:
    int lfd_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::thread th_;
};

// Sends back what the connection sends until it closes.
inline void echo_connection(int c)
{
    char b[4096];
    for (ssize_t n; (n = recv(c, b, sizeof(b), 0)) > 0;)
        send(c, b, static_cast<size_t>(n), MSG_NOSIGNAL);
}

}  // namespace benchsupport

#endif
