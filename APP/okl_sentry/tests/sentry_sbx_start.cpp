// okl_sentry on the 34-port chassis: what start-up publishes, the pause during a card
// firmware update, and a reboot request that is not for the monitor (update, 3).
#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

class Start34 : public ::testing::Test {
protected:
    // One rig serves the whole suite, so the tests see each other's effects: the update test has
    // to end the pause it starts, and the reboot request comes last.
    static void SetUpTestSuite()
    {
        if (okltest::in_sandbox() && chassis_running())
            rig_.up();
    }
    static void TearDownTestSuite() { rig_.down(); }
    void SetUp() override { SENTRY_REQUIRE(rig_); }
    static Rig rig_;
};
Rig Start34::rig_;

// Slots in state 2 among 1 to 17, at two ports a slot: ports 11 and 12 belong to slot 6, 27 and 28
// to slot 14.
std::vector<int> working_cards()
{
    std::vector<int> out;
    for (int slot = 1; slot <= 17; ++slot)
        if (card_state(slot) == 2)
            out.push_back(slot);
    return out;
}

TEST_F(Start34, StatusTuningFileAndFirstLevel)
{
    // The first six digits are alarm states, all normal; the last is the board's type version, 1
    // on this chassis.
    EXPECT_EQ("0000001", Rig::status_digits());
    EXPECT_EQ(tuning_text(50, 10, 5, 10), okltest::read_file(tuning_path()));
    const std::vector<int> sent = all_fans_levels_sent();
    ASSERT_FALSE(sent.empty());
    // Only the first level is fixed, since later ones may follow the temperature.
    EXPECT_EQ(3, sent.front());
    const Json::Value alert = segment("alert_cfg.segment");
    ASSERT_TRUE(alert.isObject());
    EXPECT_EQ("alert_cfg.segment", alert["name"].asString());
    // A missing member reads as an empty string, so comparing with "false" also proves that the
    // member is there.
    for (const char *m : {"temp", "fan", "voltage", "power_48", "power_1", "power_2"})
        EXPECT_EQ("false", alert[m].asString()) << m;
    EXPECT_EQ("true", alert["ps48_enable"].asString());
    EXPECT_EQ("false", alert["psu_buzzer"].asString());
}

TEST_F(Start34, SegmentsListFansPointsAndPoePorts)
{
    std::string text;
    const Json::Value fans = segment("fan_cfg.segment", &text);
    ASSERT_TRUE(fans.isObject()) << text;
    // datasize is the text length less 20, so a text of 1020 bytes carries 1000.
    EXPECT_EQ(static_cast<int>(text.size()) - 20, fans["datasize"].asInt());
    ASSERT_EQ(8u, fans["value"].size());
    for (const Json::Value &f : fans["value"]) {
        EXPECT_EQ(3, f["max"].asInt());
        EXPECT_EQ("OK", f["status"].asString());
    }
    const std::vector<int> cards = working_cards();
    ASSERT_EQ(13u, cards.size());
    const Json::Value temps = segment("temp_cfg.segment");
    // One record for each of the 13 cards plus the controller and the monitor board, 15 in all.
    EXPECT_EQ(cards.size() + 2, temps["value"].size()) << temps;
    bool controller = false, monitor = false;
    for (const Json::Value &t : temps["value"]) {
        const std::string n = t["name"].asString();
        controller |= n == "Control Board" || n == "主控制板";
        monitor |= n == "Environment Monitor" || n == "环境监控板";
    }
    EXPECT_TRUE(controller && monitor) << temps;
    for (int slot : cards) {
        EXPECT_EQ(1, records_of_slot("temp_cfg.segment", slot)) << slot;
        // The expected number comes from the simulator's own card status, so it follows a changed
        // chassis setup.
        const int points = static_cast<int>(slot_status(slot)["card"]["voltages"].size());
        EXPECT_EQ(points, records_of_slot("voltage_cfg.segment", slot)) << slot;
    }
    // PoE cards: slot 6 (type 56, ports 11 on and 12 off) and slot 14 (type 59, both on).
    const Json::Value poe = segment("portpoe_cfg.segment");
    ASSERT_EQ(4u, poe["value"].size()) << poe;
    const std::pair<int, const char *> expect[] = {{11, "on"}, {12, "off"}, {27, "on"}, {28, "on"}};
    // The empty prefix matches any name, so the record is chosen by port_index alone. A port that
    // is not listed gives an empty status and fails.
    for (const auto &e : expect)
        EXPECT_EQ(e.second, record("portpoe_cfg.segment", "", "port_index", e.first)["status"].asString()) << e.first;
}

TEST_F(Start34, NoQueryDuringACardFirmwareUpdate)
{
    // Slot 4 is empty: the server itself has nothing to update.
    ASSERT_EQ("ok", rig_.listener->ask("send 800 " + std::to_string(0x8000 | 4)));
    // A check already under way finishes its exchanges (a pass takes a few seconds).
    std::this_thread::sleep_for(7s);
    // Counts voltage (0x7E) and temperature (0x7D) queries to the board in slot 20 together, so
    // that either one shows up.
    auto board_queries = [] { return param_frames(20, 0x00, 0x7E).size() + param_frames(20, 0x00, 0x7D).size(); };
    // Taken after the wait, so the exchanges of the pass under way are already in the count.
    const size_t before = board_queries();
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(before, board_queries()) << "the monitor queried the board during the update";
    // The bare slot number ends the update that 0x8000 | 4 began. Without it the monitor would
    // stay paused for the next test.
    ASSERT_EQ("ok", rig_.listener->ask("send 800 4"));
    EXPECT_TRUE(okltest::eventually([&] { return board_queries() > before; }, 12s));
}

// Last: after a reboot request the server drops further events.
TEST_F(Start34, UpdateRebootRequestDoesNotStopTheMonitor)
{
    ASSERT_EQ("ok", rig_.listener->ask("send 1000 3"));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(rig_.sentry->running());
    // A live process could still be idle, so a new voltage query must follow as well.
    const size_t before = param_frames(20, 0x00, 0x7E).size();
    EXPECT_TRUE(okltest::eventually([&] { return param_frames(20, 0x00, 0x7E).size() > before; }, 10s));
}

}  // namespace
