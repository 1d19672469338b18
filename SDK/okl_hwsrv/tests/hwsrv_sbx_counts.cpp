// Slots that finish start-up without becoming normal: a card removed during start-up and
// an absent slot whose power an application forces on are counted. Each count is tested
// at once, so start-up can end before the last present card (here one that stays in
// init) has finished.
#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(ReleaseRule, RemovedAndForcedSlotsAreCounted)
{
    HWSRV_REQUIRE_CHASSIS();
    // Slot 4 stays silent, so that it is still starting up when it goes, however long a
    // busy machine takes to see it powered.
    int silenced = -1;
    okltest::simctl({"fault", "4", "silence"}, &silenced);
    ASSERT_EQ(0, silenced);
    Log log;
    auto server = start_server();
    const std::string lock_line = log.wait_for("Get Device LOCK = ", 10s);
    ASSERT_NE("", lock_line);
    ASSERT_NE("", log.wait_for("ack_card_number = 3", 10s)) << "slots 1, 2 and 4 present";
    App app("okl_hub", false);
    ASSERT_TRUE(app.opened());

    // Slot 4 goes after the main loop powered it; slot 3 (empty) is forced on.
    ASSERT_TRUE(okltest::eventually([] { return slot_status(4)["powered"].asBool(); }, 10s));
    int rc = -1;
    okltest::simctl({"remove", "4"}, &rc);
    ASSERT_EQ(0, rc);
    ASSERT_EQ("0", app.ask("forcepower 3 1"));

    const std::string over_line = log.wait_for("INIT over time =", 30s);
    ASSERT_NE("", over_line);
    EXPECT_LT(log_time(over_line, "-- ") - log_time(lock_line, "Get Device LOCK = "), 30.0)
        << "ended by the counts, not by the 60 s rule";
    Log all;
    all.rewind();
    EXPECT_TRUE(all.contains("Slot[4], init_flag = -101;"));
    EXPECT_TRUE(all.contains("Slot[3], init_flag = -101;"));
    EXPECT_EQ(1, card_state(2)) << "the card that stays in init had not finished";
    EXPECT_EQ(0, card_state(3));
    EXPECT_TRUE(slot_status(3)["powered"].asBool());
    EXPECT_EQ(0, card_state(4));
    EXPECT_EQ("0", app.ask("devlock 1 0"));
    EXPECT_EQ("0", app.ask("devlock 0 0"));
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
