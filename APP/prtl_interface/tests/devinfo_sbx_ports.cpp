// Port status, HDCP, directions and output delays end to end on a 16-port chassis (inputs
// in slots 1-4, outputs in 5-8; a first-generation input and output, later cards, a card
// of type 6 and a VGA output), after okl_hwsrv's polls; and the device row through the
// session's record (host-name script, 16-port fan board).
#include <string>
#include <vector>

#include "devinfo_sbx.h"

namespace {

using devinfotest::Conn;
using namespace std::chrono_literals;

class Ports : public devinfotest::Chassis {
protected:
    void SetUp() override
    {
        Chassis::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!dirs_set_) {
            set_dirs(1, 8, 0);
            set_dirs(9, 16, 1);
            dirs_set_ = true;
        }
    }
    // Register writes since the last "writes clear" that reach the switch-chip bus or the
    // audio crosspoint (the server's card-UART routing goes on meanwhile).
    static int crosspoint_writes()
    {
        int n = 0;
        const Json::Value w = okltest::simctl({"writes"});
        for (const Json::Value &e : w["writes"]) {
            const unsigned long a = std::stoul(e["addr"].asString(), nullptr, 16);
            if (a == 0x140 || (a >= 0x410 && a <= 0x590) || (a >= 0x600 && a <= 0x820))
                ++n;
        }
        return n;
    }
    // Delay orders (0x05) the card in slot heard.
    static int delay_orders(int slot)
    {
        int n = 0;
        const Json::Value f = okltest::simctl({"frames", std::to_string(slot)});
        for (const Json::Value &e : f["frames"])
            if (e["hex"].asString().rfind("EB 5F 05 ", 0) == 0)
                ++n;
        return n;
    }

    static inline bool dirs_set_ = false;
};

TEST_F(Ports, RecordHoldsTheChassisSize)
{
    EXPECT_EQ("ok 16 0 0", record_) << "the provided row stores no counts";
}

TEST_F(Ports, DirectionsOfEveryPortAndTheirRange)
{
    for (int p = 1; p <= 16; ++p) {
        const std::string want = p <= 8 ? "0" : "1";
        EXPECT_EQ(want, ask("dir v " + std::to_string(p))) << p;
        EXPECT_EQ(want, ask("dir a " + std::to_string(p))) << p;
        EXPECT_EQ(want, ask("dir va " + std::to_string(p))) << p;
        EXPECT_EQ(want, ask("dir aa " + std::to_string(p))) << p;
    }
    for (const char *p : {"0", "17", "-1", "2147483647", "-2147483648"}) {
        for (const char *k : {"v", "a", "va", "aa"})
            EXPECT_EQ("-3", ask(std::string("dir ") + k + " " + p)) << k << " " << p;
        EXPECT_EQ("-3", ask(std::string("dir sv ") + p + " 1")) << p;
        EXPECT_EQ("-3", ask(std::string("dir sa ") + p + " 1")) << p;
        EXPECT_EQ("-3", ask(std::string("setdelay ") + p + " 3")) << p;
        EXPECT_EQ("-3", ask(std::string("delay ") + p)) << p;
    }
    for (const char *d : {"2", "-1", "3"}) {
        EXPECT_EQ("-3", ask(std::string("dir sv 9 ") + d));
        EXPECT_EQ("-3", ask(std::string("dir sa 9 ") + d));
    }
}

// The direction a port already has is returned without a register write.
TEST_F(Ports, SettingTheCurrentDirectionWritesNoRegister)
{
    // The server powers an input's lanes when its first poll finds the signal; wait for
    // that, so that the window below holds only what the calls write. Every lane of the
    // three inputs is on, and the hardware lock taken once more waits out the transaction
    // that wrote the last of them (a slow machine may still be inside it).
    for (int p : {1, 2, 3})
        EXPECT_TRUE(okltest::eventually(
            [p] {
                const Json::Value lanes = okltest::simctl({"xpt"})["routes"][p - 1]["power"]["input"];
                if (lanes.size() == 0)
                    return false;
                for (const Json::Value &l : lanes)
                    if (l.asString() != "on")
                        return false;
                return true;
            },
            20s))
            << "input " << p << " never powered";
    ASSERT_EQ("0", ask("lock"));
    ASSERT_EQ("0", ask("unlock"));
    okltest::simctl({"writes", "clear"});
    EXPECT_EQ("1", ask("dir sv 10 1"));
    EXPECT_EQ("0", ask("dir sa 3 0"));
    EXPECT_EQ(0, crosspoint_writes()) << "the server's own card traffic aside";
    // A change does reach the hardware, and back.
    EXPECT_EQ("0", ask("dir sa 10 0"));
    EXPECT_LT(0, crosspoint_writes());
    EXPECT_EQ("in", okltest::simctl({"xpt"})["audio"][9]["direction"].asString());
    EXPECT_EQ("1", ask("dir sa 10 1"));
    EXPECT_EQ("out", okltest::simctl({"xpt"})["audio"][9]["direction"].asString());
}

