// Fans on the 34-port chassis: one alarm per fault, recovery, a silent fan board, the
// fan-level rule step by step (temp_retain_time lowered while the monitor runs) and the
// fan override file.
#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

class Fans : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !chassis_running() || !rig_.up())
            return;
        // Followed without a restart: decisions every 3 s or so from now on.
        okltest::write_file(tuning_path(), tuning_text(50, 2, 5, 10));
    }
    static void TearDownTestSuite() { rig_.down(); }
    void SetUp() override
    {
        SENTRY_REQUIRE(rig_);
        rig_.listener->forget();
    }
    static Rig rig_;
};
Rig Fans::rig_;

bool all_levels(int level)
{
    const std::vector<int> l = fan_levels();
    for (int v : l)
        if (v != level)
            return false;
    return !l.empty();
}

void temperatures(double card3, double controller)
{
    ASSERT_TRUE(change_card(3, R"({"temperature":{"limit":80,"value":)" + std::to_string(card3) + R"(,"flags":0}})"));
    ASSERT_TRUE(
        change_card(19, R"({"temperature":{"limit":85,"value":)" + std::to_string(controller) + R"(,"flags":0}})"));
}

TEST_F(Fans, OneAlarmPerFaultAndRecovery)
{
    Log log;
    ASSERT_TRUE(change_card(20, R"({"fans":{"2":{"fault":true}}})"));
    ASSERT_TRUE(okltest::eventually([&] { return !alarms(*rig_.listener, 1, 3).empty(); }, 25s));
    const Json::Value fans = segment("fan_cfg.segment");
    EXPECT_EQ("WARN", fans["value"][2]["status"].asString()) << fans;
    EXPECT_EQ("OK", fans["value"][1]["status"].asString());
    EXPECT_TRUE(okltest::eventually([] { return segment("alert_cfg.segment")["fan"].asString() == "true"; }, 15s));
    // The status digits are written just after the alert segment.
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[2] == '1'; }, 15s)) << Rig::status_digits();
    // Two more fan checks: no second alarm.
    std::this_thread::sleep_for(24s);
    EXPECT_EQ(1u, alarms(*rig_.listener, 1, 3).size());

    ASSERT_TRUE(change_card(20, R"({"fans":{"2":{"fault":false}}})"));
    EXPECT_NE("", log.wait_for("FAN_3 From Bad to Good!", 25s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[2] == '0'; }, 15s));
    EXPECT_EQ("OK", segment("fan_cfg.segment")["value"][2]["status"].asString());
    ASSERT_TRUE(change_card(20, R"({"fans":{"2":{"fault":true}}})"));
    EXPECT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 1, 3).size() == 2; }, 25s));
    ASSERT_TRUE(change_card(20, R"({"fans":{"2":{"fault":false}}})"));
    EXPECT_NE("", log.wait_for("FAN_3 From Bad to Good!", 25s));
}

TEST_F(Fans, LevelFollowsTheHighestTemperature)
{
    temperatures(56.0, 40.0);
    ASSERT_TRUE(okltest::eventually([] { return all_levels(7); }, 15s));
    // Below 45.1 everywhere: one step down per decision, down to 1.
    const size_t before = all_fans_levels_sent().size();
    temperatures(40.0, 40.0);
    ASSERT_TRUE(okltest::eventually([] { return all_levels(1); }, 45s));
    std::vector<int> sent = all_fans_levels_sent();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
    EXPECT_EQ((std::vector<int>{6, 5, 4, 3, 2, 1}), sent);
    // At 52: one step up per decision.
    temperatures(52.0, 40.0);
    ASSERT_TRUE(okltest::eventually([] { return all_levels(3); }, 20s));
    sent = all_fans_levels_sent();
    ASSERT_GE(sent.size(), before + 8);
    EXPECT_EQ(2, sent[before + 6]);
    EXPECT_EQ(3, sent[before + 7]);
    temperatures(45.5, 40.0);
}

TEST_F(Fans, OverrideFileHoldsTheLevelFrames)
{
    // The rule sees a new temperature with the next temperature check: wait for its
    // decision line rather than for time.
    Log log;
    okltest::write_file(okltest::path("/tmp/.forcefan"), "1");
    const size_t before = all_fans_levels_sent().size();
    const std::vector<int> levels = fan_levels();
    temperatures(56.0, 40.0);
    ASSERT_NE("", log.wait_for("TEMPERATURE_MAX = 56.000000, Set Fan_LEVEL = 7;", 20s));
    EXPECT_NE("", log.wait_for("Custom Force Set Fan!", 5s));
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(before, all_fans_levels_sent().size());
    EXPECT_EQ(levels, fan_levels());

    // Released: the next change goes out (the other cards stay at 40.5 degrees).
    okltest::write_file(okltest::path("/tmp/.forcefan"), "0");
    temperatures(40.0, 40.0);
    ASSERT_NE("", log.wait_for("TEMPERATURE_MAX = 40.500000, Set Fan_LEVEL = ", 20s));
    EXPECT_TRUE(okltest::eventually([&] { return all_fans_levels_sent().size() > before; }, 15s));

    // Text is no number: nothing is forced.
    okltest::write_file(okltest::path("/tmp/.forcefan"), "text");
    const size_t after = all_fans_levels_sent().size();
    temperatures(56.0, 40.0);
    ASSERT_NE("", log.wait_for("TEMPERATURE_MAX = 56.000000, Set Fan_LEVEL = 7;", 20s));
    EXPECT_TRUE(okltest::eventually([&] { return all_fans_levels_sent().size() > after; }, 15s));
    EXPECT_TRUE(okltest::eventually([] { return all_levels(7); }, 30s));
}

// A silent fan board: the records stay, the summary is -1 (not a warning).
TEST_F(Fans, SilentBoardKeepsTheRecords)
{
    // The records as they settled after the last test's changes: the same over two of the
    // monitor's one-second rounds.
    std::string before;
    segment("fan_cfg.segment", &before);
    ASSERT_TRUE(okltest::eventually(
        [&] {
            std::this_thread::sleep_for(2500ms);
            std::string now;
            segment("fan_cfg.segment", &now);
            const bool settled = now == before;
            before = now;
            return settled;
        },
        60s))
        << "the fan records never settled";
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "fault", "20", "silence"}));
    std::this_thread::sleep_for(25s);
    std::string during;
    segment("fan_cfg.segment", &during);
    EXPECT_EQ(before, during);
    EXPECT_EQ("false", segment("alert_cfg.segment")["fan"].asString());
    EXPECT_EQ('0', Rig::status_digits()[2]);
    EXPECT_TRUE(rig_.sentry->running());
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "fault", "20", "clear"}));
}

}  // namespace
