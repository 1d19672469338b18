/*
 * Serves register reads and writes on a Unix socket from one background thread, while the test
 * sets values, injects failures and reads the trace from its own thread. The constructor starts
 * serve(), which polls for clients and hands each request to answer(). The register table, failure
 * sets and trace are shared under mutex_; the client set belongs to the server thread until the
 * destructor has joined it.
 */
#include "fake_epld.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace okltest {

namespace {
constexpr uint8_t kOpRead = 1;
constexpr uint8_t kOpWrite = 2;
constexpr uint8_t kStatusFailed = 1;
constexpr uint8_t kStatusBadRequest = 2;
}  // namespace

FakeEpld::FakeEpld(const std::string &root, Writes writes) : writes_(writes)
{
    std::ofstream(root + "/dev/sppchar").put('\0');
    sock_path_ = root + "/dev/sppchar.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminator must fit as well, so a path exactly as long as sun_path is refused.
    if (sock_path_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + sock_path_);
    memcpy(addr.sun_path, sock_path_.c_str(), sock_path_.size() + 1);
    listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        // pipe2 comes last in the condition, so on failure there is no pipe to close.
        if (listen_ >= 0)
            close(listen_);
        throw std::runtime_error("fake EPLD socket " + sock_path_);
    }
    // Started last, because serve() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

FakeEpld::~FakeEpld()
{
    // serve() polls without a timeout; this byte is what wakes it and makes it return.
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
    for (int fd : clients_)
        close(fd);
    close(listen_);
    close(wake_[0]);
    close(wake_[1]);
    unlink(sock_path_.c_str());
}

void FakeEpld::set(uint16_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    regs_[reg] = value;
}

uint8_t FakeEpld::get(uint16_t reg) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = regs_.find(reg);
    return it == regs_.end() ? 0 : it->second;
}

void FakeEpld::fail(uint16_t reg)
{
    std::lock_guard<std::mutex> lk(mutex_);
    failing_regs_.insert(reg);
}

void FakeEpld::fail_access(std::size_t index)
{
    std::lock_guard<std::mutex> lk(mutex_);
    failing_accesses_.insert(index);
}

std::vector<EpldAccess> FakeEpld::trace() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return trace_;
}

std::vector<RegWrite> FakeEpld::writes() const
{
    std::vector<RegWrite> out;
    // trace() locks and returns a copy, so mutex_ must not be held here.
    for (const EpldAccess &a : trace())
        if (!a.read && !a.failed)
            out.emplace_back(a.reg, a.value);
    return out;
}

std::vector<unsigned> FakeEpld::reads() const
{
    std::vector<unsigned> out;
    for (const EpldAccess &a : trace())
        if (a.read && !a.failed)
            out.push_back(a.reg);
    return out;
}

void FakeEpld::clear()
{
    std::lock_guard<std::mutex> lk(mutex_);
    trace_.clear();
    // These indexes count from the start of the trace, so they lose their meaning once it is
    // emptied.
    failing_accesses_.clear();
}

void FakeEpld::serve()
{
    for (;;) {
        // Rebuilt each round: entry 0 is the wake pipe, 1 the listener, clients follow from 2. A
        // client accepted below is first polled in the next round.
        std::vector<pollfd> p = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        for (int fd : clients_)
            p.push_back({fd, POLLIN, 0});
        if (poll(p.data(), p.size(), -1) < 0)
            continue;
        if (p[0].revents)
            return;
        if (p[1].revents & POLLIN) {
            const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                clients_.insert(c);
                ++connections_;
            }
        }
        for (size_t i = 2; i < p.size(); ++i) {
            // A hang-up sets revents too; answer() then finds no data and returns false. Erasing
            // from clients_ does not disturb the loop, which walks p.
            if (p[i].revents && !answer(p[i].fd)) {
                clients_.erase(p[i].fd);
                close(p[i].fd);
                --connections_;
            }
        }
    }
}

// false when the client has gone
bool FakeEpld::answer(int conn)
{
    std::array<uint8_t, 4> req{};
    const ssize_t n = recv(conn, req.data(), req.size(), 0);
    if (n <= 0)
        return false;
    // The reply for a malformed request, which is not traced and so does not shift the access
    // index.
    uint8_t rep[2] = {kStatusBadRequest, 0};
    if (n == 4 && (req[0] == kOpRead || req[0] == kOpWrite)) {
        std::lock_guard<std::mutex> lk(mutex_);
        const bool read = req[0] == kOpRead;
        // High byte first: 0x04, 0x80 is register 0x480.
        const uint16_t reg = static_cast<uint16_t>(req[1] << 8 | req[2]);
        // The trace size before the append is this access's 0-based index; failed accesses are
        // traced and count too.
        const bool failed = failing_regs_.count(reg) != 0 || failing_accesses_.count(trace_.size()) != 0;
        const auto it = regs_.find(reg);
        const uint8_t value = read ? (it == regs_.end() ? 0 : it->second) : req[3];
        trace_.push_back({req, read, reg, value, failed});
        if (failed) {
            rep[0] = kStatusFailed;
        } else {
            rep[0] = 0;
            if (read)
                rep[1] = value;
            else if (writes_ == Writes::stored)
                regs_[reg] = value;
        }
    }
    // Sent after the trace entry is made, so a client holding its reply can rely on trace()
    // showing the access. MSG_NOSIGNAL keeps a vanished client from killing the test with SIGPIPE.
    send(conn, rep, sizeof rep, MSG_NOSIGNAL);
    return true;
}

}  // namespace okltest
