// okl_sentry on the 16-port chassis (type version 0): start-up over a damaged tuning file,
// supply alarms that this board type does not have, and a reset request that ends it.
#include <sys/wait.h>

#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

class Start16 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return;
        // Second line damaged, and longer than what the monitor writes back.
        okltest::write_file(tuning_path(), "temp_base_val=77\ntemp_retain_time=x" + std::string(300, 'y') + "\n");
        rig_.up();
    }
    static void TearDownTestSuite() { rig_.down(); }
    void SetUp() override { SENTRY_REQUIRE(rig_); }
    static Rig rig_;
};
Rig Start16::rig_;

TEST_F(Start16, TwoFansNoBuzzerAndStatusDigits)
{
    EXPECT_EQ("0000000", Rig::status_digits());
    const Json::Value fans = segment("fan_cfg.segment");
    ASSERT_EQ(2u, fans["value"].size()) << fans;
    const Json::Value alert = segment("alert_cfg.segment");
    ASSERT_TRUE(alert.isObject());
    EXPECT_FALSE(alert.isMember("psu_buzzer"));
    EXPECT_EQ("true", alert["ps48_enable"].asString());
    // The all-fans frame names eight fans on this chassis too.
    bool eight = false;
    for (const Frame &f : param_frames(20, 0x01, 0x23))
        eight |= f.bytes.size() == 40;
    EXPECT_TRUE(eight);
}

TEST_F(Start16, DamagedTuningFileKeepsItsFirstValueAndLeavesNoTail)
{
    EXPECT_EQ(tuning_text(77, 10, 5, 10), okltest::read_file(tuning_path()));
}

TEST_F(Start16, SupplyAlarmsNeedTypeVersionOne)
{
    rig_.listener->forget();
    ASSERT_TRUE(change_card(20, R"({"voltages":[{"nominal":12.0,"value":12.05,"state":3},
        {"nominal":12.0,"value":11.96,"state":1},{"nominal":48.0,"value":48.2,"state":1}]})"));
    ASSERT_TRUE(okltest::eventually([] { return segment("alert_cfg.segment")["power_1"].asString() == "true"; }, 15s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[4] == '1'; }, 5s)) << Rig::status_digits();
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(alarms(*rig_.listener, 3, 100).empty());
}

// Last: after a reboot request the server drops further events.
TEST_F(Start16, ResetRequestEndsTheMonitorWithStatusZero)
{
    ASSERT_EQ("ok", rig_.listener->ask("send 1000 1"));
    const int st = rig_.sentry->wait(10s);
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
}

}  // namespace
