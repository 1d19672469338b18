// Card, signal and display events: the lines every server gets, the segments rebuilt,
// and outputs fed by a card that turned output moved to their default inputs.
#include "hub_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

using Cards = SharedSystemTest;

// Slot 12 is pulled and refilled with the same card. A card here carries two ports, so slot 12
// begins at port 2 * 12 - 1 = 23, the port whose segment is watched beside the card's own.
TEST_F(Cards, ACardLeavingAndComingBack)
{
    okltest::simctl({"remove", "12"});
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#module-info? 12"));
    // Type -3 marks the empty slot. This state and the blank direction of port 23 are awaited
    // before the insert, because the later checks for type 3 and "out" could otherwise pass on
    // text left from before the removal.
    EXPECT_TRUE(okltest::eventually([] { return segment("card_12_cfg.segment").find("\"type\":-3") != std::string::npos; }, 5s));
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("port_23_cfg.segment").find("\"dir\":\"\"") != std::string::npos; }, 5s));
    okltest::simctl({"insert", "12", chassis_card("chassis34.json", 12)});
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("card_12_cfg.segment").find("\"type\":3,") != std::string::npos; }, 30s));
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("port_23_cfg.segment").find("\"dir\":\"out\"") != std::string::npos; }, 10s));
    // One query comes from the removal and one from the insertion; the exact count also catches a
    // repeated one.
    EXPECT_EQ(2u, count_fake_line(fifo_names()[0], "#module-info? 12"));
    // The card kept its direction: no port queries.
    EXPECT_FALSE(any_fake_line_contains(fifo_names()[0], "#port-direction? 23"));
    // The JSON array counts from 0, so slot 12 is element 11.
    EXPECT_TRUE(okltest::eventually([] { return configuration()["data"]["card"][11]["type"].asInt() == 3; }, 10s));
}

// Routes 33>27, then swaps the input card of slot 17 for an output card. Input 33 is gone after
// that, so output 27 must fall back to the default written into the configuration file beforehand.
TEST_F(Cards, AnInputCardTurnedOutputMovesItsOutputsToTheirDefaults)
{
    // Output 27 takes input 33 of slot 17; its default input is 1.
    std::string cfg = read_file("/nandflash/config/okl_hub.cfg");
    const size_t at = cfg.find("OUTPORT027=0");
    ASSERT_NE(std::string::npos, at);
    cfg.replace(at, 12, "OUTPORT027=1");
    okltest::write_file(path("/nandflash/config/okl_hub.cfg"), cfg);
    ASSERT_EQ(0, raise_sys_param(24, 0));
    ASSERT_GE(session_->switch_video(33, 27), 0);
    ASSERT_TRUE(okltest::eventually([] { return xpt_input(27) == 33; }, 5s));
    std::this_thread::sleep_for(2s);
    okltest::simctl({"remove", "17"});
    ASSERT_TRUE(wait_own_line_everywhere(hub(), "#module-info? 17"));
    // The description of slot 9's card goes into slot 17, which is what turns ports 33 and 34 into
    // outputs.
    okltest::simctl({"insert", "17", chassis_card("chassis34.json", 9)});
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd vid,1>27", 40s));
    EXPECT_EQ(1, xpt_input(27));
    for (int p : {33, 34}) {
        for (const std::string q : {"#port-direction? ", "#ext-display? ", "#hdcp-stat? 1,", "#vid? "})
            EXPECT_TRUE(wait_own_line_everywhere(hub(), q + std::to_string(p), 10s)) << q << p;
    }
    // Direction 1 is an output and type 0 is video. The tables must agree with the crosspoint:
    // card 17 and port 33 turned, output 27 fed by input 1.
    EXPECT_EQ(1, hub_db_int("select direction from tabcard where slot_id=17;"));
    EXPECT_EQ(1, hub_db_int("select direction from tabpipe where phy_index=33 and type=0;"));
    EXPECT_EQ(1, hub_db_int("select up_pipe_id from tabconnect where type=0 and down_pipe_id=27;"));
    EXPECT_TRUE(okltest::eventually([] { return segment("port_33_cfg.segment").find("\"dir\":\"out\"") != std::string::npos; }, 5s));
}

TEST_F(Cards, SignalAndDisplayChanges)
{
    okltest::simctl({"signal", "2", "on", "{\"hdmi\": true, \"hdcp\": 1, \"cs\": 0}"});
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd signal,2,1", 20s));
    // The hdcp value 1 given with the signal comes out as ON. The 0 before the port goes with an
    // input; the queries for output ports 33 and 34 carry a 1 there.
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd hdcp-stat,0,2,ON", 10s));
    okltest::simctl({"signal", "2", "off"});
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd signal,2,0", 20s));
    okltest::simctl({"display", "18", "on", "{\"hdmi\": true, \"hdcp\": 0, \"cs\": 0}"});
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd display,18,1", 20s));
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd display,18,2", 5s));
}

}  // namespace
