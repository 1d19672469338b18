/*
 * Runs test programs as children, reads the log they share, and puts questions to the simulator.
 * Program keeps hold of one child between calls, while run() starts one, drains its output and
 * reaps it before returning. In the sandbox both send standard error to Log::file(), where Log
 * finds new lines from a byte offset it keeps. Time limits here pass through patient(), and
 * waiting for them is done by polling with short sleeps.
 */
#include "okl_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ctl_protocol.h"
#include "okl_root.h"

extern char **environ;

namespace okltest {

namespace {

// A variable set to the empty string counts as unset and gives dflt too.
std::string env_or(const char *name, const std::string &dflt)
{
    const char *v = getenv(name);
    return (v && *v) ? v : dflt;
}

// The pointers refer to the strings in v, so v must stay alive and unchanged until the spawn call
// has used them. The null marks the end of the array.
std::vector<char *> cargv(const std::vector<std::string> &v)
{
    std::vector<char *> out;
    for (const auto &s : v)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Polls at least once, even with a zero timeout. An error other than EINTR, such as no such child,
// also counts as ended, and *status then keeps the caller's value.
bool wait_pid(pid_t pid, int *status, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + patient(timeout);
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A wait that ran out says what it waited for and how the log ends, so that a failure on a
// busy machine can be told from a fault.
void report_missing_line(const std::string &needle, std::chrono::milliseconds timeout, const std::string &log)
{
    constexpr size_t kTail = 15;
    // When the log ends in a newline, the first step finds that one, so 16 steps leave from on the
    // newline before the last 15 lines. A shorter log gives 0 and is printed whole.
    size_t from = log.size();
    for (size_t n = 0; n <= kTail && from > 0; ++n)
        from = log.rfind('\n', from - 1) == std::string::npos ? 0 : log.rfind('\n', from - 1);
    std::cerr << "[wait] no log line with \"" << needle << "\" within " << patient(timeout).count()
              << " ms (load " << read_file("/proc/loadavg").substr(0, 14) << "); the log ends:\n"
              << log.substr(from == 0 ? 0 : from + 1) << std::flush;
}

}  // namespace

std::string root() { return env_or("OKL_ROOT", ""); }
std::string path(const std::string &abs) { return okl_root_path(abs); }
// Outside ctest: the tree this file lies in (tests/support).
std::string source_dir()
{
    // Three steps up: /src/tests/support/x.cpp gives support, then tests, then /src.
    static const std::string here = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
    return env_or("OKL_SOURCE_DIR", here);
}
std::string build_dir() { return env_or("OKL_BUILD_DIR", ""); }
// OKL_ROOT alone is not enough, since TempRoot sets it outside the sandbox too.
bool in_sandbox() { return !root().empty() && getenv("OKL_SANDBOX_INNER") != nullptr; }

// A file that cannot be opened reads as an empty string, so a log not yet created gives Log an
// offset of 0.
std::string read_file(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &file, const std::string &text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

Program::Program(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e)
        envs.emplace_back(*e);
    for (const auto &kv : env)
        envs.push_back(kv);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // O_APPEND puts each write at the current end, so programs sharing the log do not overwrite
    // one another's lines.
    if (in_sandbox())
        posix_spawn_file_actions_addopen(&fa, 2, Log::file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    auto a = cargv(argv);
    auto e = cargv(envs);
    // After a failed start running() is false, and stop() and wait() return at once with status_,
    // still -1.
    if (posix_spawnp(&pid_, argv[0].c_str(), &fa, nullptr, a.data(), e.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
}

// The source gives up the child, or both destructors would try to stop the same pid.
Program::Program(Program &&o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }

Program &Program::operator=(Program &&o) noexcept
{
    // Without this test, self-assignment would stop the object's own child.
    if (this != &o) {
        if (pid_ > 0)
            stop(SIGTERM, std::chrono::seconds(3));
        pid_ = o.pid_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

// stop() leaves pid_ set on a time-out, which lets the second call reach the same child. With the
// default factor of 3, each wait may last 9 s.
Program::~Program()
{
    if (pid_ > 0 && stop(SIGTERM, std::chrono::seconds(3)) == -1)
        stop(SIGKILL, std::chrono::seconds(3));
}

bool Program::running()
{
    if (pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    // The child is reaped here, so its status is saved for a later wait() or stop(), and pid_ is
    // cleared because the system may reuse the number.
    if (r == pid_) {
        status_ = st;
        pid_ = -1;
        return false;
    }
    return r == 0;
}

int Program::stop(int sig, std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return status_;
    kill(pid_, sig);
    return wait(timeout);
}

// The result is the raw status of waitpid, to be read with WIFEXITED and its relatives: exit code
// 3 comes back as 768, death by SIGTERM as 15. After a time-out pid_ stays, so the call can be
// repeated.
int Program::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return status_;
    int st = -1;
    if (!wait_pid(pid_, &st, timeout))
        return -1;
    status_ = st;
    pid_ = -1;
    return status_;
}

int run(const std::vector<std::string> &argv, std::string *out, std::chrono::milliseconds timeout)
{
    int pfd[2];
    if (pipe2(pfd, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pfd[1], 1);
    if (in_sandbox())
        posix_spawn_file_actions_addopen(&fa, 2, Log::file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    auto a = cargv(argv);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go, or read() would never see the end of file.
    close(pfd[1]);
    if (rc != 0) {
        close(pfd[0]);
        return -1;
    }
    std::string text;
    char buf[4096];
    auto end = std::chrono::steady_clock::now() + patient(timeout);
    // Non-blocking, so that a silent program cannot hold the loop in read() past the deadline.
    fcntl(pfd[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        ssize_t n = read(pfd[0], buf, sizeof(buf));
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno != EAGAIN && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= end) {
            // The kill lets the waitpid below end; the result is then 128 + 9 = 137.
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(pfd[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Replaces the caller's text; the early returns above leave it untouched.
    if (out)
        *out = text;
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

std::string Log::file() { return path("/var/log/messages"); }

Log::Log() { offset_ = read_file(file()).size(); }

// Unlike wait_for(), this also returns a last line that has no newline yet. An offset at or past
// the end of the file gives an empty list.
std::vector<std::string> Log::lines() const
{
    std::string all = read_file(file());
    std::vector<std::string> out;
    if (offset_ >= all.size())
        return out;
    std::istringstream in(all.substr(offset_));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

bool Log::contains(const std::string &needle) const
{
    for (const auto &l : lines())
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

// Each pass scans again from offset_, which moves on a match alone. After a time-out the same
// lines can still be searched for something else, but lines passed over before a match are behind
// the position for later calls.
std::string Log::wait_for(const std::string &needle, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + patient(timeout);
    for (;;) {
        std::string all = read_file(file());
        size_t pos = offset_;
        while (pos < all.size()) {
            size_t nl = all.find('\n', pos);
            if (nl == std::string::npos)
                break;  // a line still being written
            std::string line = all.substr(pos, nl - pos);
            pos = nl + 1;
            if (line.find(needle) != std::string::npos) {
                offset_ = pos;
                return line;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            report_missing_line(needle, timeout, all);
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Asks the simulator over its control socket as okl_simctl does, without starting it: a
// sanitized program costs a few hundred milliseconds of processor time to start and end,
// and tests ask the chassis many times. The status is okl_simctl's (0 answered, 1 not
// reached or refused, 2 no root).
Json::Value simctl(const std::vector<std::string> &args, int *status)
{
    const std::string r = root();
    if (r.empty() || args.empty()) {
        if (status)
            *status = 2;
        return Json::Value();
    }
    {
        static std::mutex m;
        std::lock_guard<std::mutex> lock(m);
        // Reloads when the environment's root differs from okl_root(); the lock keeps two threads
        // from doing this at once. The request itself runs outside the lock.
        if (r != okl_root())
            okl_root_reload();
    }
    Json::Value result;
    std::string err;
    const bool ok = oklsim::ctl_call(args, result, err);
    if (status)
        *status = ok ? 0 : 1;
    return ok ? result : Json::Value();
}

}  // namespace okltest
