#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "okl_basetool.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string standin_dir()
{
    if (const char *src = getenv("OKL_SOURCE_DIR"))
        return std::string(src) + "/platform/bin";
    // The path is normalised as text only. The hwclock test compares it with what the shell finds
    // through PATH, so both must be spelled alike.
    return (std::filesystem::path(__FILE__).parent_path() / "../../platform/bin").lexically_normal().string();
}

// The stand-ins first on PATH for the life of the object.
class StandinPath {
public:
    // PATH is copied before setenv, because the pointer from getenv may not outlive the change.
    StandinPath() : saved_(getenv("PATH") ? getenv("PATH") : "")
    {
        setenv("PATH", (standin_dir() + ":" + saved_).c_str(), 1);
    }
    ~StandinPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Sets a SIGCHLD action for the life of the object.
class ChildAction {
public:
    explicit ChildAction(void (*handler)(int))
    {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGCHLD, &sa, &saved_);
    }
    ~ChildAction() { sigaction(SIGCHLD, &saved_, nullptr); }
    static void (*current())(int)
    {
        struct sigaction sa {};
        // A null new action makes sigaction report the current one without changing it.
        sigaction(SIGCHLD, nullptr, &sa);
        return sa.sa_handler;
    }

private:
    struct sigaction saved_ {};
};

// The type and volatile are needed because a signal handler writes this counter.
volatile sig_atomic_t m_reaped = 0;
// Several child exits can merge into one SIGCHLD, so the handler loops until no finished child is
// left. The last waitpid may set errno, which the interrupted code must not see changed.
void reap_all(int)
{
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0)
        ++m_reaped;
    errno = saved;
}

TEST(BasetoolShell, SystemRestoresTheChildAction)
{
    // While SIGCHLD is ignored, the kernel discards child statuses and a plain wait fails. Getting
    // 3 back below means the call puts its own action in place and restores SIG_IGN afterwards.
    ChildAction ignore(SIG_IGN);
    EXPECT_EQ(okl_btool_system("exit 0"), 0);
    const int st = okl_btool_system("exit 3");
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(ChildAction::current(), SIG_IGN);
    EXPECT_EQ(okl_btool_system(nullptr), -1);

    EXPECT_EQ(okl_btool_system_sh("true", 3), 0);
    EXPECT_EQ(okl_btool_system_sh("false", 2), -1);
    // With 0 as the second argument even a succeeding command gives -1.
    EXPECT_EQ(okl_btool_system_sh("true", 0), -1);
}

TEST(BasetoolShell, ShellBackIsBoundedAndTerminated)
{
    // The return value is the length kept, not the length produced: 300 zeros into 128 bytes leave
    // 127 and the terminator.
    struct Case {
        const char *cmd;
        int buflen;
        std::string expected;
    } cases[] = {
        {"printf '%0300d' 0", 128, std::string(127, '0')},
        {"printf 'a\\nb\\n'", 128, "a\nb\n"},
        {"true", 128, ""},
        {"printf abc", 1, ""},
        {"printf abcdef", 4, "abc"},
    };
    for (const auto &c : cases) {
        // The buffer is larger than any buflen in the table, so the 'x' at index buflen exists and
        // reveals a write past the limit.
        char buf[200];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(okl_btool_get_shell_back(c.cmd, buf, c.buflen), static_cast<int>(c.expected.size())) << c.cmd;
        EXPECT_EQ(std::string(buf), c.expected) << c.cmd;
        EXPECT_EQ(buf[c.buflen], 'x') << c.cmd;
    }
    char buf[4];
    EXPECT_EQ(okl_btool_get_shell_back(nullptr, buf, 4), -1);
    EXPECT_EQ(okl_btool_get_shell_back("true", buf, 0), -1);
}