TEST_F(Ports, DisplayAndSignalFollowThePolls)
{
    EXPECT_EQ("1", wait_answer("display 9 0", "1", 20s));
    EXPECT_EQ("1", wait_answer("signal 1", "1", 20s));
    okltest::simctl({"display", "9", "off"});
    okltest::simctl({"signal", "1", "off"});
    EXPECT_EQ("0", wait_answer("display 9 1", "0"));
    EXPECT_EQ("0", wait_answer("signal 1", "0"));
    okltest::simctl({"display", "9", "on"});
    okltest::simctl({"signal", "1", "on"});
    EXPECT_EQ("1", wait_answer("display 9 1", "1"));
    EXPECT_EQ("1", wait_answer("signal 1", "1"));

    // A VGA output reports no display when the board type is checked.
    EXPECT_EQ("1", wait_answer("display 13 0", "1"));
    EXPECT_EQ("-1", ask("display 13 1"));
    // Not an active output / input.
    EXPECT_EQ("-2", ask("display 1 0"));
    EXPECT_EQ("-2", ask("signal 9"));
    EXPECT_EQ("-1", ask("display 0 0"));
    EXPECT_EQ("-1", ask("signal 0"));
}

TEST_F(Ports, HdcpStateFollowsTheSignalsHdcpVersion)
{
    EXPECT_EQ("1", wait_answer("hdcpstat 1", "1", 20s));
    EXPECT_EQ("0", wait_answer("hdcpstat 2", "0"));
    EXPECT_EQ("1", wait_answer("hdcpstat 9", "1", 20s));
    okltest::simctl({"signal", "1", "on", R"({"hdcp": 0})"});
    EXPECT_EQ("0", wait_answer("hdcpstat 1", "0"));
    okltest::simctl({"signal", "1", "on", R"({"hdcp": 1})"});
    EXPECT_EQ("1", wait_answer("hdcpstat 1", "1"));
    EXPECT_EQ("-1", ask("hdcpstat 0"));
    EXPECT_EQ("-1", ask("hdcpstat 17"));
}

TEST_F(Ports, HdcpModeByCardGeneration)
{
    // Later output card (slot 6, port 11): mode 2 with the actual version is value 4.
    EXPECT_EQ("2", ask("sethdcp 1 11 2 1"));
    EXPECT_EQ(4, card(6)["parameters"]["8"][0].asInt());
    EXPECT_EQ("2", ask("hdcpmod 1 11 1"));
    EXPECT_EQ("1", ask("hdcpmod 1 11 0"));
    EXPECT_EQ("1", ask("sethdcp 1 11 1 1"));
    EXPECT_EQ(3, card(6)["parameters"]["8"][0].asInt());
    EXPECT_EQ("1", ask("hdcpmod 1 11 1"));
    EXPECT_EQ("5", ask("sethdcp 1 11 5 0")) << "without the version any mode is on";
    EXPECT_EQ(4, card(6)["parameters"]["8"][0].asInt());
    EXPECT_EQ("0", ask("sethdcp 1 11 0 1"));
    EXPECT_EQ(0, card(6)["parameters"]["8"][0].asInt());
    EXPECT_EQ("0", ask("hdcpmod 1 11 0"));

    // Later input card (slot 2, port 3): parameter 110 as it is.
    EXPECT_EQ("2", ask("hdcpmod 0 3 1"));
    EXPECT_EQ("1", ask("hdcpmod 0 3 0"));
    EXPECT_EQ("1", ask("sethdcp 0 3 1 0"));
    EXPECT_EQ(2, card(2)["parameters"]["110"][0].asInt());
    EXPECT_EQ("1", ask("sethdcp 0 3 1 1"));
    EXPECT_EQ(1, card(2)["parameters"]["110"][0].asInt());

    // First-generation input (slot 1, port 1): parameter 155, stored inverted.
    EXPECT_EQ("0", ask("hdcpmod 0 1 0"));
    EXPECT_EQ("1", ask("sethdcp 0 1 7 0")) << "any mode above 0 is 1";
    EXPECT_EQ(0, card(1)["parameters"]["155"][0].asInt());
    EXPECT_EQ("1", ask("hdcpmod 0 1 0"));
    EXPECT_EQ("0", ask("sethdcp 0 1 0 0"));
    EXPECT_EQ(1, card(1)["parameters"]["155"][0].asInt());

    // First-generation output (slot 5): none; type 6 (slot 3) and VGA (slot 7): -10.
    EXPECT_EQ("-1", ask("hdcpmod 1 9 1"));
    EXPECT_EQ("-1", ask("sethdcp 1 9 1 1"));
    for (const char *cmd : {"hdcpmod 0 5 1", "sethdcp 0 5 1 1", "hdcpmod 1 13 1", "sethdcp 1 13 2 1"})
        EXPECT_EQ("-10", ask(cmd)) << cmd;
    // Bad directions, ports and modes change nothing.
    const int before = card(6)["parameters"]["8"][0].asInt();
    for (const char *cmd : {"hdcpmod 2 11 1", "sethdcp 2 11 1 1", "sethdcp -1 11 1 1", "sethdcp 1 0 1 1",
                            "sethdcp 1 17 1 1", "hdcpmod 1 17 1", "sethdcp 1 11 -1 1"})
        EXPECT_EQ("-1", ask(cmd)) << cmd;
    EXPECT_EQ(before, card(6)["parameters"]["8"][0].asInt());
}

