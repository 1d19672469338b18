// Cards swapped in a running chassis: an output card replaced by an input card (routes
// dropped, both ports inputs), the output card put back (ports outputs on their default
// inputs), and an output card that comes back keeps its stored output delay and route.
#include "hub_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

// The card's output delays as the simulated card holds them ("" when not readable).
std::string card_delays(int slot)
{
    const Json::Value s = okltest::simctl({"status", std::to_string(slot)});
    const Json::Value &card = s["card"];
    if (!card.isObject() || !card.isMember("output_delay"))
        return "";
    std::string out;
    for (const Json::Value &d : card["output_delay"])
        out += (out.empty() ? "" : ",") + std::to_string(d.asInt());
    return out;
}

using CardSwap = SharedSystemTest;

long long db(const std::string &sql) { return hub_db_int(sql); }

TEST_F(CardSwap, AnOutputCardReplacedByAnInputCardAndBack)
{
    // Slot 12 holds outputs 23 and 24; 23 shows input 1 on video and audio.
    ASSERT_GE(session_->switch_video(1, 23), 0);
    OBJ_OKL_XBAR_HANDLE *h = session_->get();
    ASSERT_EQ(0, okl_xbar_set_audio_switch(h, 1, 23));
    ASSERT_EQ(0, okl_xbar_stash_audio_switch_data(h, 1, 23));
    ASSERT_GE(okl_xbar_set_audio_switch_done(h), 0);
    ASSERT_TRUE(okltest::eventually(
        [] {
            return db("select up_pipe_id from tabconnect where type=0 and down_pipe_id=23;") == 1 &&
                   db("select up_pipe_id from tabconnect where type=1 and down_pipe_id=23;") == 1;
        },
        30s))
        << "okl_hub did not record the routes to 23";
    // Output 24 falls back to input 3 once it is an output again.
    std::string cfg = read_file("/nandflash/config/okl_hub.cfg");
    const size_t at = cfg.find("OUTPORT024=");
    ASSERT_NE(std::string::npos, at);
    cfg.replace(at, cfg.find('\n', at) - at, "OUTPORT024=3");
    okltest::write_file(path("/nandflash/config/okl_hub.cfg"), cfg);
    ASSERT_EQ(0, raise_sys_param(24, 0));

    okltest::simctl({"remove", "12"});
    ASSERT_TRUE(wait_own_line_everywhere(hub(), "#module-info? 12", 60s));
    okltest::simctl({"insert", "12", chassis_card("chassis34.json", 17)});
    // An input card: both ports are asked about as inputs.
    for (int p : {23, 24})
        for (const std::string q : {"#port-direction? ", "#signal? ", "#hdcp-stat? 0,"})
            EXPECT_TRUE(wait_own_line_everywhere(hub(), q + std::to_string(p), 120s)) << q << p;
    EXPECT_EQ(0, db("select direction from tabcard where slot_id=12;"));
    for (int p : {23, 24}) {
        const std::string w = " where phy_index=" + std::to_string(p);
        EXPECT_EQ(0, db("select direction from tabpipe" + w + " and type=0;")) << p;
        EXPECT_EQ(0, db("select direction from tabpipe" + w + " and type=1;")) << p;
        EXPECT_EQ(0, db("select output_delay from tabpipe" + w + " and type=0;")) << p;
        for (int type : {0, 1})
            EXPECT_EQ(0, db("select up_pipe_id from tabconnect where type=" + std::to_string(type) +
                            " and down_pipe_id=" + std::to_string(p) + ";"))
                << p << " type " << type;
    }
    EXPECT_TRUE(okltest::eventually([] { return segment("port_23_cfg.segment").find("\"dir\":\"in\"") != std::string::npos; }, 10s))
        << segment("port_23_cfg.segment");
    EXPECT_TRUE(okltest::eventually([] { return configuration()["data"]["card"][11]["type"].asInt() == 3; }, 30s));

    // The output card again: both ports outputs on their default inputs.
    okltest::simctl({"remove", "12"});
    ASSERT_TRUE(okltest::eventually([] { return count_fake_line(fifo_names()[0], "#module-info? 12") >= 3; }, 60s));
    okltest::simctl({"insert", "12", chassis_card("chassis34.json", 12)});
    for (int p : {23, 24})
        EXPECT_TRUE(wait_own_line_everywhere(hub(), "#vid? " + std::to_string(p), 120s)) << p;
    EXPECT_EQ(1, db("select direction from tabcard where slot_id=12;"));
    EXPECT_EQ(1, db("select direction from tabpipe where phy_index=23 and type=0;"));
    EXPECT_EQ(3, db("select up_pipe_id from tabconnect where type=0 and down_pipe_id=24;"));
    EXPECT_TRUE(okltest::eventually([] { return xpt_input(24) == 3; }, 10s)) << "output 24 on " << xpt_input(24);
    EXPECT_TRUE(okltest::eventually([] { return segment("port_24_cfg.segment").find("\"dir\":\"out\"") != std::string::npos; }, 10s));
}

TEST_F(CardSwap, AnOutputCardThatComesBackGetsItsStoredDelayAndRoute)
{
    // Slot 15 holds outputs 29 and 30.
    ASSERT_GE(session_->switch_video(2, 29), 0);
    ASSERT_TRUE(okltest::eventually([] { return db("select up_pipe_id from tabconnect where type=0 and down_pipe_id=29;") == 2; }, 30s));
    hub_db_exec("update tabpipe set output_delay=7 where phy_index=29 and type=0;");
    // A stored value outside 0..15 is not applied.
    hub_db_exec("update tabpipe set output_delay=99 where phy_index=30 and type=0;");
    const size_t told = count_fake_line(fifo_names()[0], "#module-info? 15");
    okltest::simctl({"remove", "15"});
    ASSERT_TRUE(okltest::eventually([&] { return count_fake_line(fifo_names()[0], "#module-info? 15") > told; }, 60s));
    okltest::simctl({"insert", "15", chassis_card("chassis34.json", 15)});
    EXPECT_TRUE(okltest::eventually([] { return card_delays(15) == "7,0"; }, 120s))
        << "waited for the card's delays 7,0; it has " << card_delays(15) << "\n"
        << okltest::simctl({"status", "15"}).toStyledString();
    EXPECT_TRUE(okltest::eventually([] { return xpt_input(29) == 2; }, 30s)) << "output 29 on " << xpt_input(29);
    EXPECT_EQ(7, db("select output_delay from tabpipe where phy_index=29 and type=0;"));
    // The card kept its direction: no port queries.
    EXPECT_FALSE(any_fake_line_contains(fifo_names()[0], "#port-direction? 29"));
}

}  // namespace
