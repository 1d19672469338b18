// Temperature and voltage points on the 34-port chassis: flags, windows, alarms once per
// fault, removed cards, a changing number of points, supply and 48 V alarms.
#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

class Points : public ::testing::Test {
protected:
    // All tests of the suite share one rig, because up() starts the server and waits until every
    // present card works. Outside the sandbox nothing is started and ready stays false, so SetUp
    // lets no test body run.
    static void SetUpTestSuite()
    {
        if (okltest::in_sandbox() && chassis_running())
            rig_.up();
    }
    static void TearDownTestSuite() { rig_.down(); }
    void SetUp() override
    {
        SENTRY_REQUIRE(rig_);
        // The assertion in SENTRY_REQUIRE returns from SetUp when the rig is not ready, so the
        // listener exists here. Forgetting its events lets each test count alarms from zero.
        rig_.listener->forget();
    }
    static Rig rig_;
};
Rig Points::rig_;

// Looks at the first record of the slot only, and gives an empty string while the slot is not
// listed.
std::string status_of(const std::string &seg, int slot) { return record_of_slot(seg, slot)["status"].asString(); }

TEST_F(Points, TemperatureFlagsGiveOneAlarmAndWarn)
{
    // 60 degrees is below the limit of 70, so the warning comes from the flags value 2 and not
    // from the temperature.
    ASSERT_TRUE(change_card(5, R"({"temperature":{"limit":70,"value":60.0,"flags":2}})"));
    ASSERT_TRUE(okltest::eventually([] { return status_of("temp_cfg.segment", 5) == "WARN"; }, 15s));
    EXPECT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 2, 5).size() == 1; }, 15s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[0] == '1'; }, 15s));
    EXPECT_EQ("true", segment("alert_cfg.segment")["temp"].asString());
    EXPECT_DOUBLE_EQ(60.0, record_of_slot("temp_cfg.segment", 5)["value"].asDouble());
    // The fault lasts through these 13 s and the count must stay at one.
    std::this_thread::sleep_for(13s);
    EXPECT_EQ(1u, alarms(*rig_.listener, 2, 5).size());

    // The fault has to clear before the next warning counts as a new one. Events are not forgotten
    // in between, so the expected count goes on to 2.
    ASSERT_TRUE(change_card(5, R"({"temperature":{"limit":70,"value":40.0,"flags":0}})"));
    ASSERT_TRUE(okltest::eventually([] { return status_of("temp_cfg.segment", 5) == "OK"; }, 15s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[0] == '0'; }, 15s));
    // Below 20 degrees with the sensor flag: a warning (and a new alarm).
    ASSERT_TRUE(change_card(5, R"({"temperature":{"limit":70,"value":15.5,"flags":1}})"));
    ASSERT_TRUE(okltest::eventually([] { return status_of("temp_cfg.segment", 5) == "WARN"; }, 15s));
    EXPECT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 2, 5).size() == 2; }, 15s));
    // Leaves slot 5 without a fault, since the later tests use the same chassis and status digits.
    ASSERT_TRUE(change_card(5, R"({"temperature":{"limit":70,"value":40.0,"flags":0}})"));
    ASSERT_TRUE(okltest::eventually([] { return status_of("temp_cfg.segment", 5) == "OK"; }, 15s));
}

TEST_F(Points, VoltageWindowEdgesAndNewPointCount)
{
    // Both values lie on the lower edge, which still counts as inside: 12.0 less 2 is 10.00, and
    // 5.0 less 0.5 is 4.50.
    ASSERT_TRUE(change_card(3, R"({"voltages":[{"nominal":12.0,"value":10.00,"state":1},
        {"nominal":5.0,"value":4.50,"state":1}]})"));
    ASSERT_TRUE(okltest::eventually([] { return records_of_slot("voltage_cfg.segment", 3) == 2; }, 30s));
    // Gives a wrong alarm time to arrive; without the wait the empty list below would prove
    // little.
    std::this_thread::sleep_for(5s);
    {
        // Counts both points, as status_of would show only the first.
        const Json::Value s = segment("voltage_cfg.segment");
        int ok = 0;
        for (const Json::Value &r : s["value"])
            if (names_slot(r, 3))
                ok += r["status"].asString() == "OK" ? 1 : 0;
        EXPECT_EQ(2, ok) << s;
    }
    EXPECT_TRUE(alarms(*rig_.listener, 3, 3).empty());

    // 9.99 is 2.01 below the nominal 12.0 and so just outside; the 5 V point stays on its edge.
    ASSERT_TRUE(change_card(3, R"({"voltages":[{"nominal":12.0,"value":9.99,"state":1},
        {"nominal":5.0,"value":4.50,"state":1}]})"));
    ASSERT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 3, 3).size() == 1; }, 30s));
    EXPECT_TRUE(okltest::eventually([] { return status_of("voltage_cfg.segment", 3) == "WARN"; }, 15s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[1] == '1'; }, 15s));
    EXPECT_EQ("true", segment("alert_cfg.segment")["voltage"].asString());
    // Alarms go by point, not by card: the lasting 12 V fault stays silent while 4.49 on the
    // second point adds one, which makes two.
    ASSERT_TRUE(change_card(3, R"({"voltages":[{"nominal":12.0,"value":9.99,"state":1},
        {"nominal":5.0,"value":4.49,"state":1}]})"));
    EXPECT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 3, 3).size() == 2; }, 30s));
    std::this_thread::sleep_for(9s);
    EXPECT_EQ(2u, alarms(*rig_.listener, 3, 3).size()) << "a lasting fault was signalled again";

    // Three points now: recreated, all listed.
    ASSERT_TRUE(change_card(3, R"({"voltages":[{"nominal":5.0,"value":5.0,"state":1},
        {"nominal":3.3,"value":3.3,"state":1},{"nominal":1.2,"value":1.2,"state":1}]})"));
    EXPECT_TRUE(okltest::eventually([] { return records_of_slot("voltage_cfg.segment", 3) == 3; }, 30s));
    // The faulty points went when the list was recreated, so the voltage digit falls back to 0.
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[1] == '0'; }, 30s));
}

