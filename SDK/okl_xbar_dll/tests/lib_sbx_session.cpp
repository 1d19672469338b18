// Library sessions of a core and applications in separate processes on the simulated
// chassis: roles, pid file, device state, hardware lock and device lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "okl_test_support.h"
#include "okl_xbar_pidfile.h"
#include "xbar_agent.h"

namespace {

// An event log shared by the processes of a test: a count, a stop mark and one letter per
// event, in the order the events happened.
struct EventLog {
    std::atomic<int> count;
    std::atomic<int> stop;
    char events[4000];
};

EventLog *map_log(const std::string &file)
{
    const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    void *p = MAP_FAILED;
    if (ftruncate(fd, sizeof(EventLog)) == 0)
        p = mmap(nullptr, sizeof(EventLog), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<EventLog *>(p);
}

void mark(EventLog *log, char what)
{
    const int i = log->count.fetch_add(1);
    if (i >= 0 && static_cast<size_t>(i) < sizeof(log->events))
        log->events[i] = what;
}

// "hog FILE ROUNDS": short hardware transactions back to back, each marked 'h' while the
// lock is held, until the stop mark or ROUNDS.
static xbartest::AgentCommand cmd_hog("hog", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string file;
    int rounds = 0;
    in >> file >> rounds;
    EventLog *log = map_log(file);
    if (log == nullptr)
        return std::string("nolog");
    int done = 0;
    for (; done < rounds && log->stop.load() == 0; ++done) {
        if (okl_xbar_lock(h, 0) != 0)
            return std::string("nolock");
        mark(log, 'h');
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        okl_xbar_unlock(h);
    }
    munmap(log, sizeof(EventLog));
    return "rounds " + std::to_string(done);
});

// "cut FILE": marks 'w', takes the lock, marks 'g', releases it and sets the stop mark.
static xbartest::AgentCommand cmd_cut("cut", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string file;
    in >> file;
    EventLog *log = map_log(file);
    if (log == nullptr)
        return std::string("nolog");
    mark(log, 'w');
    const int rc = okl_xbar_lock(h, 0);
    mark(log, 'g');
    if (rc == 0)
        okl_xbar_unlock(h);
    log->stop = 1;
    munmap(log, sizeof(EventLog));
    return std::to_string(rc);
});

using xbartest::Agent;
using xbartest::open_agent;
using namespace std::chrono_literals;

bool chassis_running(const std::string &root) { return access((root + "/dev/sppchar.sock").c_str(), F_OK) == 0; }

class Sessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (!chassis_running(okltest::root()))
            GTEST_SKIP() << "simulated chassis not running";
        // Every test starts without a core.
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
    }
};

int word(const std::string &line, int i)
{
    std::istringstream in(line);
    std::string w;
    for (int k = 0; k <= i; ++k)
        in >> w;
    return std::atoi(w.c_str());
}

TEST_F(Sessions, ApplicationBeforeTheCoreFails)
{
    okltest::Log log;
    Agent app("okl_hub");
    EXPECT_EQ("null", app.ask("open"));
    EXPECT_NE("", log.wait_for("open pid file err", std::chrono::seconds(5)));
}

TEST_F(Sessions, RolesByProgramName)
{
    Agent core("okl_hwsrv");
    const std::string c = core.ask("open");
    ASSERT_EQ("ok", c.substr(0, 2)) << c;
    EXPECT_EQ(34, word(c, 1));
    EXPECT_EQ(17, word(c, 2));
    EXPECT_EQ(1, word(c, 3)) << "okl_hwsrv opens as core";
    EXPECT_EQ(34, word(c, 4)) << "queues hold devtype pairs";
    EXPECT_EQ(0x0100000A, word(c, 5));
    const std::string pidline = okltest::read_file(okltest::path("/var/run/okl_xbar_dll.pid"));
    EXPECT_EQ("okl_hwsrv," + std::to_string(core.pid()) + ",ffff this is core\n", pidline);
    EXPECT_EQ(0, access(okltest::path("/var/run/okl_hwsrv_" + std::to_string(core.pid())).c_str(), F_OK));

    Agent upper("OKL_HWSRV");
    const std::string u = upper.ask("open");
    ASSERT_EQ("ok", u.substr(0, 2)) << u;
    EXPECT_EQ(0, word(u, 3)) << "any other name, case included, opens as application";
    EXPECT_EQ("0", upper.ask("close"));

    // A second core while the first runs is refused.
    Agent second("okl_hwsrv");
    EXPECT_EQ("null", second.ask("open"));

    EXPECT_EQ("0", core.ask("close"));
    EXPECT_NE(0, access(okltest::path("/var/run/okl_xbar_dll.pid").c_str(), F_OK)) << "core close removes it";
    Agent again("okl_hwsrv");
    EXPECT_EQ("ok", again.ask("open").substr(0, 2));
}

