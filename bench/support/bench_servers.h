// What the benchmarks of the control servers share: a program with a FIFO as its standard
// input (a server that takes notification lines there) and the core a server needs (a
// session named okl_hwsrv with the device state normal).
#ifndef BENCH_SERVERS_H
#define BENCH_SERVERS_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_dll.h"
#include "okl_xbar_dll_for_core.h"

#include "bench_support.h"

extern char **environ;

namespace benchsupport {

// A program (found on the path) with a FIFO held open as its standard input and its
// output to /dev/null (standard error to err_file, a path in the root, when given); ended
// with stop_sig when destroyed.
class FifoProgram {
public:
    explicit FifoProgram(const std::vector<std::string> &argv, int stop_sig = SIGTERM, const std::string &err_file = "")
        : stop_sig_(stop_sig)
    {
        static int seq = 0;
        fifo_ = okl_root_path("/tmp/bench_in_" + std::to_string(getpid()) + "_" + std::to_string(++seq));
        mkfifo(fifo_.c_str(), 0620);
        in_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, fifo_.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (err_file.empty())
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addopen(&fa, 2, okl_root_path(err_file).c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0].c_str(), &fa, nullptr, a.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~FifoProgram()
    {
        if (pid_ > 0) {
            kill(pid_, stop_sig_);
            waitpid(pid_, nullptr, 0);
        }
        close(in_);
        unlink(fifo_.c_str());
    }
    FifoProgram(const FifoProgram &) = delete;
    FifoProgram &operator=(const FifoProgram &) = delete;

    void write_line(const std::string &s)
    {
        if (write(in_, s.data(), s.size()) < 0) {
        }
    }
    pid_t pid() const { return pid_; }
    long rss_kib() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string k;
        long v = -1;
        while (in >> k)
            if (k == "VmRSS:" && (in >> v))
                return v;
        return -1;
    }

private:
    int stop_sig_;
    std::string fifo_;
    int in_ = -1;
    pid_t pid_ = -1;
};

// The core of the control servers: a session named okl_hwsrv with the device state normal,
// until its parent goes. Each event the applications send is taken when drain_events is
// set, so that their queue never fills and slows the senders.
inline int session_core(bool drain_events = false)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr)
        return 1;
    okl_xbar_set_devlock(h, 0, 0);  // the core's open leaves it the device lock; no start-up follows
    okl_xbar_set_devstat(h, em_matrix_dev_normal);
    const pid_t parent = getppid();
    while (getppid() == parent) {
        if (!drain_events) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        pollfd p{h->mq_handle->mqdes, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
            okl_xbar_get_inner_signal_fromAPP(h, &sig);
        }
    }
    okl_xbar_close(h);
    return 0;
}

}  // namespace benchsupport

#endif
