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
    keys({"MENU", "MENU", "MENU", "MENU", "MENU"});
    ASSERT_TRUE(lcd_is(row_at(12, "ETH  NET DISPLAY"), ""));
    // No key for 10 s: home, and the LCD light goes out.
    EXPECT_TRUE(row_starts(0, "VOSW: ", 15s));
    EXPECT_TRUE(okltest::eventually([] { return lit() == std::vector<int>{10, 11, 15}; }));
}

TEST_F(Pages34, EdidCopyAndItsErrors)
{
    home();
    const int writes = okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt();
    keys({"MENU", "MENU", "MENU", "MENU", "7"});
    ASSERT_TRUE(lcd_is(row_at(10, "MATRIX EDID OPERATION"), row_at(17, "SOURCE(__)=>DEST(__)")));
    keys({"0", "RIGHT", "0", "5"});
    EXPECT_TRUE(lcd_is(row_at(10, "MATRIX EDID OPERATION"), row_at(11, "EDID COPY Success"), 10s));
    EXPECT_NE(std::string::npos,
              okltest::read_file(okltest::path("/tmp/standin.log")).find("okl_echo_cpedid 2 0 5 0\n"));
    EXPECT_GT(okltest::simctl({"status", "3"})["card"]["edid_writes"].asInt(), writes) << "the card heard the EDID";
    keys({"0", "3", "0", "3"});
    EXPECT_TRUE(lcd_is(row_at(2, "The Port You Select The Same Port"), row_at(8, "PLEASE RESELECT THE PORT")));
    keys({"1", "7"});
    EXPECT_TRUE(lcd_is(row_at(0, "You Have select output port as dest port"), row_at(8, "PLEASE RESELECT THE PORT")));
    keys({"BREAK"});
    home();
}

TEST_F(Pages34, NetworkAndVersionPages)
{
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth1", "IP", "10.0.0.1"}));
    home();
    keys({"MENU", "MENU", "MENU", "MENU", "MENU", "2"});
    ASSERT_TRUE(lcd_is(row_at(12, "ETH1 NET DISPLAY"), row_at(7, "1IP 2MAC 3MASK 4GATEWAY")));
    keys({"1"});
    EXPECT_TRUE(lcd_is(row_at(10, "CURRENT SYSTEM ETH1 IP"), row_at(14, "010.000.000.001")));
    keys({"LEFT", "2"});
    EXPECT_TRUE(lcd_is(row_at(10, "CURRENT SYSTEM ETH1 MAC"), row_at(14, "00:1A:2B:3C:4D:60")));
    keys({"MENU", "MENU"});
    EXPECT_TRUE(lcd_is(row_at(4, "Version Information Display"), "      MAIN APP VERSION  : 01.00.0006  >>"));
    keys({"RIGHT"});
    EXPECT_TRUE(lcd_is("", "<<    SOFT KEY VERSION  : 01.01.0001  >>"));
    keys({"RIGHT", "RIGHT"});
    EXPECT_TRUE(lcd_is("", "<<    HARD KEY VERSION  : 01.00.0002    "));
    EXPECT_EQ("01.01.0001\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_soft")));
    EXPECT_EQ("01.00.0002\n", okltest::read_file(okltest::path("/etc/okl/version/okl_panel_hard")));
    keys({"BREAK"});
    home();
}

}  // namespace
