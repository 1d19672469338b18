// okl_panel on the 34-port chassis, one start for the whole file: start-up, switching,
// switch-all, the lock, the page cycle and the idle return, EDID copy, network and version
// pages, card plug, and last the reset that ends the panel.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "panel_sbx_support.h"

namespace {

using namespace panelsbx;

// "state SLOT": the card's work state.
xbartest::AgentCommand cmd_state("state", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // Without a readable number slot is 0 after the extraction, and the library is asked about
    // slot 0.
    u32 slot = 0;
    in >> slot;
    return std::to_string(okl_xbar_get_card_infor_workstatus(h, slot));
});

// The tests share one panel and one chassis, and routes and cards changed by one test stay for the
// next. The card test leaves the reset page open and the last test picks it up there.
class Panel34 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return;
        sys_ = new System();
        rec_ = new StartupRecord();
        const std::string loading = row_at(9, "Loading Main Setup");
        ready_ = sys_->start(rec_, [] {
            // okl_hub has not released its lock: the panel stays on the loading rows.
            std::this_thread::sleep_for(2s);
            // Only stored here; the first test checks it, since this runs during the suite's
            // set-up.
            stayed_loading_ = lcd().rows[0] == row_at(9, "Loading Main Setup");
        });
        if (!ready_)
            std::fprintf(stderr, "start failed: %s\n", sys_->failure().c_str());
    }
    static void TearDownTestSuite()
    {
        if (sys_ != nullptr)
            sys_->stop();
        delete sys_;
        delete rec_;
        sys_ = nullptr;
        rec_ = nullptr;
    }
    void SetUp() override
    {
        // Must stay ahead of the ready_ check, whose failure text uses sys_, null when there is no
        // chassis.
        PANEL_REQUIRE_CHASSIS();
        ASSERT_TRUE(ready_) << sys_->failure();
    }
    // Asks the agent for the ports in use. The answer is two words, inputs then outputs; a prefix
    // of three characters is cut from the first and one of four from the second before the numbers
    // are read.
    static std::vector<int> active(const std::string &kind, const std::string &which)
    {
        std::istringstream in(sys_->agent().ask("active " + kind));
        std::string ins, outs;
        in >> ins >> outs;
        return numbers(which == "in" ? ins.substr(3) : outs.substr(4));
    }
    // Back to the home page from any unlocked page.
    static void home()
    {
        if (lcd().rows[0].rfind("VOSW: ", 0) != 0)
            keys({"BREAK"});
        ASSERT_TRUE(row_starts(0, "VOSW: ")) << lcd().rows[0];
    }
    // The input the home page shows under an output (-1 blank, -2 not shown).
    static int shown_input(int out)
    {
        // Both rows are taken from one snapshot, so an output is not paired with an input from a
        // later redraw.
        const Lcd l = lcd();
        const std::vector<int> o = cells(l.rows[0]), i = cells(l.rows[1]);
        for (size_t k = 0; k < o.size() && k < i.size(); ++k)
            if (o[k] == out)
                return i[k];
        return -2;
    }
    // The twelve entry characters at columns 27 to 38 of the second row, such as "IN__=>OUT17 ".
    static std::string entry(const Lcd &l) { return l.rows[1].substr(27, 12); }

    static System *sys_;
    static StartupRecord *rec_;
    static bool ready_;
    static bool stayed_loading_;
};
System *Panel34::sys_ = nullptr;
StartupRecord *Panel34::rec_ = nullptr;
bool Panel34::ready_ = false;
bool Panel34::stayed_loading_ = false;

