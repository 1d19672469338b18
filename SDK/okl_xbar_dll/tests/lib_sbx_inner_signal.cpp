// The inner-signal bus between processes on the simulated chassis: applications send to
// the core, the core fans events out by registration mask, and registrations of
// processes that are gone are dropped rather than signalled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "okl_test_support.h"
#include "xbar_agent.h"

namespace {

using xbartest::Agent;
using namespace std::chrono_literals;

class InnerSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
    }
    std::unique_ptr<Agent> open_app(const std::string &name, const std::string &mask = "")
    {
        auto a = std::make_unique<Agent>(name);
        EXPECT_EQ("ok", a->ask("open").substr(0, 2));
        if (!mask.empty()) {
            EXPECT_EQ("0", a->ask("register " + mask));
        }
        return a;
    }
    std::unique_ptr<Agent> core_;
};

TEST_F(InnerSignals, EventReachesExactlyTheMatchingProcesses)
{
    auto hub = open_app("okl_hub", "7ff6");
    auto sentry = open_app("okl_sentry", "1800");
    auto panel = open_app("okl_panel", "1");
    auto sender = open_app("okl_streamd");
    const std::string sp = std::to_string(sender->pid());
    const std::string cp = std::to_string(core_->pid());

    EXPECT_EQ("ok", sender->ask("send 1020 812"));
    // The application's datagram to the core, byte for byte (the agent's main thread id
    // is its pid).
    EXPECT_EQ("1 2 " + sp + " 812 1020", core_->ask("fromapp 5000"));

    // The core forwards it with its own source.
    EXPECT_EQ("0", core_->ask("toapp 1 " + sp + " 812 1020"));
    EXPECT_EQ("sig", hub->ask("waitsig 5000"));
    EXPECT_EQ("$(okl_hwsrv[" + cp + "]_" + sp + ",msg,1,812,1020)", hub->ask("rawrecv 1000"));
    EXPECT_EQ("sig", sentry->ask("waitsig 5000"));
    EXPECT_EQ("0 1 " + sp + " 812 1000", sentry->ask("fetch"));
    EXPECT_EQ("none", panel->ask("waitsig 300"));
    EXPECT_EQ("none", panel->ask("rawrecv 0"));
    EXPECT_EQ("none", sender->ask("waitsig 0")) << "not registered";
}

TEST_F(InnerSignals, GoldenDatagramFromAnApplication)
{
    auto hub = open_app("okl_hub");
    const std::string hp = std::to_string(hub->pid());
    // Alarm type 2 for slot 260: the id is cut to 8 bits, the pid to 16.
    EXPECT_EQ("0", hub->ask("alarm 2 260"));
    const unsigned param = (2u << 24) | (4u << 16) | (static_cast<unsigned>(hub->pid()) & 0xFFFF);
    EXPECT_EQ("1 2 " + hp + " " + std::to_string(param) + " 100", core_->ask("fromapp 5000"));
    EXPECT_EQ("0 0 0 0 0", core_->ask("fromapp 0")) << "nothing more waiting";
}

TEST_F(InnerSignals, RegistrationRowsFollowTheMask)
{
    auto hub = open_app("okl_hub", "7ff6");
    const std::string hp = std::to_string(hub->pid());
    EXPECT_EQ("7ff6", core_->ask("dbmark " + hp));
    EXPECT_EQ("0", hub->ask("unregister 6"));
    EXPECT_EQ("7ff0", core_->ask("dbmark " + hp));
    EXPECT_EQ("0", hub->ask("unregister 7ff0"));
    EXPECT_EQ("0", core_->ask("dbhas " + hp));
}

TEST_F(InnerSignals, RegistrantsThatAreGoneAreDroppedNotSignalled)
{
    // A live process that has no socket (its registration outlived its session, and its
    // pid went to another program): it must not get SIGRTMAX-1, whose default ends it.
    Agent ghost("okl_ghost");
    const std::string gp = std::to_string(ghost.pid());
    ASSERT_EQ(gp, ghost.ask("pid"));
    EXPECT_EQ("0", core_->ask("dbrow " + gp + " okl_ghost 7ff6"));
    // A registered process that crashed: its socket file is left without a socket.
    auto crashed = open_app("okl_hub", "7ff6");
    const std::string xp = std::to_string(crashed->pid());
    crashed->kill(SIGKILL);
    // Rows naming pids below 2 would signal a process group or init.
    EXPECT_EQ("0", core_->ask("dbrow 0 okl_zero 7ff6"));
    EXPECT_EQ("0", core_->ask("dbrow 1 okl_init 7ff6"));
    auto live = open_app("okl_panel", "20");

    EXPECT_EQ("0", core_->ask("toapp 1 0 5 20"));
    EXPECT_EQ("sig", live->ask("waitsig 5000"));
    EXPECT_EQ("0 1 0 5 20", live->ask("fetch"));
    EXPECT_EQ(gp, ghost.ask("pid")) << "still alive";
    EXPECT_TRUE(ghost.alive());
    EXPECT_EQ("0", core_->ask("dbhas " + gp));
    EXPECT_EQ("0", core_->ask("dbhas " + xp));
    EXPECT_EQ("1", core_->ask("dbhas " + std::to_string(live->pid())));
}

TEST_F(InnerSignals, SendWithoutACoreLineIsDroppedQuietly)
{
    auto hub = open_app("okl_hub");
    // The core's line is gone from the pid file: nothing to send to.
    const std::string pidfile = okltest::path("/var/run/okl_xbar_dll.pid");
    okltest::write_file(pidfile, "");
    okltest::Log log;
    EXPECT_EQ("ok", hub->ask("send 20 1"));
    EXPECT_EQ("0 0 0 0 0", core_->ask("fromapp 300"));
    EXPECT_NE("", log.wait_for("can not find server", std::chrono::seconds(5)));
}

}  // namespace
