// An in-test EPLD: regular file <root>/dev/sppchar and a SOCK_SEQPACKET register server at
// <root>/dev/sppchar.sock (the simulated backend of the register access). Reads answer
// from a register map, writes are logged in order; registers can be made to fail.
#ifndef HW_FAKE_EPLD_H
#define HW_FAKE_EPLD_H

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "okl_basespp.h"
#include "hw_temp_root.h"

using RegWrite = std::pair<unsigned, unsigned>;  // register, value
using Bytes = std::vector<unsigned char>;

// Serves a register map over a sequenced-packet socket from a worker thread, so register calls
// made through okl_bspp_open reach this object and not hardware. The constructor listens before it
// starts the thread and opens its own descriptor last, because that open needs a server to connect
// to. Tests prime registers with set and fail, run the code, then compare the logs from reads and
// writes. mutex_ guards the map, the failing set and both logs, which the test and the worker
// share; clients_ has no lock, since the worker alone uses it until the destructor has joined the
// thread.
class FakeEpld {
public:
    explicit FakeEpld(const TempRoot &root)
    {
        std::ofstream(root.path("/dev/sppchar")).put('\0');
        sock_path_ = root.path("/dev/sppchar.sock");
        listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a;
        memset(&a, 0, sizeof(a));
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, sock_path_.c_str(), sizeof(a.sun_path) - 1);
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(listen_, 8) != 0)
            throw std::runtime_error("register server");
        thread_ = std::thread([this] { serve(); });
        fd_ = okl_bspp_open();
        if (fd_ < 0)
            throw std::runtime_error("okl_bspp_open");
    }
    ~FakeEpld()
    {
        okl_bspp_close(fd_);
        // The worker must be joined before the loop below, because it may still add to or erase
        // from clients_ until then.
        stop_ = true;
        thread_.join();
        for (int c : clients_)
            close(c);
        close(listen_);
        unlink(sock_path_.c_str());
    }
    FakeEpld(const FakeEpld &) = delete;
    FakeEpld &operator=(const FakeEpld &) = delete;

    int fd() const { return fd_; }
    void set(unsigned reg, unsigned value)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        regs_[reg] = static_cast<unsigned char>(value);
    }
    unsigned get(unsigned reg)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // A register that was never set is created here and reads as 0.
        return regs_[reg];
    }
    // The register stays failing for the life of the object; clear_log empties the logs but not
    // this set.
    void fail(unsigned reg)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        failing_.insert(reg);
    }
    std::vector<RegWrite> writes()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return writes_;
    }
    std::vector<unsigned> reads()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return reads_;
    }
    void clear_log()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        writes_.clear();
        reads_.clear();
    }

private:
    void serve()
    {
        while (!stop_) {
            // The poll list is rebuilt on each pass with the listener at index 0. A client
            // accepted in this pass is in clients_ but not in p, so it is first served on the next
            // pass, and erasing from clients_ does not disturb the loop over p.
            std::vector<pollfd> p = {{listen_, POLLIN, 0}};
            for (int c : clients_)
                p.push_back({c, POLLIN, 0});
            // The 10 ms timeout bounds how long an idle server takes to notice stop_.
            if (poll(p.data(), p.size(), 10) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    clients_.push_back(c);
            }
            for (size_t i = 1; i < p.size(); ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) && !answer(p[i].fd)) {
                    close(p[i].fd);
                    clients_.erase(std::find(clients_.begin(), clients_.end(), p[i].fd));
                }
            }
        }
    }
    // false when the connection is gone
    bool answer(int c)
    {
        unsigned char req[4];
        const ssize_t n = recv(c, req, sizeof(req), 0);
        if (n <= 0)
            return false;
        if (n != 4)
            return true;
        // The register number travels high byte first: 0x0E, 0x30 gives 0xE30.
        const unsigned reg = static_cast<unsigned>(req[1]) << 8 | req[2];
        unsigned char rep[2] = {0, 0};
        {
            std::lock_guard<std::mutex> lk(mutex_);
            // A failing register answers status 1 and is neither logged nor changed, so a refused
            // write leaves no entry in writes().
            if (failing_.count(reg)) {
                rep[0] = 1;
            } else if (req[0] == 1) {
                reads_.push_back(reg);
                rep[1] = regs_[reg];
            } else {
                writes_.emplace_back(reg, req[3]);
                regs_[reg] = req[3];
            }
        }
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; without it SIGPIPE
        // would end the test process.
        send(c, rep, sizeof(rep), MSG_NOSIGNAL);
        return true;
    }

    std::string sock_path_;
    int listen_ = -1;
    int fd_ = -1;
    std::vector<int> clients_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<unsigned, unsigned char> regs_;
    std::set<unsigned> failing_;
    std::vector<RegWrite> writes_;
    std::vector<unsigned> reads_;
    std::thread thread_;
};

#endif