TEST_F(Panel34, StartUpRowsSelfTestBarrierAndHomePage)
{
    EXPECT_GE(okltest::simctl({"status"})["keyboard"]["version_queries"].asInt(), 1);
    EXPECT_TRUE(rec_->saw(row_at(6, "NELVOR ELECTRONICS Co.,LTD")));
    // LED 31 is the LCD light; it must have been seen burning alone at some point of the start.
    EXPECT_NE(rec_->leds.end(), std::find(rec_->leds.begin(), rec_->leds.end(), std::vector<int>{31}));
    // The self-test lights one key LED beside the LCD light, in its order.
    const int seq[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, 14, 15, 16, 12, 13};
    // next is the place in seq where the search for the following LED begins. Steps may be missing
    // from the record, but none may repeat or go back: LED 3 is at index 2 and sets next to 3, LED
    // 6 may follow and sets it to 6, and LED 4 would then fail.
    int next = 0, seen = 0;
    for (const auto &set : rec_->leds) {
        // Skips records that are not one key LED together with the LCD light.
        if (set.size() != 2 || set[1] != 31)
            continue;
        const int *at = std::find(seq + next, seq + 17, set[0]);
        ASSERT_NE(seq + 17, at) << "LED " << set[0] << " out of order";
        next = static_cast<int>(at - seq) + 1;
        ++seen;
    }
    // Without this minimum an empty record would pass the order check; 9 of the 17 steps are
    // enough.
    EXPECT_GE(seen, 9) << "self-test steps seen";
    EXPECT_TRUE(stayed_loading_) << "the panel waited for okl_hub's pid-file lock";
    // Home: the chassis' outputs and the inputs routed to them.
    const std::vector<int> outs = active("video", "out");
    ASSERT_FALSE(outs.empty());
    const std::vector<int> shown = cells(lcd().rows[0]);
    // Cells beyond the last active output must be blank, which cells() reports as -1.
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(k < outs.size() ? outs[k] : -1, shown[k]) << k;
    EXPECT_EQ(row_at(0, "VOSW: "), lcd().rows[0].substr(0, 6) + std::string(34, ' '));
    EXPECT_TRUE(lcd().rows[1].rfind("VISW: ", 0) == 0);
    const std::vector<int> leds = lit();
    EXPECT_EQ((std::vector<int>{10, 11, 15, 31}), leds);
}

TEST_F(Panel34, VideoSwitchEntries)
{
    home();
    // Two digits complete a number, so 17 and then 05 route input 5 to output 17 without RIGHT or
    // TAKE.
    keys({"1", "7", "0", "5"});
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 5; }));
    EXPECT_TRUE(okltest::eventually([] { return shown_input(17) == 5; })) << lcd().rows[1];
    // RIGHT after one digit of the input.
    keys({"1", "7", "3", "RIGHT"});
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 3; }));
    EXPECT_TRUE(okltest::eventually([] { return shown_input(17) == 3; }));
    // Input 0 disconnects.
    keys({"1", "7", "0", "RIGHT"});
    EXPECT_TRUE(okltest::eventually([] { return xpt_video(17) == 0; }));
    // A disconnected output reads 0 in the matrix but shows as a blank cell, hence -1 here.
    EXPECT_TRUE(okltest::eventually([] { return shown_input(17) == -1; }));
}

TEST_F(Panel34, WrongDirectionRowsEndAfterThreeIdleSeconds)
{
    home();
    keys({"0", "3"});  // port 3 is an input
    EXPECT_TRUE(lcd_is(row_at(3, "The Port You Select is Not OUTPUT"), row_at(6, "Please Re-Selected The Port"), 2s));
    // After a wrong output the entry starts again from the output; the 6 s leave room for the
    // three idle seconds.
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "      OUT__ "; }, 6s)) << lcd().rows[1];
    keys({"1", "7", "1", "8"});  // port 18 is an output
    EXPECT_TRUE(lcd_is(row_at(3, "The Port You Select is Not INPUT"), row_at(6, "Please Re-Selected The Port"), 2s));
    // Output 17 was valid and is kept, so only the input is asked for again.
    EXPECT_TRUE(okltest::eventually([] { return entry(lcd()) == "IN__=>OUT17 "; }, 6s)) << lcd().rows[1];
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, AudioSwitchOnPageSeven)
{
    home();
    // The page order from home is VOUT, then AOSW, so two presses reach the audio status page.
    keys({"MENU", "MENU"});
    ASSERT_TRUE(row_starts(0, "AOSW: "));
    keys({"1", "7", "0", "9"});
    EXPECT_TRUE(okltest::eventually([] { return xpt_audio(17) == 9; }));
    EXPECT_TRUE(row_starts(0, "AOSW: ")) << "back on the audio status page";
    // Output 17 may be missing from a snapshot or still show its old input; both give false and
    // the rows are read again.
    EXPECT_TRUE(okltest::eventually([] {
        const Lcd l = lcd();
        const std::vector<int> o = cells(l.rows[0]), i = cells(l.rows[1]);
        for (size_t k = 0; k < o.size(); ++k)
            if (o[k] == 17)
                return i[k] == 9;
        return false;
    }));
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, RouteOfAnotherProcessAppearsWithoutAKey)
{
    home();
    // Output 21 must be among the displayed cells, otherwise the route made below could not be
    // seen.
    ASSERT_NE(-2, shown_input(21));
    // The agent makes the route from its own process, so the panel has to notice the change
    // without any key.
    EXPECT_EQ("1", sys_->agent().ask("route 9 21"));
    EXPECT_TRUE(okltest::eventually([] { return shown_input(21) == 9; })) << lcd().rows[1];
}

