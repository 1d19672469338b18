// Without a network-switch board no VLAN is set; everything else runs.
#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(NoNetworkSwitch, NoVlanTheRestRuns)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("Unable to access Attach_Card[18] using internal protocol", 15s));
    ASSERT_NE("", log.wait_for("INIT over time =", 30s));
    // A second log read from its beginning, because the version line may stand before the lines
    // already waited for.
    Log all;
    all.rewind();
    EXPECT_TRUE(all.contains("net switch ver=0"));
    EXPECT_EQ(2, card_state(18)) << "recorded as normal all the same";
    // The version stays 0, so state 2 by itself does not tell that the board answered.
    EXPECT_EQ(0, card_column(18, "ver_major"));
    EXPECT_EQ(2, card_state(2));
    EXPECT_EQ(2, card_state(9));
    // Card addresses and control ports do not depend on the switch board.
    EXPECT_EQ("192.168.2.41", slot_status(2)["card"]["net"]["ip"].asString());
    EXPECT_EQ(5000, db_int("SELECT tcp_port FROM tabcardnetwork WHERE slot_id=2"));
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
