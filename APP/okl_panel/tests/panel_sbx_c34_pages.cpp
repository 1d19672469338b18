// okl_panel on the 34-port chassis: the MENU cycle and the idle return, EDID copy and its
// error rows, the network and version pages.
#include "panel_sbx_fixture.h"

namespace {

using namespace panelsbx;

class Pages34 : public Panel34 {
protected:
    static void SetUpTestSuite() { start(); }
};

TEST_F(Pages34, MenuCycleAndTheIdleReturn)
{
    home();
    // Each page by its head (a status or list page) or its first row.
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
        ASSERT_TRUE(press("MENU", p.second ? title(p.first) : shows(p.first, "")));
    }
    for (size_t k = 0; k < 5; ++k) {
        const auto &p = pages[k];
        ASSERT_TRUE(press("MENU", p.second ? title(p.first) : shows(p.first, ""))) << p.first;
    }
    ASSERT_TRUE(lcd_is(row_at(12, "ETH  NET DISPLAY"), ""));
    // No key for 10 s: home, and the LCD light goes out.
    EXPECT_TRUE(row_starts(0, "VOSW: ", 15s));
    EXPECT_TRUE(okltest::eventually([] { return lit() == std::vector<int>{10, 11, 15}; }));
}

// The panel keeps one key at a time, as the device does: a press and its release that come
// while it cannot look (stopped here) leave the release alone in its slot, and the press is
// lost. The test's press sees that and presses again; the key is then taken once: one page
// on, not two.
TEST_F(Pages34, KeyLostWhileThePanelIsBusyIsPressedAgain)
{
    home();
    const pid_t pid = sys_->panel().pid();
    ASSERT_EQ(0, kill(pid, SIGSTOP));
    bool resumed = false;
    const Taken vout = title("VOUT: ");
    int presses = 0;
    const ::testing::AssertionResult r = press(
        "MENU",
        [&](unsigned long long t) {
            // The first press: the panel goes on once both its reports have left the key board.
            if (!resumed && key_board().waiting == 0) {
                kill(pid, SIGCONT);
                resumed = true;
            }
            return vout(t);
        },
        0, 3, &presses);
    if (!resumed)
        kill(pid, SIGCONT);
    ASSERT_TRUE(r);
    EXPECT_EQ(2, presses) << "the first press was lost, the second taken";
    EXPECT_TRUE(row_starts(0, "VOUT: ")) << lcd().rows[0];
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
}

TEST_F(Pages34, EdidCopyAndItsErrors)
{
    home();
    const int writes = okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt();
    const std::string head = row_at(10, "MATRIX EDID OPERATION");
    // The source and the destination fields of the entry row.
    const auto fields = [](const std::string &src, const std::string &dest) {
        return shows("", row_at(17, "SOURCE(" + src + ")=>DEST(" + dest + ")"));
    };
    ASSERT_TRUE(keys({{"MENU", title("VOUT: ")},
                      {"MENU", title("AOSW: ")},
                      {"MENU", title("AOUT: ")},
                      {"MENU", shows(row_at(1, "1:inXX=>ALL"), row_at(1, "7:EDID"))},
                      {"7", shows(head, row_at(17, "SOURCE(__)=>DEST(__)"))}}));
    // Source 0 (the default EDID, RIGHT ends the number) to input 5.
    ASSERT_TRUE(keys({{"0", fields("0_", "__")}, {"RIGHT", fields("00", "__")}, {"0", fields("00", "0_")},
                      {"5", fields("00", "05")}}));
    EXPECT_TRUE(lcd_is(head, row_at(11, "EDID COPY Success"), 10s));
    EXPECT_NE(std::string::npos,
              okltest::read_file(okltest::path("/tmp/standin.log")).find("okl_echo_cpedid 2 0 5 0\n"));
    EXPECT_GT(okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt(), writes) << "the card heard the EDID";
    const std::string reselect = row_at(8, "PLEASE RESELECT THE PORT");
    ASSERT_TRUE(keys({{"0", fields("0_", "__")}, {"3", fields("03", "__")}, {"0", fields("03", "0_")},
                      {"3", shows(row_at(2, "The Port You Select The Same Port"), reselect)}}));
    // The source stays; the destination is entered again.
    ASSERT_TRUE(keys({{"1", fields("03", "1_")},
                      {"7", shows(row_at(0, "You Have select output port as dest port"), reselect)}}));
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Pages34, NetworkAndVersionPages)
{
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth1", "IP", "10.0.0.1"}));
    home();
    const std::string eth1 = row_at(12, "ETH1 NET DISPLAY");
    ASSERT_TRUE(keys({{"MENU", title("VOUT: ")},
                      {"MENU", title("AOSW: ")},
                      {"MENU", title("AOUT: ")},
                      {"MENU", shows(row_at(1, "1:inXX=>ALL"), "")},
                      {"MENU", shows(row_at(12, "ETH  NET DISPLAY"), "")},
                      {"2", shows(eth1, row_at(7, "1IP 2MAC 3MASK 4GATEWAY"))}}));
    EXPECT_TRUE(press("1", shows(row_at(10, "CURRENT SYSTEM ETH1 IP"), row_at(14, "010.000.000.001"))));
    ASSERT_TRUE(press("LEFT", shows(eth1, "")));
    EXPECT_TRUE(press("2", shows(row_at(10, "CURRENT SYSTEM ETH1 MAC"), row_at(14, "00:1A:2B:3C:4D:60"))));
    ASSERT_TRUE(press("MENU", shows(row_at(6, "COMPLETELY MATRIX RESET"), "")));
    EXPECT_TRUE(
        press("MENU", shows(row_at(4, "Version Information Display"), "      MAIN APP VERSION  : 01.00.0006  >>")));
    EXPECT_TRUE(press("RIGHT", shows("", "<<    SOFT KEY VERSION  : 01.01.0001  >>")));
    EXPECT_TRUE(press("RIGHT", shows("", "<<    HARD KEY VERSION  : 01.00.0002    ")));
    // The last line: RIGHT goes no further.
    ASSERT_TRUE(press_unseen("RIGHT"));
    EXPECT_TRUE(lcd_is("", "<<    HARD KEY VERSION  : 01.00.0002    "));
    EXPECT_EQ("01.01.0001\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_soft")));
    EXPECT_EQ("01.00.0002\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_hard")));
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

}  // namespace
