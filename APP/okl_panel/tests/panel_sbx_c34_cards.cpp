// okl_panel on the 34-port chassis: the card-plug messages, and last the reset that ends
// the panel.
#include <sys/wait.h>

#include "panel_sbx_fixture.h"

namespace {

using namespace panelsbx;

// Drives one running panel through card insertions and removals, then through the confirmed reset
// that makes its process exit. The server and panel are started once for the suite, so screen,
// card and process state carry from one test to the next. The first test leaves the reset page up,
// and the second goes there itself only if it is not showing. The reset test has to stay last,
// because no panel is left to take keys after it.
class Cards34 : public Panel34 {
protected:
    static void SetUpTestSuite() { start(); }
};

TEST_F(Cards34, CardPlugMessages)
{
    home();
    ASSERT_TRUE(okltest::simctl({"insert", "4", R"({"kind": "input", "type": 3})"}).isObject());
    EXPECT_TRUE(lcd_is(row_at(8, "Slot 04 Has a Card Insert"), row_at(5, "Please wait it for Initialization"), 15s));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 20s)) << "home once the card is normal";
    ASSERT_TRUE(okltest::simctl({"remove", "12"}).isObject());
    EXPECT_TRUE(lcd_is(row_at(11, "Card 12 Pull out"), row_at(11, "PLEASE WAIT......"), 15s));
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
    // On the reset page neither an insertion nor a removal changes the page.
    const std::string reset0 = row_at(6, "COMPLETELY MATRIX RESET");
    ASSERT_TRUE(press("DEFAULT", shows(reset0, "")));
    ASSERT_TRUE(okltest::simctl({"insert", "8", R"({"kind": "output", "type": 3})"}).isObject());
    // The unchanged row proves something only once the insertion has registered, so the agent is
    // polled until slot 8 leaves state 0.
    EXPECT_TRUE(okltest::eventually([] { return sys_->agent().ask("state 8") != "0"; }, 8s));
    EXPECT_EQ(reset0, lcd().rows[0]);
    ASSERT_TRUE(press_unseen("RIGHT"));  // keeps the page from its idle return
    ASSERT_TRUE(okltest::simctl({"remove", "4"}).isObject());
    EXPECT_TRUE(okltest::eventually([] { return sys_->agent().ask("state 4") == "0"; }, 8s));
    // The agent's view can change before the panel reacts; the pause gives a wrong redraw time to
    // appear.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reset0, lcd().rows[0]);
}

// Last: the panel ends.
TEST_F(Cards34, ResetRestartsTheDevice)
{
    if (lcd().rows[0] != row_at(6, "COMPLETELY MATRIX RESET")) {
        home();
        ASSERT_TRUE(press("DEFAULT", shows(row_at(6, "COMPLETELY MATRIX RESET"), "")));
    }
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    ASSERT_TRUE(press("1", shows(row_at(7, "The Device will be reset"), row_at(9, "Press TAKE to confirm"))));
    EXPECT_TRUE(okltest::eventually([] { return blinking() == std::vector<int>{14}; })) << "TAKE blinks";
    const Taken restarting = shows(row_at(9, "The device is restarting"), row_at(13, "Please wait......"));
    // Either sign counts as TAKE being taken, so the key is not pressed again during the restart;
    // the next two checks require both.
    EXPECT_TRUE(press("TAKE", [&](unsigned long long t) { return okltest::read_file(flag) == "1\n" || restarting(t); }));
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(flag) == "1\n"; }));
    EXPECT_TRUE(lcd_is(row_at(9, "The device is restarting"), row_at(13, "Please wait......")));
    EXPECT_TRUE(okltest::eventually([] { return lit().empty() && blinking().empty(); }));
    const int st = sys_->panel().wait(10s);
    // The exit code has meaning only if the process ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(1, WEXITSTATUS(st));
}

}  // namespace
