// Sandbox tests of the control servers: a core session (an agent playing okl_hwsrv, or the
// real hardware server), servers started with FIFOs as standard input and output, and
// real TCP, UDP and serial clients.
#ifndef SRV_SBX_SUPPORT_H
#define SRV_SBX_SUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "xbar_agent.h"

extern char **environ;

namespace srvtest {

using namespace std::chrono_literals;
using okltest::Log;

// The exit status of a wait status, -1 for none or a killed process.
inline int exit_status(int st) { return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

inline std::string bin(const std::string &name) { return okltest::build_dir() + "/bin/" + name; }
inline bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }
// The folder of the stand-in protocol library (libokl_cmdset.so) and libokl_srv_nosym.so.
inline std::string stub_dir() { return okltest::build_dir() + "/tests/stub_prtl"; }
inline std::string real_cmdset() { return okltest::build_dir() + "/lib/libokl_cmdset.so"; }
// The environment that makes a network server load the stand-in library.
inline std::vector<std::string> stub_env()
{
    const char *lp = getenv("LD_LIBRARY_PATH");
    return {"LD_LIBRARY_PATH=" + stub_dir() + (lp != nullptr && *lp ? std::string(":") + lp : std::string())};
}

// ---- the core -----------------------------------------------------------------------------

// A core session played by an agent named okl_hwsrv, with the device state normal: enough
// for the servers' own library sessions and for the protocol's gate.
class Core {
public:
    Core() : agent_("okl_hwsrv")
    {
        ok_ = agent_.ask("open").rfind("ok", 0) == 0 && agent_.ask("setstat 1") == "0";
    }
    bool ok() const { return ok_; }
    xbartest::Agent &agent() { return agent_; }

private:
    xbartest::Agent agent_;
    bool ok_ = false;
};

// Tests of a suite sharing one core session, started with the suite.
class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { core_ = new Core; }
    static void TearDownTestSuite()
    {
        delete core_;
        core_ = nullptr;
    }
    static inline Core *core_ = nullptr;
};

// ---- a server with FIFOs as standard input and output ---------------------------------