TEST_F(Panel34, SwitchAllVideoAndAudio)
{
    home();
    const std::vector<int> outs = active("video", "out");
    // Four presses pass VOUT, AOSW and AOUT and stop on the shortcut page.
    keys({"MENU", "MENU", "MENU", "MENU"});
    ASSERT_TRUE(lcd_is(row_at(1, "1:inXX=>ALL"), row_at(1, "7:EDID")));
    keys({"1"});
    ASSERT_TRUE(lcd_is(row_at(15, "inXX=>ALL"), ""));
    // The 1 chooses video. The entry must still show in__ after TAKE, with the list of inputs
    // above it.
    keys({"1", "TAKE"});  // TAKE before a valid input does nothing
    ASSERT_TRUE(lcd_is("", row_at(20, "Video in__=>ALL")));
    EXPECT_TRUE(lcd().rows[0].rfind("ILIST:01 02 ", 0) == 0) << lcd().rows[0];
    keys({"0", "5"});
    EXPECT_TRUE(lcd_is("", row_at(20, "Video in05=>ALL")));
    // LED 14 blinks once the input is complete and TAKE can confirm it.
    EXPECT_EQ(std::vector<int>{14}, blinking());
    okltest::simctl({"key", "TAKE"});
    EXPECT_TRUE(lcd_is(row_at(8, "Switching Video in05=>ALL"), row_at(13, "Please wait......"), 5s));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 10s));
    // The status page comes back when the switching is over, so the routes can be read without a
    // further wait.
    for (int o : outs)
        EXPECT_EQ(5, xpt_video(o)) << o;

    // The first 1 picks the shortcut, the second picks video, and 0 with RIGHT is input 0, which
    // closes the outputs instead of routing them.
    keys({"MENU", "MENU", "MENU", "MENU", "1", "1", "0", "RIGHT"});
    okltest::simctl({"key", "TAKE"});
    EXPECT_TRUE(lcd_is(row_at(8, "Closing all Video outputs"), row_at(13, "Please wait......"), 5s));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 10s));
    for (int o : outs)
        EXPECT_EQ(0, xpt_video(o)) << o;

    // Audio has its own list of active outputs, so the video list is not reused.
    const std::vector<int> aouts = active("audio", "out");
    keys({"MENU", "MENU", "MENU", "MENU", "1", "2"});
    ASSERT_TRUE(lcd_is("", row_at(20, "Audio in__=>ALL")));
    keys({"1", "0"});
    okltest::simctl({"key", "TAKE"});
    EXPECT_TRUE(lcd_is(row_at(8, "Switching Audio in10=>ALL"), "", 5s));
    // Audio switching ends on the audio status page, which is why BREAK is needed to get home.
    EXPECT_TRUE(row_starts(0, "AOSW: ", 10s));
    for (int o : aouts)
        EXPECT_EQ(10, xpt_audio(o)) << o;
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, LockHeldAndReleasedByAnotherProcess)
{
    home();
    const std::string lock_file = okltest::path("/nandflash/config/.okl_lock_fp");
    EXPECT_EQ("0", okltest::read_file(lock_file)) << "the panel starts unlocked";
    // Created before the lock changes, so that the signal's line is written while the log is
    // already being watched.
    Log log;
    hold("LOCK", 2);
    EXPECT_EQ("1", okltest::read_file(lock_file));
    EXPECT_TRUE(okltest::eventually([] {
        // LED 16 shows the lock: it must light here and be out again after the unlock below.
        const std::vector<int> l = lit();
        return std::find(l.begin(), l.end(), 16) != l.end();
    }));
    EXPECT_TRUE(row_starts(0, "VOSW: "));
    // The panel's own signal comes back and is not read again.
    const pid_t pid = sys_->panel().pid();
    // The line carries the low 16 bits of the process number and the full number. They differ
    // above 65535: 70000 would be logged as 4464 and 70000.
    EXPECT_NE("", log.wait_for("pid=" + std::to_string(pid & 0xFFFF) + ",gps_pid=" + std::to_string(pid), 5s));
    keys({"MENU", "MENU"});
    EXPECT_TRUE(row_starts(0, "VOSW: ")) << "other keys are ignored while locked";
    // The ignored keys must leave the lock file as it was, too.
    EXPECT_EQ("1", okltest::read_file(lock_file));
    // Another process unlocks: writes "0" and signals.
    okltest::write_file(lock_file, "0");
    // The file alone is not enough: the agent's command sends the signal that makes the panel read
    // it again.
    EXPECT_EQ("0", sys_->agent().ask("lockfp"));
    EXPECT_TRUE(okltest::eventually([] {
        const std::vector<int> l = lit();
        return std::find(l.begin(), l.end(), 16) == l.end();
    }));
    // MENU moves on again, which proves that the keys are free and not just the LED dark.
    keys({"MENU"});
    EXPECT_TRUE(row_starts(0, "VOUT: "));
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, MenuCycleAndTheIdleReturn)
{
    home();
    // The pages in MENU order, ending at home after eight presses. true compares the start of the
    // first row, as port numbers follow the title; false compares the whole row.
    const std::vector<std::pair<std::string, bool>> pages = {
        {"VOUT: ", true},
        {"AOSW: ", true},
        {"AOUT: ", true},
        {row_at(1, "1:inXX=>ALL"), false},
        {row_at(12, "ETH  NET DISPLAY"), false},
        {row_at(6, "COMPLETELY MATRIX RESET"), false},
        {row_at(4, "Version Information Display"), false},
        {"VOSW: ", true},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.first);
        keys({"MENU"});
        if (p.second)
            EXPECT_TRUE(row_starts(0, p.first)) << lcd().rows[0];
        else
            EXPECT_TRUE(lcd_is(p.first, "")) << lcd().rows[0];
    }
    // Five presses leave the panel on the network page, so the return to VOSW can only come from
    // the idle time.
    keys({"MENU", "MENU", "MENU", "MENU", "MENU"});
    ASSERT_TRUE(lcd_is(row_at(12, "ETH  NET DISPLAY"), ""));
    // No key for 10 s: home, and the LCD light goes out.
    EXPECT_TRUE(row_starts(0, "VOSW: ", 15s));
    // The same LEDs as after start-up without 31, the LCD light.
    EXPECT_TRUE(okltest::eventually([] { return lit() == std::vector<int>{10, 11, 15}; }));
}