TEST(BasetoolShell, ArgvIsPassedWithoutAShell)
{
    TempRoot root;
    const std::string marker = root.path("/tmp/injected");
    // A shell parsing this text could create the marker file through several of its parts. Passed
    // as one argument, it must come back from printf byte for byte.
    const std::string hostile =
        "a'b\"c; touch " + marker + " $(touch " + marker + ") `touch " + marker + "` && echo | > " + marker;
    const char *argv[] = {"printf", "%s", hostile.c_str(), nullptr};
    char out[512];
    int status = -5;
    EXPECT_EQ(okl_btool_run_argv_back(argv, out, sizeof out, &status), static_cast<int>(hostile.size()));
    EXPECT_EQ(std::string(out), hostile);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(BasetoolShell, ArgvRunnerStatus)
{
    // Death by a signal is reported as 128 plus its number, so kill -9 gives 137, apart from the
    // -1 for a program that cannot be started.
    struct Case {
        std::vector<const char *> argv;
        int expected;
    } cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -9 $$"}, 128 + 9},
        {{"/bin/sh", "-c", "exit 4"}, 4},
        {{"okl-no-such-program"}, -1},
        {{"/no/such/path"}, -1},
        // Standard input is not the caller's.
        {{"sh", "-c", "read x; exit 7"}, 7},
    };
    // Each case is copied, since the terminating null pointer is appended to its argv.
    for (auto c : cases) {
        c.argv.push_back(nullptr);
        EXPECT_EQ(okl_btool_run_argv(c.argv.data()), c.expected) << c.argv[0];
    }
    EXPECT_EQ(okl_btool_run_argv(nullptr), -1);
    const char *empty[] = {nullptr};
    EXPECT_EQ(okl_btool_run_argv(empty), -1);
}

TEST(BasetoolShell, ArgvRunnersKeepTheStatusFromTheCallersChildAction)
{
    const char *exit5[] = {"sh", "-c", "exit 5", nullptr};
    const char *print[] = {"sh", "-c", "echo hi; exit 6", nullptr};
    // SIG_IGN and reap_all can both take the child's status before the runner waits for it;
    // SIG_DFL is the ordinary case.
    for (void (*action)(int) : {SIG_IGN, reap_all, SIG_DFL}) {
        ChildAction set(action);
        EXPECT_EQ(okl_btool_run_argv(exit5), 5);
        char out[16];
        int status = -1;
        // 3 is the length of "hi" and its newline; the exit code 6 comes back separately through
        // status.
        EXPECT_EQ(okl_btool_run_argv_back(print, out, sizeof out, &status), 3);
        EXPECT_STREQ(out, "hi\n");
        EXPECT_EQ(status, 6);
        EXPECT_EQ(ChildAction::current(), action);
    }
}

TEST(BasetoolShell, ArgvBackIsBoundedAndTheChildEndsNormally)
{
    const char *argv[] = {"sh", "-c", "printf '%0300d' 0; exit 2", nullptr};
    char out[130];
    memset(out, 'x', sizeof out);
    int status = -1;
    EXPECT_EQ(okl_btool_run_argv_back(argv, out, 128, &status), 127);
    EXPECT_EQ(std::string(out), std::string(127, '0'));
    EXPECT_EQ(out[128], 'x');
    // Status 2 shows that the shell reached its own exit after printing 300 digits, though only
    // 127 were kept.
    EXPECT_EQ(status, 2);

    const char *missing[] = {"okl-no-such-program", nullptr};
    EXPECT_EQ(okl_btool_run_argv_back(missing, out, 128, &status), -1);
    // A failed start also clears the output, which still held the digits of the previous run.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(okl_btool_run_argv_back(argv, out, 0, nullptr), -1);
}

