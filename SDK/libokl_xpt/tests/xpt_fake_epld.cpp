#include "xpt_fake_epld.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "okl_root.h"

namespace xpttest {

std::string to_string(const Access &a)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%s %03X=%02X", a.read ? "rd" : "wr", a.reg, a.value);
    return buf;
}

FakeEpld::FakeEpld()
{
    char tmpl[] = "/tmp/xpt-t.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/dev");
    std::ofstream(root_ + "/dev/sppchar").put('\0');

    if (const char *old = getenv("OKL_ROOT")) {
        saved_root_ = old;
        had_saved_root_ = true;
    }
    setenv("OKL_ROOT", root_.c_str(), 1);
    okl_root_reload();

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = root_ + "/dev/sppchar.sock";
    if (sock.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long");
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0 || pipe(stop_pipe_) != 0)
        throw std::runtime_error("fake EPLD socket");
    thread_ = std::thread([this] { serve(); });
}

FakeEpld::~FakeEpld()
{
    if (write(stop_pipe_[1], "x", 1) != 1)
        perror("stop fake EPLD");
    thread_.join();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    if (had_saved_root_)
        setenv("OKL_ROOT", saved_root_.c_str(), 1);
    else
        unsetenv("OKL_ROOT");
    okl_root_reload();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void FakeEpld::set_reg(uint16_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    regs_[reg] = value;
}

void FakeEpld::fail_access(std::size_t index)
{
    std::lock_guard<std::mutex> lk(mutex_);
    failing_.insert(index);
}

std::vector<Access> FakeEpld::trace() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return trace_;
}

void FakeEpld::clear()
{
    std::lock_guard<std::mutex> lk(mutex_);
    trace_.clear();
    failing_.clear();
}

void FakeEpld::serve()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int conn = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                serve_connection(conn);
                close(conn);
            }
        }
    }
}

// One client at a time is enough: a test holds one open descriptor.
void FakeEpld::serve_connection(int conn)
{
    for (;;) {
        pollfd fds[2] = {{conn, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        uint8_t req[4];
        const ssize_t n = recv(conn, req, sizeof req, 0);
        if (n <= 0)
            return;  // client closed
        uint8_t rep[2] = {1, 0};
        if (n == 4 && (req[0] == 1 || req[0] == 2)) {
            std::lock_guard<std::mutex> lk(mutex_);
            const uint16_t reg = static_cast<uint16_t>(req[1] << 8 | req[2]);
            const bool read = req[0] == 1;
            const bool fail = failing_.count(trace_.size()) != 0;
            const auto it = regs_.find(reg);
            const uint8_t value = read ? (it == regs_.end() ? 0 : it->second) : req[3];
            trace_.push_back({read, reg, value});
            rep[0] = fail ? 1 : 0;
            rep[1] = read ? value : 0;
        }
        if (send(conn, rep, sizeof rep, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rep))
            return;
    }
}

}  // namespace xpttest
