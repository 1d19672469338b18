// Port-parameter events (the conversion script's text, the fallback) and the busy
// device: route lines dropped, card queries deferred and released one a second.
#include <sqlite3.h>

#include "hub_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

using Params = SharedSystemTest;

TEST_F(Params, AParameterChangeIsToldInTheScriptsWords)
{
    ASSERT_EQ(0, okl_xbar_set_port_parameter_value(session_->get(), 3, em_volume, 70));
    const std::string line = prefix(getpid() & 0xFFFF, Session::tid()) + "#ext-echo-cmd AUD-LVL,0,3,70";
    EXPECT_TRUE(wait_fake_line(fifo_names()[3], line, 15s));
    EXPECT_TRUE(wait_fake_line(fifo_names()[0], "#ext-echo-cmd AUD-LVL,0,3,70", 5s));
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("port_3_cfg.segment").find("\"sid\":81,\"value\":70") != std::string::npos; }, 5s));
    // A parameter the script does not speak of: the fallback text.
    ASSERT_EQ(0, okl_xbar_set_port_parameter_value(session_->get(), 3, em_gen2_input_port_hdcp_ver_max_support, 1));
    EXPECT_TRUE(wait_fake_line(fifo_names()[0], "#ext-echo-cmd MODULE-FUNC,165,0,3,1", 15s));
    EXPECT_TRUE(okltest::eventually([] {
        const Json::Value doc = configuration();
        for (const Json::Value &p : doc["data"]["port"]["in"])
            if (p["index"].asInt() == 3)
                return p["AudioVolume"]["value"].asInt() == 70;
        return false;
    }, 10s));
}

TEST_F(Params, ABusyDeviceDropsRouteLinesAndDefersCardQueries)
{
    // A session entered packet mode: it holds the device's upload (busy) and says so.
    ASSERT_EQ(0, okl_xbar_upload_claim(session_->get(), 1, 0));
    ASSERT_EQ(0, raise_sys_param(28, 1));
    ASSERT_TRUE(okltest::eventually([&] { return okl_xbar_get_devstat(session_->get()) == em_matrix_dev_busy; }, 5s));
    ASSERT_GE(session_->switch_video(2, 19), 0);
    okltest::simctl({"remove", "14"});
    ASSERT_TRUE(okltest::eventually([] { return echo_rows() == 1; }, 10s));
    // The model and the segment follow even while busy.
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("route_cfg.segment").find("\"out\":19,\"in\": 2") != std::string::npos; }, 5s));
    ASSERT_EQ(0, okl_xbar_upload_release(session_->get(), 1, 0));
    ASSERT_EQ(0, raise_sys_param(28, 0));
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#module-info? 14", 10s));
    EXPECT_EQ(0, echo_rows());
    EXPECT_FALSE(any_fake_line_contains(fifo_names()[0], "vid,2>19"));
    okltest::simctl({"insert", "14", chassis_card("chassis34.json", 14)});
}

}  // namespace
