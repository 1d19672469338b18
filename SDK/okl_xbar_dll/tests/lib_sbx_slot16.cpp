// Slot services, directions, audio and re-send on the 16-port chassis (a second simulated
// chassis in its own root): two switch chips, eight card slots, a plug-in without the
// forced-value lane operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "okl_test_support.h"
#include "xbar_sbx_commands.h"

namespace {

using namespace xbartest;

// One simulator and two sessions serve the whole suite, so register, route and power changes carry
// over from one test to the next.
class Chassis16 : public ::testing::Test {
protected:
    // Failures here only return early and leave members null. SetUp() then turns that state into a
    // skip or a failure for each test.
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox())
            return;
        const std::string src = okltest::source_dir();
        const std::string chassis = src + "/sim/chassis/chassis16.json";
        const std::string sim = okltest::build_dir() + "/bin/okl_sim";
        if (access(chassis.c_str(), R_OK) != 0 || access(sim.c_str(), X_OK) != 0)
            return;
        root_ = okltest::root() + "/r16";
        // The directory layout must exist before the simulator is started on this root.
        if (okltest::run({src + "/platform/okl_layout", root_}) != 0)
            return;
        sim_ = std::make_unique<okltest::Program>(std::vector<std::string>{sim, "--root", root_, "--chassis", chassis});
        // The socket is the sign that the simulator is ready. If it does not appear, sim_ is set
        // but core_ is not, so the tests fail instead of being skipped.
        if (!okltest::eventually([] { return access((root_ + "/dev/sppchar.sock").c_str(), F_OK) == 0; }))
            return;
        core_ = std::make_unique<Agent>("okl_hwsrv", root_);
        if (core_->ask("open").substr(0, 2) != "ok")
            return;
        // Done before the second session opens. The answer is kept so that SetUp() can show it
        // when the bring-up failed.
        bringup_ = core_->ask("bringup", kBringupWait);
        app_ = std::make_unique<Agent>("okl_hub", root_);
        // An agent that could not open its session is dropped, because SetUp() judges by the
        // pointer alone.
        if (app_->ask("open").substr(0, 2) != "ok")
            app_.reset();
    }
    static void TearDownTestSuite()
    {
        // The sessions end before the simulator they talk to.
        app_.reset();
        core_.reset();
        sim_.reset();
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // sim_ is also null when the layout step failed, so that case is skipped too.
        if (!sim_)
            GTEST_SKIP() << "16-port chassis file or okl_sim missing";
        ASSERT_TRUE(core_ && app_) << "sessions not opened";
        ASSERT_EQ("ok", bringup_.substr(0, 2)) << bringup_;
    }
    // Passes this suite's own root, so that the command reaches the second chassis.
    static Json::Value ctl(const std::vector<std::string> &args) { return simctl_at(root_, args); }

    static inline std::string root_;
    static inline std::unique_ptr<okltest::Program> sim_;
    static inline std::unique_ptr<Agent> core_;
    static inline std::unique_ptr<Agent> app_;
    static inline std::string bringup_;
};

TEST_F(Chassis16, SecondSwitchChipIsReachedByThePagesHighByte)
{
    // 0x0105 is chip 1, page 5.
    EXPECT_EQ("0", app_->ask("wreg 1 0x0105 0x10 0x5A"));
    const Json::Value chips = ctl({"xpt", "chips"})["chips"];
    ASSERT_EQ(2u, chips.size());
    EXPECT_EQ(1, chips[1]["chip"].asInt());
    EXPECT_EQ(0x5A, chips[1]["registers"]["0x05"]["0x10"].asInt());
    // A null entry means that chip 0 has no value recorded for this register, which rules out a
    // write that went to both chips.
    EXPECT_TRUE(chips[0]["registers"]["0x05"]["0x10"].isNull()) << "chip 0 untouched";
    EXPECT_EQ("90", app_->ask("rreg 1 0x0105 0x10"));
    EXPECT_EQ("-2", app_->ask("wreg 1 0x0205 0x10 0x5A"));
    // Chip 2 does not exist among two chips, so the read gives 254 as on the large chassis.
    EXPECT_EQ("254", app_->ask("rreg 1 0x0205 0x10"));
}