TEST_F(Ports, OutputDelayReachesTheCardAndTheApplicationDatabase)
{
    Conn db(hub_db());
    db.exec("DELETE FROM tabpipe");
    EXPECT_EQ("7", ask("setdelay 11 7"));
    EXPECT_EQ(7, card(6)["output_delay"][0].asInt());
    EXPECT_EQ("7", ask("delay 11"));
    EXPECT_EQ("1", db.text("SELECT count(*) FROM tabpipe WHERE phy_index=11 AND type=0"));
    EXPECT_EQ("7", db.text("SELECT output_delay FROM tabpipe WHERE phy_index=11 AND type=0"));
    EXPECT_EQ("-1|0", db.text("SELECT direction || '|' || force_set FROM tabpipe WHERE phy_index=11 AND type=0"));

    // The same delay again: nothing sent.
    const int orders = delay_orders(6);
    EXPECT_GE(orders, 1);
    EXPECT_EQ("7", ask("setdelay 11 7"));
    EXPECT_EQ(orders, delay_orders(6));

    // An existing row is updated, not doubled.
    EXPECT_EQ("3", ask("setdelay 11 3"));
    EXPECT_EQ("3", db.text("SELECT output_delay FROM tabpipe WHERE phy_index=11 AND type=0"));
    EXPECT_EQ("1", db.text("SELECT count(*) FROM tabpipe WHERE phy_index=11"));

    for (const char *d : {"16", "-1", "100"})
        EXPECT_EQ("-3", ask(std::string("setdelay 11 ") + d)) << d;
    EXPECT_EQ("-1", ask("setdelay 3 5")) << "an input has no delay";
    EXPECT_EQ("3", db.text("SELECT output_delay FROM tabpipe WHERE phy_index=11 AND type=0"));
    EXPECT_EQ("0", db.text("SELECT count(*) FROM tabpipe WHERE phy_index=3"));
}

// The name reaches the host-name script as one argument (its log line quotes each
// argument); the serving process is left with no child to reap.
TEST_F(Ports, NameThroughTheRecordReachesTheScriptAsOneArgument)
{
    const std::string name = "Hall B \"east\"; x=1 'y'";
    EXPECT_EQ("1", ask("setname " + name));
    EXPECT_EQ(std::to_string(name.size()) + " " + name, ask("getname"));
    std::string quoted = "'";
    for (char ch : name)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    const std::string line = "dns-name '-s' " + quoted;
    EXPECT_TRUE(okltest::eventually([&] {
        return okltest::read_file(okltest::path("/tmp/standin.log")).find(line + "\n") != std::string::npos;
    })) << okltest::read_file(okltest::path("/tmp/standin.log"));
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(okltest::path("/etc/okl/hostname")) == name; }));
    EXPECT_EQ("none", ask("zombie"));
    EXPECT_EQ(name, Conn(hub_db()).text("SELECT name FROM tabdevice WHERE dev_id=0"));
}

TEST_F(Ports, SmallChassisFanBoardIsNotEightFans)
{
    EXPECT_EQ("-1 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9", ask("fan 255"));
    EXPECT_EQ("-1 -9:-9", ask("fan 1"));
}

}  // namespace