class Server {
public:
    Server(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}) : argv_(argv)
    {
        static int seq = 0;
        const std::string base = okltest::path("/tmp") + "/srvtest_" + std::to_string(getpid()) + "_" +
                                 std::to_string(++seq);
        in_path_ = base + "_in";
        out_path_ = base + "_out";
        mkfifo(in_path_.c_str(), 0620);
        mkfifo(out_path_.c_str(), 0620);
        // Read-write ends never block at open; the one to the server's standard input is the
        // only writer, so closing it gives the server end of file.
        in_ = open(in_path_.c_str(), O_RDWR | O_CLOEXEC);
        out_ = open(out_path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        std::vector<std::string> envs;
        for (char **e = environ; *e != nullptr; ++e) {
            bool replaced = false;
            for (const std::string &kv : env)
                if (kv.substr(0, kv.find('=') + 1) == std::string(*e).substr(0, kv.find('=') + 1))
                    replaced = true;
            if (!replaced)
                envs.emplace_back(*e);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in_path_.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, Log::file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        // Nothing of the test's own (or of what started it) reaches the server.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        std::vector<char *> a, e;
        for (auto &s : argv_)
            a.push_back(&s[0]);
        a.push_back(nullptr);
        for (auto &s : envs)
            e.push_back(&s[0]);
        e.push_back(nullptr);
        if (posix_spawnp(&pid_, argv_[0].c_str(), &fa, nullptr, a.data(), e.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Server()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_stdin();
        if (out_ >= 0)
            close(out_);
        unlink(in_path_.c_str());
        unlink(out_path_.c_str());
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    pid_t pid() const { return pid_; }
    // Writes text to the server's standard input in one write.
    bool write_stdin(const std::string &text)
    {
        return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void close_stdin()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }
    // The wait status once the server ended within the time, else -1.
    int wait_exit(std::chrono::milliseconds t)
    {
        if (pid_ <= 0)
            return status_;
        const auto end = std::chrono::steady_clock::now() + okltest::patient(t);
        for (;;) {
            int st = 0;
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                status_ = st;
                return st;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(10ms);
        }
    }
    int stop(int sig, std::chrono::milliseconds t = 5s)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
        return wait_exit(t);
    }
    bool running() { return wait_exit(0ms) == -1 && pid_ > 0; }
    // The exit status, or -1 when it did not exit normally in time.
    int exit_code(std::chrono::milliseconds t = 5s)
    {
        const int st = wait_exit(t);
        return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Kernel ids of the server's threads.
    std::set<long> tasks() const
    {
        std::set<long> out;
        DIR *d = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str());
        if (d == nullptr)
            return out;
        while (dirent *de = readdir(d))
            if (de->d_name[0] != '.')
                out.insert(std::atol(de->d_name));
        closedir(d);
        return out;
    }
    // Processor time used so far, in clock ticks (user and system).
    long cpu_ticks() const
    {
        const std::string st = okltest::read_file("/proc/" + std::to_string(pid_) + "/stat");
        const size_t rp = st.rfind(')');
        if (rp == std::string::npos)
            return -1;
        std::istringstream in(st.substr(rp + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> f; ++i) {
            if (i == 14)
                utime = std::atol(f.c_str());
            if (i == 15)
                stime = std::atol(f.c_str());
        }
        return utime + stime;
    }

private:
    std::vector<std::string> argv_;
    std::string in_path_, out_path_;
    int in_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
};

// ---- clients ------------------------------------------------------------------------------

// Bytes gathered from a descriptor; tests wait for texts in them.
class Reader {
public:
    // Waits until needle has arrived; consumes everything up to and including it.
    bool expect(const std::string &needle, std::chrono::milliseconds t = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + okltest::patient(t);
        for (;;) {
            const size_t at = buf_.find(needle);
            if (at != std::string::npos) {
                skipped_ = buf_.substr(0, at);
                buf_.erase(0, at + needle.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(static_cast<int>(left.count())))
                return false;
        }
    }
    // Everything that arrives within t (consumed).
    std::string take(std::chrono::milliseconds t)
    {
        const auto end = std::chrono::steady_clock::now() + t;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(static_cast<int>(left.count())))
                break;
        }
        std::string out;
        out.swap(buf_);
        return out;
    }
    bool eof() const { return eof_; }
    // Waits for the peer's end (all data before it is kept).
    bool wait_eof(std::chrono::milliseconds t)
    {
        const auto end = std::chrono::steady_clock::now() + okltest::patient(t);
        while (!eof_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            fill(static_cast<int>(left.count()));
        }
        return true;
    }
    const std::string &pending() const { return buf_; }
    // What came before the needle of the last successful expect().
    const std::string &skipped() const { return skipped_; }

protected:
    int rfd_ = -1;

private:
    // One read after waiting at most ms; false on time-out or end.
    bool fill(int ms)
    {
        if (eof_ || rfd_ < 0)
            return false;
        pollfd p{rfd_, POLLIN, 0};
        // A signal (the inner-signal handler of a test process) must not end the wait early.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int r;
        while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR)
            ms = std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   end - std::chrono::steady_clock::now())
                                                   .count()));
        if (r <= 0)
            return false;
        char b[4096];
        const ssize_t n = read(rfd_, b, sizeof(b));
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                eof_ = true;
            return !eof_;
        }
        buf_.append(b, static_cast<size_t>(n));
        return true;
    }
    std::string buf_;
    std::string skipped_;
    bool eof_ = false;
};