TEST_F(Sessions, CoreThatCrashedDoesNotBlockTheNextCore)
{
    Agent early("okl_hub");
    {
        Agent crashed("okl_hwsrv");
        ASSERT_EQ("ok", crashed.ask("open").substr(0, 2));
        ASSERT_EQ("ok", early.ask("open").substr(0, 2));
        crashed.kill(SIGKILL);
    }
    ASSERT_EQ(0, access(okltest::path("/var/run/okl_xbar_dll.pid").c_str(), F_OK)) << "left behind";
    const auto core = open_agent("okl_hwsrv");
    ASSERT_TRUE(core);
    const std::string pidline = okltest::read_file(okltest::path("/var/run/okl_xbar_dll.pid"));
    EXPECT_EQ("okl_hwsrv," + std::to_string(core->pid()) + ",ffff this is core\n", pidline);
    Agent app("okl_hub");
    EXPECT_EQ("ok", app.ask("open").substr(0, 2));
    // An application from before the crash finds the new core through the same file.
    EXPECT_EQ("ok", early.ask("send 20 7"));
    EXPECT_EQ("1 2 " + std::to_string(early.pid()) + " 7 20", core->ask("fromapp 5000"));
}

TEST_F(Sessions, DeviceStateIsSharedAcrossProcesses)
{
    const auto core = open_agent("okl_hwsrv");
    const auto app = open_agent("okl_hub");
    ASSERT_TRUE(core && app);
    EXPECT_EQ("0", app->ask("getstat")) << "init after the core's open";
    EXPECT_EQ("0", app->ask("setstat 2"));
    EXPECT_EQ("2", core->ask("getstat"));
    EXPECT_EQ("0", core->ask("setstat 1"));
    EXPECT_EQ("1", app->ask("getstat"));
}

// Whether another process finds the device lock (a write record lock on the pid file) held.
bool devlock_seen_held_by_another_process()
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(okltest::path("/var/run/okl_xbar_dll.pid").c_str(), O_RDONLY);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 1;
}

TEST_F(Sessions, PidFileAppearsWithTheDeviceLockHeld)
{
    // The core from its pid file to the end of its open: an application that opens the
    // library meanwhile must not take the device lock before the core's start-up.
    const int fd = okl_xbar_pidfile_create_core("okl_hwsrv", getpid());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(devlock_seen_held_by_another_process());
    close(fd);
    EXPECT_FALSE(devlock_seen_held_by_another_process());
    unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
}

TEST_F(Sessions, CoreOpenKeepsTheDeviceLockUntilTheCoreLetsGo)
{
    // An application that waits for the device lock while the core opens gets it only when
    // the core lets go (at the end of its start-up), never in the moment between the core's
    // open and its start-up.
    Agent core("okl_hwsrv");
    ASSERT_EQ("ok", core.ask("open keep").substr(0, 2));
    Agent app("okl_hub");
    ASSERT_EQ("ok", app.ask("open").substr(0, 2));
    EXPECT_EQ("1", app.ask("getdevlock")) << "held once the core's open is over";
    app.send("devlock 1 1");
    EXPECT_EQ("<timeout>", app.read_line(300ms));
    EXPECT_EQ("0", core.ask("devlock 1 1")) << "the core's start-up takes its own lock at once";
    EXPECT_EQ("0", core.ask("devlock 0 0"));
    EXPECT_EQ("0", app.read_line());
    EXPECT_EQ("0", app.ask("devlock 0 0"));
}

TEST_F(Sessions, DeviceLockHeldByTheCoreIsWaitedForByAnApplication)
{
    const auto core = open_agent("okl_hwsrv");
    const auto app = open_agent("okl_hub");
    ASSERT_TRUE(core && app);
    EXPECT_EQ("0", app->ask("getdevlock")) << "free once the core has let it go";

    EXPECT_EQ("0", core->ask("devlock 1 1"));
    EXPECT_EQ("0", core->ask("getdevlock")) << "own lock";
    EXPECT_EQ("1", app->ask("getdevlock"));
    EXPECT_EQ("-1", app->ask("devlock 1 0")) << "not waiting";

    app->send("devlock 1 1");
    EXPECT_EQ("<timeout>", app->read_line(300ms)) << "waits while the core holds it";
    // Inner signals to a waiting application do not break its wait.
    EXPECT_EQ("0", core->ask("devlock 0 0"));
    EXPECT_EQ("0", app->read_line());
    EXPECT_EQ("1", core->ask("getdevlock"));
    EXPECT_EQ("0", app->ask("devlock 0 0"));
    EXPECT_EQ("0", core->ask("getdevlock"));
}

TEST_F(Sessions, HardwareLockExcludesThreadsAndProcesses)
{
    const auto core = open_agent("okl_hwsrv");
    const auto threads = open_agent("okl_hub");
    const auto other = open_agent("okl_panel");
    ASSERT_TRUE(core && threads && other);

    const std::string counter = okltest::path("/tmp/xbar_inside");
    unlink(counter.c_str());
    // Two threads of one process and a third process, all holding the lock in turn: at
    // no time are two of them inside.
    threads->send("lockthreads " + counter + " 15 4");
    other->send("lockloop " + counter + " 30 4");
    core->send("lockloop " + counter + " 10 4");
    EXPECT_EQ("violations 0", threads->read_line(60s));
    EXPECT_EQ("violations 0", other->read_line(60s));
    EXPECT_EQ("violations 0", core->read_line(60s));
}