TEST_F(Panel34, EdidCopyAndItsErrors)
{
    home();
    // Earlier copies may already have been counted, so the check below compares with this number
    // and not with zero.
    const int writes = okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt();
    keys({"MENU", "MENU", "MENU", "MENU", "7"});
    ASSERT_TRUE(lcd_is(row_at(10, "MATRIX EDID OPERATION"), row_at(17, "SOURCE(__)=>DEST(__)")));
    // Source 0 is ended by RIGHT, while destination 05 is complete with its second digit.
    keys({"0", "RIGHT", "0", "5"});
    EXPECT_TRUE(lcd_is(row_at(10, "MATRIX EDID OPERATION"), row_at(11, "EDID COPY Success"), 10s));
    EXPECT_NE(std::string::npos,
              okltest::read_file(okltest::path("/tmp/standin.log")).find("okl_echo_cpedid 2 0 5 0\n"));
    EXPECT_GT(okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt(), writes) << "the card heard the EDID";
    // Source and destination are both 3, which the panel must refuse.
    keys({"0", "3", "0", "3"});
    EXPECT_TRUE(lcd_is(row_at(2, "The Port You Select The Same Port"), row_at(8, "PLEASE RESELECT THE PORT")));
    // Only two digits follow the refusal and they are expected to count as a destination; 17 is an
    // output, so it is refused as well.
    keys({"1", "7"});
    EXPECT_TRUE(lcd_is(row_at(0, "You Have select output port as dest port"), row_at(8, "PLEASE RESELECT THE PORT")));
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, NetworkAndVersionPages)
{
    // Sets the address from outside the panel; the page must show it with three digits in each
    // part, 010.000.000.001.
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth1", "IP", "10.0.0.1"}));
    home();
    keys({"MENU", "MENU", "MENU", "MENU", "MENU", "2"});
    ASSERT_TRUE(lcd_is(row_at(12, "ETH1 NET DISPLAY"), row_at(7, "1IP 2MAC 3MASK 4GATEWAY")));
    keys({"1"});
    EXPECT_TRUE(lcd_is(row_at(10, "CURRENT SYSTEM ETH1 IP"), row_at(14, "010.000.000.001")));
    // LEFT goes back to the list of the four items, where 2 opens the MAC address.
    keys({"LEFT", "2"});
    EXPECT_TRUE(lcd_is(row_at(10, "CURRENT SYSTEM ETH1 MAC"), row_at(14, "00:1A:2B:3C:4D:60")));
    // From the network pages MENU leads to the reset page and then to the version page.
    keys({"MENU", "MENU"});
    EXPECT_TRUE(lcd_is(row_at(4, "Version Information Display"), "      MAIN APP VERSION  : 01.00.0006  >>"));
    keys({"RIGHT"});
    EXPECT_TRUE(lcd_is("", "<<    SOFT KEY VERSION  : 01.01.0001  >>"));
    // The first RIGHT reaches the last line and the second must leave it there, since the lines do
    // not wrap. The last line has no ">>".
    keys({"RIGHT", "RIGHT"});
    EXPECT_TRUE(lcd_is("", "<<    HARD KEY VERSION  : 01.00.0002    "));
    // The panel recorded these two versions through okl_version at start-up, so the files must
    // agree with the rows shown above.
    EXPECT_EQ("01.01.0001\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_soft")));
    EXPECT_EQ("01.00.0002\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_hard")));
    keys({"BREAK"});
    home();
}