class TcpClient : public Reader {
public:
    explicit TcpClient(int port, std::chrono::milliseconds t = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + okltest::patient(t);
        do {
            rfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(rfd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0)
                return;
            close(rfd_);
            rfd_ = -1;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
    }
    ~TcpClient()
    {
        if (rfd_ >= 0)
            close(rfd_);
    }
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;
    bool connected() const { return rfd_ >= 0; }
    int fd() const { return rfd_; }
    bool send(const std::string &s)
    {
        size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::send(rfd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    void shutdown_write() { shutdown(rfd_, SHUT_WR); }
    void close_now()
    {
        if (rfd_ >= 0)
            close(rfd_);
        rfd_ = -1;
    }
};

class UdpPeer : public Reader {
public:
    UdpPeer()
    {
        rfd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(rfd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    }
    ~UdpPeer()
    {
        if (rfd_ >= 0)
            close(rfd_);
    }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;
    int port() const
    {
        sockaddr_in a{};
        socklen_t l = sizeof(a);
        getsockname(rfd_, reinterpret_cast<sockaddr *>(&a), &l);
        return ntohs(a.sin_port);
    }
    bool send_to(int port, const std::string &s)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(rfd_, s.data(), s.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a)) ==
               static_cast<ssize_t>(s.size());
    }
    // Each datagram that arrives within t, whole; once `want` have come, only a short
    // while longer for any surplus.
    std::vector<std::string> datagrams(std::chrono::milliseconds t, size_t want = 0)
    {
        std::vector<std::string> out;
        auto end = std::chrono::steady_clock::now() + t;
        for (;;) {
            if (want > 0 && out.size() == want)
                end = std::min(end, std::chrono::steady_clock::now() + 100ms);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{rfd_, POLLIN, 0};
            if (left.count() <= 0)
                return out;
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return out;
            std::string b(70000, '\0');
            const ssize_t n = recv(rfd_, &b[0], b.size(), 0);
            if (n < 0)
                return out;
            b.resize(static_cast<size_t>(n));
            out.push_back(b);
        }
    }
    // The next datagram within t ("" on time-out: check with the bool).
    bool next(std::string &d, std::chrono::milliseconds t)
    {
        pollfd p{rfd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(okltest::patient(t).count())) <= 0)
            return false;
        d.assign(70000, '\0');
        const ssize_t n = recv(rfd_, &d[0], d.size(), 0);
        if (n < 0)
            return false;
        d.resize(static_cast<size_t>(n));
        return true;
    }
};

// A datagram peer that reads each datagram with the time the kernel received it, so that
// tests can order what two peers heard, however late the test reads.
class StampedUdp : public UdpPeer {
public:
    using Clock = std::chrono::system_clock;
    struct Datagram {
        std::string data;
        Clock::time_point at;
    };
    StampedUdp()
    {
        int one = 1;
        setsockopt(rfd_, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof(one));
    }
    // The next datagram within t.
    bool next_stamped(Datagram &d, std::chrono::milliseconds t)
    {
        pollfd p{rfd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(okltest::patient(t).count())) <= 0)
            return false;
        return read_one(d);
    }
    // Every datagram waiting, without waiting.
    std::vector<Datagram> waiting()
    {
        std::vector<Datagram> out;
        Datagram d;
        while (read_one(d))
            out.push_back(d);
        return out;
    }

private:
    bool read_one(Datagram &d)
    {
        char buf[4096];
        char ctl[CMSG_SPACE(sizeof(timespec))];
        iovec iov{buf, sizeof(buf)};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = ctl;
        m.msg_controllen = sizeof(ctl);
        const ssize_t n = recvmsg(rfd_, &m, MSG_DONTWAIT);
        if (n < 0)
            return false;
        d.data.assign(buf, static_cast<size_t>(n));
        d.at = Clock::now();
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
                d.at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                    std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
            }
        }
        return true;
    }
};

// The tester's end of a control serial port: <root>/dev/client-ttyPSC<n>, raw.
class SerialPeer : public Reader {
public:
    explicit SerialPeer(const std::string &dev)
    {
        rfd_ = open(okltest::path(dev).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (rfd_ >= 0) {
            termios t{};
            tcgetattr(rfd_, &t);
            cfmakeraw(&t);
            tcsetattr(rfd_, TCSANOW, &t);
            tcflush(rfd_, TCIOFLUSH);
        }
    }
    ~SerialPeer()
    {
        if (rfd_ >= 0)
            close(rfd_);
    }
    SerialPeer(const SerialPeer &) = delete;
    SerialPeer &operator=(const SerialPeer &) = delete;
    bool ok() const { return rfd_ >= 0; }
    bool send(const std::string &s) { return write(rfd_, s.data(), s.size()) == static_cast<ssize_t>(s.size()); }
};

// Waits until a TCP port accepts connections.
inline bool tcp_ready(int port, std::chrono::milliseconds t = 10s)
{
    return okltest::eventually(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
            close(fd);
            return ok;
        },
        t);
}