// A process that takes the lock again as soon as it let go cannot keep a waiting process out:
// the waiter is served after at most the transaction in progress and the one that drew its
// ticket just before it.
TEST_F(Sessions, HardwareLockServesAWaiterBetweenAnotherProcesssTransactions)
{
    const auto core = open_agent("okl_hwsrv");
    const auto hog = open_agent("okl_panel");
    const auto app = open_agent("okl_hub");
    ASSERT_TRUE(core && hog && app);

    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string file = okltest::path("/tmp/lock_events" + std::to_string(attempt));
        unlink(file.c_str());
        EventLog *log = map_log(file);
        ASSERT_NE(nullptr, log);
        hog->send("hog " + file + " 20000");
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (log->count.load() < 20 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(log->count.load(), 20) << "the looping process did not take the lock";
        EXPECT_EQ("0", app->ask("cut " + file, 120s));
        const std::string rounds = hog->read_line(120s);
        ASSERT_EQ("rounds", rounds.substr(0, 6)) << rounds;
        const int n = std::min<int>(log->count.load(), sizeof(log->events));
        const std::string events(log->events, static_cast<size_t>(n));
        munmap(log, sizeof(EventLog));
        const size_t w = events.find('w');
        const size_t g = events.find('g');
        ASSERT_NE(std::string::npos, w) << events;
        ASSERT_NE(std::string::npos, g) << events;
        const std::string between = events.substr(w + 1, g - w - 1);
        EXPECT_LE(between.size(), 2u) << "transactions of the other process while the waiter waited: " << between
                                      << " (of " << rounds << ")";
    }
}

TEST_F(Sessions, NonBlockingLockFailsAtOnceAndHoldsNothing)
{
    const auto core = open_agent("okl_hwsrv");
    const auto a = open_agent("okl_hub");
    const auto b = open_agent("okl_panel");
    ASSERT_TRUE(core && a && b);

    EXPECT_EQ("0", a->ask("lock 0"));
    EXPECT_EQ("-1", b->ask("lock 4"));
    EXPECT_EQ("0", a->ask("unlock"));
    // b's failed attempt left no file lock behind: the core gets the lock without waiting.
    EXPECT_EQ("0", core->ask("lock 4"));
    EXPECT_EQ("0", core->ask("unlock"));
    EXPECT_EQ("0", b->ask("lock 4"));
    EXPECT_EQ("0", b->ask("unlock"));
    EXPECT_EQ("-1", b->ask("unlock")) << "not held";
}

TEST_F(Sessions, CoreOpenWritesDefaultRows)
{
    const auto core = open_agent("okl_hwsrv");
    ASSERT_TRUE(core);
    EXPECT_EQ("24", core->ask("dbcount tabcard"));
    EXPECT_EQ("34", core->ask("dbcount tabinputsignal"));
    EXPECT_EQ("34", core->ask("dbcount tabcmd"));
    EXPECT_EQ("0", core->ask("dbcount tabsignal"));
    EXPECT_NE("0", core->ask("dbcount tabsubfunattribute")) << "provided rows loaded";
}

// The 16-port chassis in a second root with its own simulated chassis.
TEST_F(Sessions, SixteenPortChassis)
{
    const std::string src = okltest::source_dir();
    const std::string chassis = src + "/sim/chassis/chassis16.json";
    const std::string sim = okltest::build_dir() + "/bin/okl_sim";
    if (access(chassis.c_str(), R_OK) != 0 || access(sim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "16-port chassis file or okl_sim missing";
    const std::string root16 = okltest::root() + "/r16";
    ASSERT_EQ(0, okltest::run({src + "/platform/okl_layout", root16}));
    okltest::Program chassis16({sim, "--root", root16, "--chassis", chassis});
    ASSERT_TRUE(okltest::eventually([&] { return chassis_running(root16); }));

    Agent core("okl_hwsrv", root16);
    const std::string c = core.ask("open");
    ASSERT_EQ("ok", c.substr(0, 2)) << c;
    EXPECT_EQ(16, word(c, 1));
    EXPECT_EQ(8, word(c, 2));
    EXPECT_EQ(16, word(c, 4));
    EXPECT_EQ("24", core.ask("dbcount tabcard"));
    EXPECT_EQ("24", core.ask("dbcount tabcardseamless"));
    EXPECT_EQ("16", core.ask("dbcount tabinputsignal"));
    EXPECT_EQ("16", core.ask("dbcount taboutputdisplay"));
    EXPECT_EQ("16", core.ask("dbcount tabcmd"));
    Agent app("okl_hub", root16);
    const std::string a = app.ask("open");
    ASSERT_EQ("ok", a.substr(0, 2)) << a;
    EXPECT_EQ(16, word(a, 1));
}

}  // namespace