TEST_F(Panel34, CardPlugMessages)
{
    home();
    ASSERT_TRUE(okltest::simctl({"insert", "4", R"({"kind": "input", "type": 3})"}).isObject());
    EXPECT_TRUE(lcd_is(row_at(8, "Slot 04 Has a Card Insert"), row_at(5, "Please wait it for Initialization"), 15s));
    // The insertion rows give way to the home page by themselves, whereas the removal below is
    // followed by BREAK.
    EXPECT_TRUE(row_starts(0, "VOSW: ", 20s)) << "home once the card is normal";
    ASSERT_TRUE(okltest::simctl({"remove", "12"}).isObject());
    EXPECT_TRUE(lcd_is(row_at(11, "Card 12 Pull out"), row_at(11, "PLEASE WAIT......"), 15s));
    keys({"BREAK"});
    home();
    // On the reset page neither an insertion nor a removal changes the page.
    keys({"DEFAULT"});
    const std::string reset0 = row_at(6, "COMPLETELY MATRIX RESET");
    ASSERT_TRUE(lcd_is(reset0, ""));
    ASSERT_TRUE(okltest::simctl({"insert", "8", R"({"kind": "output", "type": 3})"}).isObject());
    // Waits until the library reports the card; without this the unchanged row could be checked
    // before the insertion had been noticed.
    EXPECT_TRUE(okltest::eventually([] { return sys_->agent().ask("state 8") != "0"; }, 8s));
    EXPECT_EQ(reset0, lcd().rows[0]);
    keys({"RIGHT"});  // keeps the page from its idle return
    ASSERT_TRUE(okltest::simctl({"remove", "4"}).isObject());
    EXPECT_TRUE(okltest::eventually([] { return sys_->agent().ask("state 4") == "0"; }, 8s));
    // Gives the panel time to react to the removal, so that a wrong page change would show in the
    // next check.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reset0, lcd().rows[0]);
}

// Last: the panel ends.
TEST_F(Panel34, ResetRestartsTheDevice)
{
    // The card test normally ends on this page. When this test runs alone, or that one failed, the
    // page is opened from home.
    if (lcd().rows[0] != row_at(6, "COMPLETELY MATRIX RESET")) {
        home();
        keys({"DEFAULT"});
    }
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    keys({"1"});
    // A plain reset needs one TAKE; the factory default asks a second time.
    EXPECT_TRUE(lcd_is(row_at(7, "The Device will be reset"), row_at(9, "Press TAKE to confirm")));
    EXPECT_EQ(std::vector<int>{14}, blinking());
    okltest::simctl({"key", "TAKE"});
    // "1\n" stands for a reset, where the factory default writes "2\n".
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(flag) == "1\n"; }));
    EXPECT_TRUE(lcd_is(row_at(9, "The device is restarting"), row_at(13, "Please wait......")));
    // Before the panel ends it must have put out all LEDs, the steady and the blinking ones.
    EXPECT_TRUE(okltest::eventually([] { return lit().empty() && blinking().empty(); }));
    const int st = sys_->panel().wait(10s);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    // The panel's main() returns 1 after a normal stop as well, so this is the expected end.
    EXPECT_EQ(1, WEXITSTATUS(st));
}

}  // namespace
