// okl_panel on the 16-port chassis with a provided text configuration and a key board that
// stays silent at first: the complaint after 20 queries, the configured vendor line, the
// shortcut page skipped, single-digit entries, and the factory reset that ends the panel.
#include <sys/wait.h>

#include <cstdlib>

#include "panel_sbx_support.h"

namespace {

using namespace panelsbx;

// One panel process serves all the tests, in the order they are written. They begin from the home
// page, and the last one ends the process, so a test added after it would find no panel.
class Panel16 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return;
        // Written before the panel starts. Keys 1 and 7 are the two shortcuts that are on by
        // default, so switching them off leaves none.
        okltest::write_file(okltest::path("/nandflash/config/okl_panel.cfg"),
                            "# vendor line and shortcuts of this installation\n"
                            "Manual_cfg_vendor_name={ACME}\n"
                            "Manual_cfg_switch_all_key_1_valid={0}\n"
                            "Manual_cfg_cppy_edid_key_7_valid={0}\n");
        // Set before the start, so that the panel's first version queries already go unanswered.
        okltest::simctl({"fault", "kbd", "silence"});
        sys_ = new System();
        rec_ = new StartupRecord();
        ready_ = sys_->start(rec_, {}, [] {
            Log log;
            log.rewind();
            complained_ = !log.wait_for("Front panel Err .Unable to communicate with the front panel!!!", 60s).empty();
            // The complaint follows the twentieth query at once; no query goes out during
            // the 3-s pause after it, so the count settles at 20.
            okltest::eventually([] { return queries() >= 20; }, 2s);
            queries_at_complaint_ = queries();
            // Comes after the count is stored: once the key board answers, start-up can go on and
            // the number of queries no longer belongs to the silent phase.
            okltest::simctl({"fault", "kbd", "clear"});
        });
        if (!ready_)
            std::fprintf(stderr, "start failed: %s\n", sys_->failure().c_str());
    }
    static void TearDownTestSuite()
    {
        // sys_ is still null when the set-up returned early for want of a sandbox or chassis.
        if (sys_ != nullptr)
            sys_->stop();
        delete sys_;
        delete rec_;
        sys_ = nullptr;
        rec_ = nullptr;
    }
    void SetUp() override
    {
        // This check has to come before the next one: without a chassis sys_ is null, and the
        // failure text below reads through it.
        PANEL_REQUIRE_CHASSIS();
        ASSERT_TRUE(ready_) << sys_->failure();
    }
    // Presses BREAK only when another page is shown. A failed ASSERT in here leaves this helper
    // but not the calling test.
    static void home()
    {
        if (lcd().rows[0].rfind("VOSW: ", 0) != 0) {
            ASSERT_TRUE(press("BREAK", title("VOSW: ")));
        }
        ASSERT_TRUE(row_starts(0, "VOSW: ")) << lcd().rows[0];
    }

    static int queries() { return okltest::simctl({"status"})["keyboard"]["version_queries"].asInt(); }

    static System *sys_;
    static StartupRecord *rec_;
    static bool ready_;
    static bool complained_;
    static int queries_at_complaint_;
};
System *Panel16::sys_ = nullptr;
StartupRecord *Panel16::rec_ = nullptr;
bool Panel16::ready_ = false;
bool Panel16::complained_ = false;
int Panel16::queries_at_complaint_ = 0;

TEST_F(Panel16, SilentKeyBoardThenTheConfiguredStartRows)
{
    EXPECT_TRUE(complained_);
    // One more query after the complaint would make this 21, so the check covers the pause as well
    // as the limit.
    EXPECT_EQ(20, queries_at_complaint_) << "the complaint comes with the twentieth query";
    EXPECT_TRUE(rec_->saw(row_at(0, "ACME"))) << "row 1 from the configuration file";
    EXPECT_TRUE(row_starts(0, "VOSW: "));
}

