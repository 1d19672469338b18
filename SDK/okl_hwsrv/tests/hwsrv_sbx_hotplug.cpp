// Presence followed after start-up: insertion, removal, and the pause while an
// application holds the device lock.
#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

using Hotplug = ServerTest;

TEST_F(Hotplug, InsertedCardIsPoweredInitialisedAndAnnounced)
{
    ASSERT_FALSE(powered(4));
    ASSERT_EQ(0, card_state(4));
    // An output card with a network interface and a display: it leaves network and EDID
    // rows behind when it goes.
    int rc = -1;
    okltest::simctl({"insert", "4",
                     R"({"kind":"output","type":55,"layout":"tlv","generation":1,"network":1,)"
                     R"("displays":[{"hdmi":true,"hdcp":1},false]})"},
                    &rc);
    ASSERT_EQ(0, rc);
    ASSERT_TRUE(okltest::eventually([&] { return powered(4); }, 5s)) << "slot power on";
    ASSERT_NE("", log_.wait_for("Slot[4], workstatus change to 1", 5s));
    ASSERT_NE("", log_.wait_for("Slot[4], workstatus change to 2", 10s)) << "init then normal";
    EXPECT_TRUE(wait_state(4, 2, 5s));
    EXPECT_EQ(1, card_column(4, "direction"));
    EXPECT_TRUE(okltest::eventually([&] { return events(0x1, 4) == 1 && events(0x80, 4) == 2; }, 5s))
        << "slot acknowledged once, card state at init and at normal";
    // The main application gives the new card's ports their directions.
    EXPECT_NE("0", app_->ask("setdirs"));

    // First display poll 6 s after normal: the display's EDID is cached as port 7's.
    EXPECT_TRUE(okltest::eventually(
        [] { return db_int("SELECT count(*) FROM tabportedid WHERE phy_index=7") == 1; }, 12s));
    // The display record is stored after the EDID within the same poll.
    EXPECT_TRUE(okltest::eventually(
        [] { return db_int("SELECT has_display FROM taboutputdisplay WHERE phy_index=7") == 2; }, 5s));
    EXPECT_NE("000000000000", db_text("SELECT net_mac FROM tabcardnetwork WHERE slot_id=4"));
    app_->forget();

    okltest::simctl({"remove", "4"}, &rc);
    ASSERT_EQ(0, rc);
    ASSERT_TRUE(wait_state(4, 0, 5s)) << "offline";
    EXPECT_TRUE(okltest::eventually([&] { return !powered(4); }, 2s)) << "slot power off";
    EXPECT_EQ(0, card_column(4, "power_work"));
    EXPECT_EQ(-1, card_column(4, "type")) << "attributes reset";
    EXPECT_EQ(0, db_int("SELECT has_display FROM taboutputdisplay WHERE phy_index=7"));
    EXPECT_EQ(0, db_int("SELECT count(*) FROM tabportedid WHERE phy_index IN (7, 8)"));
    EXPECT_EQ("000000000000", db_text("SELECT net_mac FROM tabcardnetwork WHERE slot_id=4"));
    EXPECT_EQ(0, db_int("SELECT tcp_port FROM tabcardnetwork WHERE slot_id=4"));
    EXPECT_TRUE(okltest::eventually([&] { return events(0x1, 4) == 1 && events(0x80, 4) == 1; }, 5s));
}

TEST_F(Hotplug, NothingChangesWhileAnApplicationHoldsTheDeviceLock)
{
    ASSERT_EQ("0", app_->ask("devlock 1 1"));
    ASSERT_NE("", log_.wait_for("APP LOCK Device = ", 5s));
    int rc = -1;
    okltest::simctl({"insert", "8", R"({"kind":"input","type":3})"}, &rc);
    ASSERT_EQ(0, rc);
    okltest::simctl({"remove", "1"}, &rc);
    ASSERT_EQ(0, rc);
    // Two main-loop rounds and more: nothing may move.
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(powered(8));
    EXPECT_EQ(0, card_state(8));
    EXPECT_EQ(2, card_state(1)) << "a removed card stays as it was";
    EXPECT_TRUE(app_->matching(0x81).empty());

    ASSERT_EQ("0", app_->ask("devlock 0 0"));
    ASSERT_NE("", log_.wait_for("APP UNLOCK Device = ", 5s));
    EXPECT_TRUE(okltest::eventually([&] { return powered(8); }, 5s));
    EXPECT_TRUE(wait_state(8, 2, 12s));
    EXPECT_TRUE(wait_state(1, 0, 5s));
}

}  // namespace