TEST_F(Chassis16, EightCardSlots)
{
    // Slot power goes through the core: its power cache knows what the bring-up switched.
    EXPECT_EQ("-2", core_->ask("slotpower 9 1"));
    // Slot 8 is the last one accepted, and 9 above is the first one refused.
    EXPECT_EQ("0", core_->ask("slotpower 8 1"));
    EXPECT_TRUE(ctl({"status", "5"})["powered"].asBool());
    // Switched by core_ but asked through app_, so the state has to be visible across processes.
    EXPECT_EQ("1", app_->ask("getslotpower 8"));
    EXPECT_EQ("-1", app_->ask("getslotpower 9"));
    EXPECT_EQ("-2", app_->ask("forcepower 9 1"));
    EXPECT_EQ("1", app_->ask("online 5"));
    EXPECT_EQ("0", app_->ask("online 3"));
    EXPECT_EQ("-2", app_->ask("backuart 18"));
}

TEST_F(Chassis16, NoForcedValueLaneOperations)
{
    // The fourth argument is the forced value. The call must fail as a whole and not fall back to
    // plain lane switching.
    EXPECT_EQ("-1", app_->ask("vpower 9 1 1 0x5A"));
    // The list counts from 0, so entry 8 is port 9.
    const Json::Value r = ctl({"xpt"})["routes"][8];
    EXPECT_EQ("on", r["power"]["output"][0].asString()) << "lanes untouched";
    // Without a forced value, switching the lanes off and on works as usual.
    EXPECT_EQ("0", app_->ask("vpower 9 1 0"));
    EXPECT_EQ("off", ctl({"xpt"})["routes"][8]["power"]["output"][3].asString());
    EXPECT_EQ("0", app_->ask("vpower 9 1 1"));
    EXPECT_EQ("-2", app_->ask("vio 17 1 1")) << "above the device type";
}

TEST_F(Chassis16, DirectionsAndAudio)
{
    // One group of four results for each port asked. Port 17 lies above the sixteen ports, so its
    // group holds only error codes.
    EXPECT_EQ("0/0/0/0 1/1/1/1 1/-1/1/-1 1/1/1/1 -1/-1/-2/-1", app_->ask("dirs 1 9 12 15 17"));
    EXPECT_EQ("0 | 1", app_->ask("aswitch 3>15"));
    // Entry 14 is output 15, counted from 0.
    EXPECT_EQ(3, ctl({"xpt"})["audio"][14]["input"].asInt());
    EXPECT_EQ("3", app_->ask("astate 15"));
    EXPECT_EQ("-2 | 0", app_->ask("aswitch 1>17"));
    // Input 0 is accepted as a source, while output 17 above is refused.
    EXPECT_EQ("0 | 1", app_->ask("aswitch 0>15"));
}

TEST_F(Chassis16, ResendOnTheSmallChassis)
{
    ASSERT_EQ("0", core_->ask("route 1 9"));
    ASSERT_EQ("0", core_->ask("route 1 15"));
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    // Each card slot carries two ports, so output 9 is on slot 5 and output 15 on slot 8. Those
    // are the two slots whose last frame is checked.
    const Json::Value f5 = ctl({"frames", "5"})["frames"];
    // Keeps size() - 1 from wrapping around on an empty list.
    ASSERT_GE(f5.size(), 1u);
    EXPECT_EQ("EB 5F 0D 02 00 01 A5", f5[f5.size() - 1]["hex"].asString());
    const Json::Value f8 = ctl({"frames", "8"})["frames"];
    ASSERT_GE(f8.size(), 1u);
    EXPECT_EQ("EB 5F 0D 06 00 11 01 22 20 00 A5", f8[f8.size() - 1]["hex"].asString());
    EXPECT_EQ("0", core_->ask("rcount 9"));
    EXPECT_EQ("-2", core_->ask("rcount 17"));
    // The re-send must leave no slot routed on the card UART.
    EXPECT_EQ(0u, ctl({"status"})["uart"]["routed"].size());
}

}  // namespace
