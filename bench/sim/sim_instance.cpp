/*
 * Gives a benchmark a private simulator: the constructor prepares a temporary root, forks the
 * program and polls for its socket, and the destructor ends the process and deletes the tree.
 * Failing to create the root or to fork leaves pid_ at -1. Since select() changes the environment
 * of the whole process, it has to be called before library calls meant for this instance.
 */
#include "sim_instance.h"

#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "okl_root.h"

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

}  // namespace

SimInstance::SimInstance(const std::vector<std::string> &sim_args)
{
    char tmpl[] = "/tmp/okl-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    root_ = tmpl;
    std::string chassis = root_ + "/chassis.json";
    std::ofstream(chassis) << "{\"ports\": 34, \"slots\": {\"1\": {\"kind\": \"" OKL_SIM_CARD_KIND "\"}}}\n";
    std::string log = root_ + "/okl_sim.log";

    std::vector<std::string> args{OKL_SIM_BIN, "--root", root_, "--chassis", chassis};
    args.insert(args.end(), sim_args.begin(), sim_args.end());
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(log.c_str(), "a", stderr))
            _exit(127);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return;
    pid_ = pid;
    std::string sock = root_ + "/dev/sppchar.sock";
    // Polls up to 400 times, 25 ms apart, so about 10 s. A child that has already exited is reaped
    // here, and pid_ is reset so the destructor never signals a stale pid.
    for (int i = 0; i < 400; ++i) {
        struct stat st;
        if (stat(sock.c_str(), &st) == 0)
            return;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            fprintf(stderr, "okl_sim ended at start; see %s\n", log.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    fprintf(stderr, "okl_sim did not come up under %s\n", root_.c_str());
}

SimInstance::~SimInstance()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (!root_.empty())
        nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void SimInstance::select() const
{
    setenv("OKL_ROOT", root_.c_str(), 1);
    okl_root_reload();
}