TEST_F(Points, SupplyOneAlarmRepeatsWhileItLasts)
{
    // 12.05 V is well inside the window; state 3 on the first point makes the supply fault.
    ASSERT_TRUE(change_card(20, R"({"voltages":[{"nominal":12.0,"value":12.05,"state":3},
        {"nominal":12.0,"value":11.96,"state":1},{"nominal":48.0,"value":48.2,"state":1}]})"));
    ASSERT_TRUE(okltest::eventually([] { return segment("alert_cfg.segment")["power_1"].asString() == "true"; }, 30s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[4] == '1'; }, 15s)) << Rig::status_digits();
    // Unlike a card's point, a supply fault is signalled again and again. Its id 100 lies above
    // the slot numbers, which keeps it apart from card alarms of the same type 3.
    EXPECT_TRUE(okltest::eventually([&] { return alarms(*rig_.listener, 3, 100).size() >= 3; }, 20s));
    ASSERT_TRUE(change_card(20, R"({"voltages":[{"nominal":12.0,"value":12.05,"state":1},
        {"nominal":12.0,"value":11.96,"state":1},{"nominal":48.0,"value":48.2,"state":1}]})"));
    ASSERT_TRUE(okltest::eventually([] { return segment("alert_cfg.segment")["power_1"].asString() == "false"; }, 30s));
    // Done only once power_1 reads false, so that repeats sent during the fault are not counted
    // below.
    rig_.listener->forget();
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(alarms(*rig_.listener, 3, 100).empty());
}

TEST_F(Points, FortyEightVoltsOff)
{
    ASSERT_TRUE(change_card(20, R"({"power_48v":false})"));
    ASSERT_TRUE(
        okltest::eventually([] { return segment("alert_cfg.segment")["ps48_enable"].asString() == "false"; }, 30s));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[3] == '1'; }, 15s));
    // The two members have opposite senses: ps48_enable is "false" when the supply is off, while
    // power_48 is "true" because it reports an alarm.
    EXPECT_EQ("true", segment("alert_cfg.segment")["power_48"].asString());
    EXPECT_TRUE(okltest::eventually([&] { return !alarms(*rig_.listener, 3, 102).empty(); }, 30s));
    ASSERT_TRUE(change_card(20, R"({"power_48v":true})"));
    EXPECT_TRUE(okltest::eventually([] { return Rig::status_digits()[3] == '0'; }, 30s));
}

TEST_F(Points, RemovedCardIsNoLongerListed)
{
    // Without this check, finding no record after the removal would prove nothing.
    ASSERT_EQ(1, records_of_slot("temp_cfg.segment", 7));
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "remove", "7"}));
    EXPECT_TRUE(okltest::eventually([] { return records_of_slot("temp_cfg.segment", 7) == 0; }, 20s));
    EXPECT_TRUE(okltest::eventually([] { return records_of_slot("voltage_cfg.segment", 7) == 0; }, 30s));
    const Json::Value temps = segment("temp_cfg.segment");
    // Counts the names without a card label in either language. The controller and the environment
    // monitor must remain. Card 7 is not put back, so a test added after this one would find its
    // slot empty.
    int boards = 0;
    for (const Json::Value &t : temps["value"])
        boards += t["name"].asString().find("Slot_") == std::string::npos &&
                          t["name"].asString().find("子板_") == std::string::npos
                      ? 1
                      : 0;
    EXPECT_EQ(2, boards) << temps;
}

}  // namespace