// Waits until a UDP port is bound by someone.
inline bool udp_bound(int port, std::chrono::milliseconds t = 10s)
{
    return okltest::eventually(
        [&] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool taken = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0;
            close(fd);
            return taken;
        },
        t);
}

// What the kernel holds for the UDP socket bound to a port: bytes waiting to be read and
// datagrams it dropped because its receive buffer was full (found false when no socket).
struct UdpSocketQueue {
    bool found = false;
    unsigned long waiting = 0;
    unsigned long dropped = 0;
};

inline UdpSocketQueue udp_socket_queue(int port)
{
    UdpSocketQueue q;
    std::istringstream in(okltest::read_file("/proc/net/udp"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream f(line);
        std::vector<std::string> col;
        for (std::string c; f >> c;)
            col.push_back(c);
        if (col.size() < 13)
            continue;
        const size_t colon = col[1].find(':');
        if (colon == std::string::npos || std::stoul(col[1].substr(colon + 1), nullptr, 16) != static_cast<unsigned long>(port))
            continue;
        const size_t q_colon = col[4].find(':');
        q.found = true;
        q.waiting = std::stoul(col[4].substr(q_colon + 1), nullptr, 16);
        q.dropped = std::stoul(col[12]);
        return q;
    }
    return q;
}

// Waits until the server bound to the port has read every datagram the kernel held for it.
inline bool udp_socket_drained(int port, std::chrono::milliseconds t = 10s)
{
    return okltest::eventually(
        [&] {
            const UdpSocketQueue q = udp_socket_queue(port);
            return q.found && q.waiting == 0;
        },
        t);
}

// Whether the process catches SIGHUP, SIGINT, SIGPIPE and SIGTERM (its handler is in place).
inline bool catches_signals(pid_t pid)
{
    std::istringstream in(okltest::read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) != 0)
            continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        unsigned long long want = 0;
        for (int s : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
            want |= 1ull << (s - 1);
        return (mask & want) == want;
    }
    return false;
}

// The kernel id of the thread that appeared in the server after `before`.
inline long new_task(const Server &srv, const std::set<long> &before, std::chrono::milliseconds t = 5s)
{
    long found = -1;
    okltest::eventually(
        [&] {
            for (long id : srv.tasks())
                if (before.count(id) == 0)
                    found = id;
            return found > 0;
        },
        t);
    return found;
}

// Whether a descriptor link ("socket:[inode]") of the process is a TCP or UDP socket.
inline bool is_inet_socket(pid_t pid, const std::string &link)
{
    if (link.rfind("socket:[", 0) != 0)
        return false;
    const std::string inode = link.substr(8, link.size() - 9);
    for (const char *table : {"tcp", "udp"}) {
        std::istringstream in(okltest::read_file("/proc/" + std::to_string(pid) + "/net/" + table));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string col;
            for (int i = 0; i < 10 && f >> col; ++i) {
            }
            if (col == inode)
                return true;
        }
    }
    return false;
}

// ---- start-up failures ----------------------------------------------------------------

// A socket of the type bound to the port (and listening, for a stream), taking the port
// from a server; -1 when it could not be had.
inline int occupy_port(int type, int port)
{
    const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || (type == SOCK_STREAM && listen(s, 1) != 0)) {
        close(s);
        return -1;
    }
    return s;
}

// Starts argv and expects it to end with status 255 within 10 s, having logged each of lines.
inline void expect_ends_logging(const std::vector<std::string> &argv, const std::vector<std::string> &lines)
{
    Log log;
    Server srv(argv);
    EXPECT_EQ(255, srv.exit_code(10s)) << argv[0];
    for (const std::string &l : lines)
        EXPECT_TRUE(log.contains(l)) << l;
}

}  // namespace srvtest

#define SRV_REQUIRE(...)                                                          \
    do {                                                                          \
        OKL_REQUIRE_SANDBOX();                                                    \
        for (const std::string &b_ : {__VA_ARGS__})                               \
            if (!srvtest::exists(b_))                                             \
                GTEST_SKIP() << b_ << " is not built";                            \
    } while (0)

#endif
