/*
 * Checks the okl_pidf calls for pid file locking between real processes. The fixture gives each
 * test a temporary root and opens the log, and the tests compete for lock files under that root's
 * /var/run. Because a process does not conflict with its own lock, rivals and dependencies are
 * forked children, which can run under another program name to own another file. Gates put the
 * steps of parent and child in order, so a test acts only once the child has reached a known
 * state.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <string>

#include "okl_log.h"
#include "okl_pid_file.h"
#include "stderr_capture.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

// A one-way signal between a parent and its forked child.
class Gate {
public:
    Gate()
    {
        if (pipe(fd_) != 0)
            throw std::runtime_error("pipe");
    }
    ~Gate()
    {
        close(fd_[0]);
        close(fd_[1]);
    }
    // One byte goes into the pipe per call, and it stays there until a wait takes it, so the gate
    // may be opened before the other side starts waiting.
    void open_gate() { (void)!write(fd_[1], "x", 1); }
    // Takes the byte out on success, so one opening satisfies one wait. The time limit turns a
    // child that never signals into a failed assertion instead of a hung test run.
    bool wait(int ms = 10000)
    {
        pollfd p = {fd_[0], POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        char c;
        return read(fd_[0], &c, 1) == 1;
    }
    // Polls without blocking. A true result uses up the signal, so a second call would return
    // false.
    bool is_open() { return wait(0); }

private:
    // After fork both processes hold both ends. The waiting side therefore keeps a write end open
    // itself and sees no end of file when the other process dies; only the timeout ends that wait.
    int fd_[2];
};

// Runs body in a forked child under the given program name; the child exits with body's result.
template <typename F>
pid_t fork_program(const char *name, F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // A null name keeps the test's own program name, so the child competes for the same pid
        // file as the parent.
        if (name)
            program_invocation_short_name = const_cast<char *>(name);
        // _exit skips the atexit handlers and static destructors inherited from the test process,
        // and the child never returns into the test body.
        _exit(body());
    }
    return pid;
}

// Returns the raw wait status: 0 means a normal exit with code 0, while an exit code of 1 or a
// fatal signal gives a nonzero value.
int wait_exit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class PidFile : public ::testing::Test {
protected:
    void SetUp() override { okl_log_open("test_pid_file", LOG_PID, LOG_USER); }
    // Follows the current program name, which is why fork_program can give a child a separate
    // file: the name okl_dep_holder leads to /var/run/okl_dep_holder.pid under the root.
    std::string own_file() const
    {
        return root_.path(std::string("/var/run/") + program_invocation_short_name + ".pid");
    }
    TempRoot root_;
};

} // namespace

TEST_F(PidFile, HoldsTheOwnPidInFourBytes)
{
    int fd = okl_pidf_open(nullptr);
    ASSERT_GE(fd, 0);
    std::ifstream in(own_file(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The pid is stored as a raw 32-bit integer in host byte order, not as decimal text.
    ASSERT_EQ(content.size(), 4u);
    int32_t pid;
    memcpy(&pid, content.data(), 4);
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(okl_pidf_get_lock(fd, nullptr), 0);  // the own lock does not conflict
    EXPECT_EQ(okl_pidf_close(fd), 0);
}

TEST_F(PidFile, ASecondInstanceIsRefusedAndLearnsTheHolder)
{
    Gate ready, done;
    pid_t first = fork_program(nullptr, [&] {
        int fd = okl_pidf_open(nullptr);
        // Opened even if the lock was not obtained, so that failure shows up as exit code 1 below
        // rather than as a timeout here.
        ready.open_gate();
        done.wait();
        return fd >= 0 ? 0 : 1;
    });
    ASSERT_TRUE(ready.wait());
    {
        StderrCapture err;
        EXPECT_EQ(okl_pidf_open(nullptr), -1);
        err.restore();
        EXPECT_NE(err.text().find("have lock by " + std::to_string(first)), std::string::npos) << err.text();
    }
    // A plain descriptor is enough to ask about the lock; this process holds none, so the query
    // returns 1 and fills in the child's pid.
    int fd = open(own_file().c_str(), O_RDWR);
    pid_t holder = 0;
    EXPECT_EQ(okl_pidf_get_lock(fd, &holder), 1);
    EXPECT_EQ(holder, first);
    close(fd);

    done.open_gate();
    EXPECT_EQ(wait_exit(first), 0);
    // The same call that was refused above succeeds once the holder has exited, so the refusal has
    // no lasting effect.
    fd = okl_pidf_open(nullptr);
    EXPECT_GE(fd, 0);
    okl_pidf_close(fd);
}

TEST_F(PidFile, AProcessThatDiesReleasesTheLock)
{
    Gate ready;
    pid_t first = fork_program(nullptr, [&] {
        if (okl_pidf_open(nullptr) < 0)
            return 1;
        ready.open_gate();
        for (;;)
            pause();
    });
    ASSERT_TRUE(ready.wait());
    EXPECT_EQ(okl_pidf_open(nullptr), -1);
    // SIGKILL cannot be caught, so no cleanup code of the child runs and the lock can only go with
    // the process itself.
    kill(first, SIGKILL);
    // Reaping the child first makes sure it is gone before the lock is tried again.
    int status = wait_exit(first);
    EXPECT_TRUE(WIFSIGNALED(status));
    int fd = okl_pidf_open(nullptr);
    EXPECT_GE(fd, 0);
    okl_pidf_close(fd);
}

TEST_F(PidFile, WaitsUntilTheDependencyReleasesItsLock)
{
    Gate ready, closing;
    pid_t dep = fork_program("okl_dep_holder", [&] {
        int fd = okl_pidf_open(nullptr);
        if (fd < 0)
            return 1;
        ready.open_gate();
        // Leaves the parent time to start waiting while the lock is still held. If it did not
        // wait, it would return before closing is opened and the is_open check would fail.
        usleep(300 * 1000);
        closing.open_gate();  // told before the lock goes
        okl_pidf_close(fd);
        pause();  // still running: the close alone must release the waiter
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    int fd = okl_pidf_open("okl_dep_holder");
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(closing.is_open());  // it returned only after the dependency's close
    okl_pidf_close(fd);
    // The dependency sits in pause, so it has to be signalled before it can be reaped.
    kill(dep, SIGTERM);
    wait_exit(dep);
}

TEST_F(PidFile, DependencyEndingReleasesTheWaiter)
{
    Gate ready;
    pid_t dep = fork_program("okl_dep_ender", [&] {
        if (okl_pidf_open(nullptr) < 0)
            return 1;
        ready.open_gate();
        usleep(200 * 1000);
        // No explicit close here: the end of the process is what frees the lock.
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    int fd = okl_pidf_open("okl_dep_ender");
    EXPECT_GE(fd, 0);
    okl_pidf_close(fd);
    EXPECT_EQ(wait_exit(dep), 0);
}

TEST_F(PidFile, MissingDependencyIsNotWaitedFor)
{
    StderrCapture err;
    int fd = okl_pidf_open("okl_never_started");
    err.restore();
    ASSERT_GE(fd, 0);
    // The missing dependency is logged, yet the call goes on to take the caller's own lock.
    EXPECT_NE(err.text().find("open depend"), std::string::npos) << err.text();
    // Own lock taken: another process is refused.
    pid_t other = fork_program(nullptr, [] { return okl_pidf_open(nullptr) == -1 ? 0 : 1; });
    EXPECT_EQ(wait_exit(other), 0);
    okl_pidf_close(fd);
}

TEST_F(PidFile, DependencyNamesStayInTheRunFolder)
{
    EXPECT_EQ(okl_pidf_wait_depend(nullptr), -1);
    // Creates the file that "../tmp/x" would reach from /var/run, so that the refusal below is not
    // just the result of a missing target.
    std::ofstream(root_.path("/tmp/x.pid")) << "x";
    EXPECT_EQ(okl_pidf_wait_depend("../tmp/x"), -1);
    EXPECT_EQ(okl_pidf_close(-1), -1);
}
