// okl_panel on the 34-port chassis: start-up (version query, start rows, self-test, the wait
// for okl_hub, the home page), switch entries on the video and audio pages, the wrong
// direction rows and a route switched by another process.
#include <algorithm>

#include "panel_sbx_fixture.h"

namespace {

using namespace panelsbx;

class Start34 : public Panel34 {
protected:
    static void SetUpTestSuite()
    {
        start(&rec_, [] {
            // okl_hub has not released its lock: once on the loading rows (after the
            // self-test, however long a busy machine takes), the panel stays there.
            const std::string loading = row_at(9, "Loading Main Setup");
            if (!okltest::eventually([&] { return lcd().rows[0] == loading; }, 60s))
                return;
            std::this_thread::sleep_for(2s);
            stayed_loading_ = lcd().rows[0] == loading;
        });
    }
    inline static StartupRecord rec_;
    inline static bool stayed_loading_ = false;
};

TEST_F(Start34, StartUpRowsSelfTestBarrierAndHomePage)
{
    EXPECT_GE(okltest::simctl({"status"})["keyboard"]["version_queries"].asInt(), 1);
    EXPECT_TRUE(rec_.saw(row_at(6, "NELVOR ELECTRONICS Co.,LTD")));
    EXPECT_NE(rec_.leds.end(), std::find(rec_.leds.begin(), rec_.leds.end(), std::vector<int>{31}));
    // The self-test lights one key LED beside the LCD light, in its order.
    const int seq[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, 14, 15, 16, 12, 13};
    int next = 0, seen = 0;
    for (const auto &set : rec_.leds) {
        if (set.size() != 2 || set[1] != 31)
            continue;
        const int *at = std::find(seq + next, seq + 17, set[0]);
        ASSERT_NE(seq + 17, at) << "LED " << set[0] << " out of order";
        next = static_cast<int>(at - seq) + 1;
        ++seen;
    }
    // Every LED write is in the key board's history, but a panel starved of processor time
    // passes over steps whose time has gone: the steps shown must keep the order.
    EXPECT_GE(seen, 1) << "self-test steps seen";
    EXPECT_TRUE(stayed_loading_) << "the panel waited for okl_hub's pid-file lock";
    // Home: the chassis' outputs and the inputs routed to them.
    const std::vector<int> outs = active("video", "out");
    ASSERT_FALSE(outs.empty());
    const std::vector<int> shown = cells(lcd().rows[0]);
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(k < outs.size() ? outs[k] : -1, shown[k]) << k;
    EXPECT_TRUE(lcd().rows[1].rfind("VISW: ", 0) == 0);
    EXPECT_EQ((std::vector<int>{10, 11, 15, 31}), lit());
}

TEST_F(Start34, VideoSwitchEntries)
{
    home();
    const Key out1 = {"1", entry_shows("      OUT1_ ")}, out17 = {"7", entry_shows("IN__=>OUT17 ")};
    ASSERT_TRUE(keys({out1, out17, {"0", entry_shows("IN0_=>OUT17 ")}, {"5", entry_shows("IN05=>OUT17 ")}}));
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 5; }));
    ASSERT_TRUE(route_shown("VOSW: ", 17, 5)) << lcd().rows[1];
    // RIGHT after one digit of the input.
    ASSERT_TRUE(keys({out1, out17, {"3", entry_shows("IN3_=>OUT17 ")}, {"RIGHT", entry_shows("IN03=>OUT17 ")}}));
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 3; }));
    ASSERT_TRUE(route_shown("VOSW: ", 17, 3)) << lcd().rows[1];
    // Input 0 disconnects.
    ASSERT_TRUE(keys({out1, out17, {"0", entry_shows("IN0_=>OUT17 ")}, {"RIGHT", entry_shows("IN00=>OUT17 ")}}));
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 0; }));
    EXPECT_TRUE(route_shown("VOSW: ", 17, -1)) << lcd().rows[1];
}

TEST_F(Start34, SwitchEntryTextEndsInAZeroByte)
{
    home();
    // One byte of a row in the chassis's hex listing.
    const auto byte_at = [](const Lcd &l, int col) { return l.rows_hex[1].substr(3 * col, 2); };
    ASSERT_TRUE(press("1", entry_shows("      OUT1_ ")));
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "      OUT1_ "; }, 6s)) << lcd().rows[1];
    EXPECT_EQ("00", byte_at(lcd(), 39)) << lcd().rows_hex[1];
    ASSERT_TRUE(press("7", entry_shows("IN__=>OUT17 ")));
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "IN__=>OUT17 "; }, 6s)) << lcd().rows[1];
    EXPECT_EQ("00", byte_at(lcd(), 39)) << lcd().rows_hex[1];
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Start34, WrongDirectionRowsEndAfterThreeIdleSeconds)
{
    home();
    const std::string reselect = row_at(6, "Please Re-Selected The Port");
    // Port 3 is an input.
    ASSERT_TRUE(keys({{"0", entry_shows("      OUT0_ ")},
                      {"3", shows(row_at(3, "The Port You Select is Not OUTPUT"), reselect)}}));
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "      OUT__ "; }, 6s)) << lcd().rows[1];
    // Port 18 is an output.
    ASSERT_TRUE(keys({{"1", entry_shows("      OUT1_ ")},
                      {"7", entry_shows("IN__=>OUT17 ")},
                      {"1", entry_shows("IN1_=>OUT17 ")},
                      {"8", shows(row_at(3, "The Port You Select is Not INPUT"), reselect)}}));
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "IN__=>OUT17 "; }, 6s)) << lcd().rows[1];
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Start34, AudioSwitchOnPageSeven)
{
    home();
    ASSERT_TRUE(keys({{"MENU", title("VOUT: ")}, {"MENU", title("AOSW: ")}}));
    ASSERT_TRUE(keys({{"1", entry_shows("      OUT1_ ")},
                      {"7", entry_shows("IN__=>OUT17 ")},
                      {"0", entry_shows("IN0_=>OUT17 ")},
                      {"9", entry_shows("IN09=>OUT17 ")}}));
    EXPECT_TRUE(okltest::eventually([] { return xpt_audio(17) == 9; }));
    EXPECT_TRUE(route_shown("AOSW: ", 17, 9)) << lcd().rows[1];
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Start34, RouteOfAnotherProcessAppearsWithoutAKey)
{
    home();
    ASSERT_NE(-2, shown_input(21));
    EXPECT_EQ("1", sys_->agent().ask("route 9 21"));
    EXPECT_TRUE(okltest::eventually([] { return shown_input(21) == 9; })) << lcd().rows[1];
}

}  // namespace
