/*
 * Tests the crash handler by letting a forked child crash and reading its log through a pipe. The
 * crash needs a child because the handler ends its process, with status 255. The parent then
 * checks the exit status, the log text and that the pid file can be locked again. The time header
 * is tested without a crash, in the test process itself.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

// GCC 12 at -O2 reports a false maybe-uninitialized read inside <regex>.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>

#include "okl_backtrace.h"
#include "okl_log.h"
#include "okl_pid_file.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

struct Crash {
    // Raw waitpid value: WEXITSTATUS means something only after WIFEXITED.
    int status = 0;
    std::string log;  // what the child's log copy on standard error held
};

// A child that opens its pid file, installs the handler and takes a SIGSEGV.
Crash crash_child()
{
    int p[2];
    if (pipe(p) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], STDERR_FILENO);
        okl_log_open("okl_crasher", LOG_PID, LOG_USER);  // under a root: log lines on stderr
        if (okl_pidf_open(nullptr) < 0)
            _exit(3);
        okl_backtrace_init();
        raise(SIGSEGV);
        // Reached only if the handler returns; 3 and 4 tell a failed start and a returning handler
        // apart from the expected 255.
        _exit(4);
    }
    // With the parent's write end open, the read loop would never see the end of the pipe.
    close(p[1]);
    Crash c;
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid, or a child with much output could block on a full pipe
    // while the parent waits for its exit.
    while ((n = read(p[0], buf, sizeof(buf))) > 0)
        c.log.append(buf, static_cast<size_t>(n));
    close(p[0]);
    waitpid(pid, &c.status, 0);
    return c;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // Going on from at + 1 counts overlapping matches too: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Backtrace, CrashLogsTheStackAndEndsWith255)
{
    TempRoot root;
    Crash c = crash_child();
    ASSERT_TRUE(WIFEXITED(c.status)) << c.log;
    EXPECT_EQ(WEXITSTATUS(c.status), 255) << c.log;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(c.log, m, std::regex("backtrace\\(\\) returned (\\d+) addresses to \n"))) << c.log;
    const int frames = std::stoi(m[1]);
    EXPECT_GT(frames, 1);
    // The number announced in the log must equal the number of frame lines, each marked by one
    // "\t:".
    EXPECT_EQ(count(c.log, "\t:"), static_cast<size_t>(frames)) << c.log;
    EXPECT_NE(c.log.find("0\t:"), std::string::npos);
    EXPECT_NE(c.log.find("DebugBacktrace"), std::string::npos) << c.log;  // symbol texts, not bare addresses
    EXPECT_NE(c.log.find("name=" + std::string(program_invocation_short_name) + ",pid["), std::string::npos)
        << c.log;
    EXPECT_NE(c.log.find("end--------------------------------------\n\n"), std::string::npos) << c.log;
    // Header first, end line last.
    EXPECT_LT(c.log.find("name="), c.log.find("backtrace() returned"));
    EXPECT_LT(c.log.find("backtrace() returned"), c.log.find("end------"));
}

TEST(Backtrace, CrashReleasesThePidFileLock)
{
    TempRoot root;
    Crash c = crash_child();
    ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 255) << c.log;
    // The forked child has the same short name and root, hence the same pid file, and this open
    // does not wait: it succeeds only if the child's lock is gone.
    int fd = okl_pidf_open(nullptr);
    EXPECT_GE(fd, 0);
    okl_pidf_close(fd);
}

TEST(Backtrace, TimeHeader)
{
    char buf[512];
    int n = okl_backtrace_get_time(buf, sizeof(buf));
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    ASSERT_EQ(n, static_cast<int>(strlen(buf)));
    std::string text(buf);
    std::smatch m;
    const std::regex form("name=([^,]+),pid\\[(\\d+)\\],buid data (.+) (.+) \nerror data"
                          "(\\d{4})/(\\d{2})/(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})\n");
    ASSERT_TRUE(std::regex_match(text, m, form)) << text;
    EXPECT_EQ(m[1], program_invocation_short_name);
    EXPECT_EQ(std::stoi(m[2]), getpid());
    // The broken-down form: years from 1900, months from 0.
    EXPECT_EQ(std::stoi(m[5]), tm.tm_year);
    EXPECT_EQ(std::stoi(m[6]), tm.tm_mon);
    EXPECT_GE(std::stoi(m[7]), 1);
    EXPECT_LE(std::stoi(m[7]), 31);
    EXPECT_LE(std::stoi(m[8]), 23);

    char small[10];
    // Ten bytes hold 9 characters and the terminator; the result is the length after the cut, not
    // the full length that snprintf would report.
    EXPECT_EQ(okl_backtrace_get_time(small, sizeof(small)), 9);
    EXPECT_EQ(std::string(small), text.substr(0, 9));
}
