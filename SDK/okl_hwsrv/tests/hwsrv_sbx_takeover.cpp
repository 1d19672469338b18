// One core, always: after a core is killed with kill -9, several servers started at the
// same moment over its pid file; exactly one becomes the core, and an application from
// before the crash keeps the same file and reaches the new core.
#include <sys/wait.h>

#include <array>

#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

constexpr int kRounds = 8;
constexpr int kContenders = 5;

std::string core_line(pid_t pid) { return "okl_hwsrv," + std::to_string(pid) + ",ffff this is core\n"; }

// Starts the contenders at once; returns the one that became the core (the others exit
// 255), or -1.
int race(std::array<std::unique_ptr<okltest::Program>, kContenders> &servers)
{
    for (auto &s : servers)
        s = start_server();
    int refused = 0;
    int core = -1;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (refused < kContenders - 1 && std::chrono::steady_clock::now() < until) {
        refused = 0;
        for (auto &s : servers)
            if (!s->running())
                ++refused;
        std::this_thread::sleep_for(20ms);
    }
    for (int i = 0; i < kContenders; ++i) {
        if (servers[static_cast<size_t>(i)]->running()) {
            if (core >= 0)
                return -2;  // two cores
            core = i;
        } else {
            const int st = servers[static_cast<size_t>(i)]->wait(0ms);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << "status " << st;
        }
    }
    return core;
}

TEST(Takeover, OneCoreEachRoundAndTheOldApplicationFollows)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    auto first = start_server();
    ASSERT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    App early;  // opened before the crash
    ASSERT_TRUE(early.opened());
    struct stat st{};
    ASSERT_EQ(0, stat(pid_file().c_str(), &st));
    const ino_t inode = st.st_ino;

    pid_t crashed = first->pid();
    first->stop(SIGKILL, 5s);
    std::array<std::unique_ptr<okltest::Program>, kContenders> servers;
    for (int round = 0; round < kRounds; ++round) {
        const int core = race(servers);
        ASSERT_GE(core, 0) << "round " << round << (core == -2 ? ": two cores" : ": no core");
        okltest::Program &winner = *servers[static_cast<size_t>(core)];
        EXPECT_TRUE(okltest::eventually(
            [&] { return okltest::read_file(pid_file()) == core_line(winner.pid()); }, 10s))
            << "round " << round;
        ASSERT_EQ(0, stat(pid_file().c_str(), &st));
        EXPECT_EQ(inode, st.st_ino) << "the file was replaced in round " << round;
        EXPECT_NE(crashed, winner.pid());
        if (round + 1 == kRounds)
            break;
        crashed = winner.pid();
        winner.stop(SIGKILL, 5s);
    }

    // The application from before the crash: the new core's device lock excludes it
    // during start-up, its events reach the new core afterwards, and its lock is seen.
    okltest::Program *core = nullptr;
    for (auto &s : servers)
        if (s->running())
            core = s.get();
    ASSERT_NE(nullptr, core);
    ASSERT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    EXPECT_EQ("1", early.ask("getdevlock"));
    EXPECT_EQ("-1", early.ask("devlock 1 0"));
    ASSERT_NE("", log.wait_for("INIT over time =", 40s));
    ASSERT_EQ("0", early.ask("register ffff")) << "the new core cleared the registrations";
    early.ask("send 20 515");
    EXPECT_TRUE(early.wait_event(0x20, 515, 5s));
    EXPECT_EQ("0", early.ask("devlock 1 0"));
    EXPECT_NE("", log.wait_for("APP LOCK Device = ", 5s));
    EXPECT_EQ("0", early.ask("devlock 0 0"));
    EXPECT_EQ(0, core->stop(SIGTERM, 5s));
}

// A process the dead core left behind still holds the file: the file is not stale.
xbartest::AgentCommand cmd_forkhold("forkhold", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    int seconds = 0;
    in >> seconds;
    const pid_t child = fork();
    if (child == 0) {
        // Keeps every descriptor of the core (the pid file's flock included).
        sleep(static_cast<unsigned>(seconds));
        _exit(0);
    }
    return std::to_string(child);
});

TEST(Takeover, AFileHeldByAChildOfTheDeadCoreIsNotStale)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    pid_t child = -1;
    {
        xbartest::Agent core("okl_hwsrv");
        ASSERT_EQ("ok", core.ask("open").substr(0, 2));
        child = std::atoi(core.ask("forkhold 30").c_str());
        ASSERT_GT(child, 0);
        core.kill(SIGKILL);
    }
    struct stat st{};
    ASSERT_EQ(0, stat(pid_file().c_str(), &st));
    const ino_t inode = st.st_ino;
    auto refused = start_server();
    const int status = refused->wait(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
    EXPECT_NE("", log.wait_for("held", 2s));
    kill(child, SIGKILL);
    EXPECT_TRUE(okltest::eventually([&] { return kill(child, 0) != 0; }, 5s));
    auto server = start_server();
    EXPECT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    ASSERT_EQ(0, stat(pid_file().c_str(), &st));
    EXPECT_EQ(inode, st.st_ino);
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}

}  // namespace