TEST_F(Panel16, ShortcutPageSkippedWithoutShortcuts)
{
    home();
    ASSERT_TRUE(keys({{"MENU", title("VOUT: ")}, {"MENU", title("AOSW: ")}, {"MENU", title("AOUT: ")}}));
    // The fourth MENU from home would open the shortcut page if a shortcut were on; here it goes
    // straight to the network page.
    EXPECT_TRUE(press("MENU", shows(row_at(12, "ETH  NET DISPLAY"), row_at(12, "1 ETH0  2 ETH1"))));
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Panel16, SingleDigitEntriesOnBothPages)
{
    home();
    // RIGHT after one digit takes it as the whole number, for the output and the input.
    ASSERT_TRUE(keys({{"9", entry_shows("      OUT9_ ")},
                      {"RIGHT", entry_shows("IN__=>OUT09 ")},
                      {"1", entry_shows("IN1_=>OUT09 ")},
                      {"RIGHT", entry_shows("IN01=>OUT09 ")}}));
    // The route is checked in the matrix first and on the LCD afterwards, so a wrong display and a
    // missing switch fail at different lines.
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(9) == 1; }));
    ASSERT_TRUE(route_shown("VOSW: ", 9, 1)) << lcd().rows[0] << " / " << lcd().rows[1];
    ASSERT_TRUE(keys({{"MENU", title("VOUT: ")}, {"MENU", title("AOSW: ")}}));
    // Input 2 is used here against input 1 on the video page, so the audio result cannot be
    // mistaken for the video route.
    ASSERT_TRUE(keys({{"9", entry_shows("      OUT9_ ")},
                      {"RIGHT", entry_shows("IN__=>OUT09 ")},
                      {"2", entry_shows("IN2_=>OUT09 ")},
                      {"RIGHT", entry_shows("IN02=>OUT09 ")}}));
    EXPECT_TRUE(okltest::eventually([] { return xpt_audio(9) == 2; }));
    EXPECT_TRUE(route_shown("AOSW: ", 9, 2)) << lcd().rows[0] << " / " << lcd().rows[1];
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

// Last: the panel ends.
TEST_F(Panel16, FactoryResetNeedsTheSecondTake)
{
    home();
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    const std::string reset0 = row_at(6, "COMPLETELY MATRIX RESET"), reset1 = row_at(5, "1:Reset     2:Factory Default");
    ASSERT_TRUE(keys({{"DEFAULT", shows(reset0, reset1)},
                      {"2", shows(row_at(4, "The Device will be factory default"), row_at(9, "Press TAKE to confirm"))},
                      {"LEFT", shows(reset0, reset1)}}));
    // This TAKE is expected to change nothing on the LCD, so there are no new rows to wait for.
    ASSERT_TRUE(press_unseen("TAKE"));
    EXPECT_TRUE(lcd_is(reset0, reset1));
    // access() returns 0 for an existing file, so a nonzero result means that no reboot was asked
    // for.
    EXPECT_NE(0, access(flag.c_str(), F_OK)) << "LEFT went back: TAKE did nothing";
    ASSERT_TRUE(keys({{"2", shows(row_at(4, "The Device will be factory default"), "")},
                      {"TAKE",
                       shows(row_at(4, "RESET Matrix to factory default ?"), row_at(7, "Once more TAKE to confirm"))}}));
    // The first TAKE brings up the second question and must not write the flag yet.
    EXPECT_NE(0, access(flag.c_str(), F_OK));
    const Taken resetting = shows(row_at(3, "The device is factory resetting"), row_at(13, "Please wait......"));
    // The flag and the final rows may be seen in either order, so either one ends the wait; the
    // two lines below then demand both.
    EXPECT_TRUE(press("TAKE", [&](unsigned long long t) { return okltest::read_file(flag) == "2\n" || resetting(t); }));
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(flag) == "2\n"; }));
    EXPECT_TRUE(lcd_is(row_at(3, "The device is factory resetting"), row_at(13, "Please wait......")));
    const int st = sys_->panel().wait(10s);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    // The panel's main() returns 1 after an orderly stop too, so 1 is the expected status here and
    // no sign of an error.
    EXPECT_EQ(1, WEXITSTATUS(st));
}

}  // namespace