// A player set in-process stands in for the program: its output goes through the same
// bounded reader, its return is the status; nothing is started.
TEST(BasetoolShell, ArgvBackReadsAPlayersOutput)
{
    struct Played {
        // The player gets the argument list and a descriptor to write to. It sends 4 + 300 bytes
        // and returns 4, or -9 if the write falls short.
        static int play(const char *const argv[], int fd)
        {
            const std::string out = std::string(argv[1]) + std::string(300, '0');
            return write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 4 : -9;
        }
    };
    okl_btool_set_player(&Played::play);
    const char *argv[] = {"okl-no-such-program", "eth0", nullptr};
    char out[130];
    memset(out, 'x', sizeof out);
    int status = -1;
    const int n = okl_btool_run_argv_back(argv, out, 128, &status);
    // The player is shared by the whole process, so it is removed as soon as the call is done.
    okl_btool_set_player(nullptr);
    EXPECT_EQ(n, 127);
    // "eth0" takes 4 of the 127 kept characters, leaving 123 zeros.
    EXPECT_EQ(std::string(out), "eth0" + std::string(123, '0'));
    EXPECT_EQ(out[128], 'x');
    EXPECT_EQ(status, 4);
    EXPECT_EQ(okl_btool_run_argv_back(argv, out, 128, &status), -1);  // the real runner again
}

TEST(BasetoolShell, ArgvBackgroundIsNotWaitedFor)
{
    const char *argv[] = {"sh", "-c", "exit 9", nullptr};
    const pid_t pid = okl_btool_run_argv_bg(argv);
    ASSERT_GT(pid, 0);
    int st = 0;
    // The caller has to reap the child. Had the runner already waited for it, this waitpid would
    // fail.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 9);
    const char *missing[] = {"okl-no-such-program", nullptr};
    EXPECT_EQ(okl_btool_run_argv_bg(missing), -1);
}

TEST(BasetoolShell, SelfSpecialFile)
{
    char buf[64];
    okl_btool_get_self_special_file("/var/run/", buf, sizeof buf);
    EXPECT_EQ(std::string(buf),
              "/var/run/" + std::string(program_invocation_short_name) + "_" + std::to_string(getpid()));
    char small[8];
    memset(small, 'x', sizeof small);
    // The stated length is 6 in an array of 8: five characters and the terminator fit, and
    // small[6] must stay untouched.
    okl_btool_get_self_special_file("/var/run/", small, 6);
    EXPECT_STREQ(small, "/var/");
    EXPECT_EQ(small[6], 'x');
}

TEST(BasetoolShell, HardwareClockCommandsReachOnlyTheStandin)
{
    TempRoot root;
    StandinPath path;
    // Never the host's own hwclock.
    char found[512];
    okl_btool_get_shell_back("command -v hwclock", found, sizeof found);
    // This must be an ASSERT, since it ends the test before the clock is touched. The shell's
    // trailing newline belongs to the file name, so parent_path drops it.
    ASSERT_EQ(std::filesystem::path(found).parent_path(), std::filesystem::path(standin_dir())) << found;
    EXPECT_EQ(okl_btool_set_rc2s(), 0);
    EXPECT_EQ(okl_btool_set_s2rc(), 0);
    EXPECT_EQ(read_file(root.path("/tmp/standin.log")), "hwclock -s\nhwclock -w\n");
}

TEST(BasetoolShell, StandinsRefuseToRunWithoutARoot)
{
    const char *saved = getenv("OKL_ROOT");
    // The value is copied before unsetenv; afterwards saved serves only to tell whether the
    // variable was set.
    const std::string keep = saved ? saved : "";
    unsetenv("OKL_ROOT");
    for (const char *tool : {"hwclock", "okl_ifcfg", "okl_version"}) {
        const std::string file = standin_dir() + "/" + tool;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        const char *argv[] = {file.c_str(), "-w", nullptr};
        EXPECT_EQ(okl_btool_run_argv(argv), 1) << tool;
    }
    // A root of "/" is refused in the same way as a missing one.
    setenv("OKL_ROOT", "/", 1);
    const std::string version = standin_dir() + "/okl_version";
    const char *argv[] = {version.c_str(), "x", "1.0.0", nullptr};
    EXPECT_EQ(okl_btool_run_argv(argv), 1);
    if (saved)
        setenv("OKL_ROOT", keep.c_str(), 1);
    else
        unsetenv("OKL_ROOT");
}

} // namespace
