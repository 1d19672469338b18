// Video switching on the simulated 16-port chassis (two switch chips, lanes 0-1 on chip 0
// and 2-3 on chip 1): routes, switch-ready frames, disconnection and the port range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_video_cmds.h"

namespace {

using xbartest::all_lanes_from;
using xbartest::all_lanes_parked;
using xbartest::heard_after;
using xbartest::xpt_route;

class VideoSwitch16 : public xbartest::VideoChassis {};

TEST_F(VideoSwitch16, RoutesAndFramesByCardGeneration)
{
    park({9, 15});
    const auto before = frame_counts({5, 8});
    // Input 1 (HDCP 1.4) to the first-generation card in slot 5; input 3 (HDCP 2.x) to the
    // second-generation card in slot 8.
    EXPECT_EQ("0 0 done 2", app_->ask("vsw 1>9 3>15"));
    EXPECT_EQ(std::vector<std::string>{"EB 5F 0D 02 00 01 A5"}, heard_after(5, before.at(5)));
    EXPECT_EQ(std::vector<std::string>{"EB 5F 0D 06 00 11 02 22 20 00 A5"}, heard_after(8, before.at(8)));
    EXPECT_TRUE(all_lanes_from(9, 1)) << xpt_route(9).toStyledString();
    EXPECT_TRUE(all_lanes_from(15, 3)) << xpt_route(15).toStyledString();
    EXPECT_EQ("1 3", app_->ask("vstate 9 15"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("", xbartest::routed());
}

TEST_F(VideoSwitch16, InputZeroParksTheOutput)
{
    park({9});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>9"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("0 done 1", app_->ask("vsw 0>9"));
    EXPECT_TRUE(all_lanes_parked(9)) << xpt_route(9).toStyledString();
    EXPECT_EQ("0", app_->ask("vstate 9"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
}

TEST_F(VideoSwitch16, PortsBeyondTheChassisAreRefused)
{
    for (const char *pair : {"1 17", "17 9", "1 34"})
        EXPECT_EQ("-2", app_->ask(std::string("vstash ") + pair)) << pair;
    EXPECT_EQ("0", app_->ask("vdone"));
    EXPECT_EQ("-2 -2", app_->ask("vstate 17 34"));
    EXPECT_EQ("none", app_event(400));
}

}  // namespace
