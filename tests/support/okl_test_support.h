// Test helpers for programs that run in the sandbox (platform/okl_sandbox).
#ifndef OKL_TEST_SUPPORT_H
#define OKL_TEST_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "patience.h"

namespace okltest {

// OKL_ROOT of the sandbox ("" outside one).
std::string root();
// Absolute device path mapped under the root.
std::string path(const std::string &abs);
// OKL_SOURCE_DIR, else the source tree the support library was built from.
std::string source_dir();
std::string build_dir();
bool in_sandbox();

std::string read_file(const std::string &file);
void write_file(const std::string &file, const std::string &text);

// A program started as a child; its standard error goes to the sandbox log.
class Program {
public:
    Program() = default;
    explicit Program(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    Program(Program &&o) noexcept;
    Program &operator=(Program &&o) noexcept;
    ~Program();  // SIGTERM, then SIGKILL after 3 s

    pid_t pid() const { return pid_; }
    bool running();
    // Sends sig and waits; returns the wait status (or -1 when it did not end in time).
    int stop(int sig = 15, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the end; returns the wait status or -1 on time-out.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a program to its end and gathers standard output. Returns the exit status
// (128 + signal for a killed program, -1 when it could not be run).
int run(const std::vector<std::string> &argv, std::string *out = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The sandbox log: lines of every program started in it.
class Log {
public:
    Log();  // reads from the current end of the log
    void rewind() { offset_ = 0; }
    // Waits until a line containing needle appears after the reader's position; the
    // position then moves past that line. Returns the line or "" on time-out.
    std::string wait_for(const std::string &needle,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every line since the reader's position, without moving it.
    std::vector<std::string> lines() const;
    bool contains(const std::string &needle) const;
    static std::string file();

private:
    size_t offset_ = 0;
};

// What okl_simctl --root <root> args... prints, parsed (null on failure), asked in-process.
Json::Value simctl(const std::vector<std::string> &args, int *status = nullptr);

// Every time-out of these helpers is scaled by patience() (eventually() is in patience.h).

}  // namespace okltest

#define OKL_REQUIRE_SANDBOX()                                          \
    do {                                                               \
        if (!okltest::in_sandbox())                                    \
            GTEST_SKIP() << "needs the sandbox (platform/okl_sandbox)"; \
    } while (0)

#endif
