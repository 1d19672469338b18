// The fixed boards: network switch (VLAN per switch port), controller (pseudo-ports),
// fan and environment monitor (fans, supplies, 48 V, buzzer, type version).
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

// Adds the check byte and prints the frame as ask() does, so an expected reply can be written
// without working out its sum.
std::string framed(const std::string &without_check)
{
    return hex(with_check(hex(without_check)));
}

const char *kMonitor = R"({"kind":"monitor","fans":[{"level":3},{"level":4,"fault":true}]})";

TEST(Monitor, FanStatusRecords)
{
    auto m = card(20, kMonitor);
    // After the three bytes 00 00 23 each fan takes four: index, 00, level, fault. Fan 1 at level
    // 4 with a fault reads 01 00 04 01, and two fans make the length 3 + 2 * 4 = 0B.
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 00 23 A5"), framed("EB 5F 80 0B 00 00 23 00 00 03 00 01 00 04 01"));
}

TEST(Monitor, FanLevelsOneAndAll)
{
    auto m = card(20, kMonitor);
    const std::string ok = framed("EB 5F 80 03 FA 00 23");
    EXPECT_EQ(ask(*m, "EB 5F 80 07 01 00 23 01 00 06 00 A5"), ok);
    EXPECT_EQ(m->status()["fans"][1]["level"].asInt(), 6);
    EXPECT_EQ(m->status()["fans"][0]["level"].asInt(), 3);
    // The all-fans frame always names eight fans; this board has two.
    std::string all = "EB 5F 80 23 01 00 23";
    for (int i = 0; i < 8; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %02X 00 05 00", i);
        all += buf;
    }
    all += " A5";
    // Seven bytes up to the code 23, eight records of four and the check byte make 7 + 32 + 1 =
    // 40; the length byte 23 is 3 + 32 = 35.
    ASSERT_EQ(hex(all).size(), 40u);
    EXPECT_EQ(ask(*m, all), ok);
    EXPECT_EQ(m->status()["fans"][0]["level"].asInt(), 5);
    EXPECT_EQ(m->status()["fans"][1]["level"].asInt(), 5);
    // The fan record is one byte short here, so the answer is F2 instead of FA.
    EXPECT_EQ(ask(*m, "EB 5F 80 06 01 00 23 01 00 06 A5"), "EB 5F 80 01 F2 D2");
    // A power cut brings the fans back to their start level.
    m->power(false, 10);
    m->power(true, 20);
    EXPECT_EQ(m->status()["fans"][1]["level"].asInt(), 4);
}

TEST(Monitor, Supply48VoltsAndBuzzer)
{
    auto m = card(20, R"({"kind":"monitor"})");
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 00 AB A5"), framed("EB 5F 80 05 00 00 AB 00 01"));
    EXPECT_EQ(ask(*m, "EB 5F 80 05 01 00 AB 00 00 A5"), framed("EB 5F 80 03 FA 00 AB"));
    Bytes get = hex(ask(*m, "EB 5F 80 03 00 00 AB A5"));
    ASSERT_GE(get.size(), 9u);
    EXPECT_EQ(get[8] & 1, 0);
    EXPECT_FALSE(m->status()["power_48v"].asBool());
    // The third supply point, the 48 V rail, now reads 0 V.
    Bytes v = hex(ask(*m, "EB 5F 80 03 00 00 7E A5"));
    // Seven leading bytes, three records of six and the check byte make 26, so the third record
    // covers bytes 19 to 24: nominal 0030 = 48, value 0000 and 00 hundredths, state 01.
    ASSERT_EQ(v.size(), 26u);
    EXPECT_EQ(hex(Bytes(v.begin() + 19, v.begin() + 25)), "00 30 00 00 00 01");

    EXPECT_EQ(ask(*m, "EB 5F 80 05 01 00 AC 00 01 A5"), framed("EB 5F 80 03 FA 00 AC"));
    EXPECT_EQ(hex(ask(*m, "EB 5F 80 03 00 00 AC A5")).size(), get.size());
    EXPECT_EQ(hex(ask(*m, "EB 5F 80 03 00 00 AC A5"))[8], 0x01);
    EXPECT_TRUE(m->status()["buzzer"].asBool());
}

TEST(Monitor, TypeVersionTemperatureAndVoltages)
{
    auto m = card(20, R"({"kind":"monitor","type_version":1,"temperature":{"limit":70,"value":35.5}})");
    Bytes tv = hex(ask(*m, "EB 5F 80 03 00 00 AA A5"));
    EXPECT_EQ(hex(tv), framed("EB 5F 80 05 00 00 AA 00 01"));
    EXPECT_EQ(tv[4], 0x00);
    EXPECT_EQ(tv[6], 0xAA);
    EXPECT_EQ(tv[8] & 1, 1);
    EXPECT_EQ(ask(*m, "EB 5F 80 05 01 00 AA 00 00 A5"), "EB 5F 80 01 F1 D1");  // read-only
    // 70 is 46; 35.5 is sent as the whole part 23 and 50 hundredths, 32; the last byte holds the
    // flags.
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 00 7D A5"), framed("EB 5F 80 07 00 00 7D 46 23 32 00"));
    // Power supplies 1 and 2 and the 48 V rail.
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 00 7E A5"),
              framed("EB 5F 80 15 00 00 7E 00 0C 00 0C 05 01 00 0C 00 0B 60 01 00 30 00 30 14 01"));
}

TEST(Monitor, PseudoPortsReachTheBoard)
{
    // Ports 409 and 410 arrive as 153 and 154 on a set and as 0 and 1 otherwise.
    auto m = card(20, R"({"kind":"monitor","parameters":{"20":[1,2]}})");
    // 0x9A is 154, the low byte of 410 = 256 + 154, and 154 - 153 gives index 1. The two reads
    // that follow show that index 1 took the 7 and index 0 kept its 1.
    EXPECT_EQ(ask(*m, "EB 5F 80 04 01 9A 14 07 A5"), framed("EB 5F 80 03 FA 9A 14"));
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 01 14 A5"), framed("EB 5F 80 04 00 01 14 07"));
    EXPECT_EQ(ask(*m, "EB 5F 80 03 00 00 14 A5"), framed("EB 5F 80 04 00 00 14 01"));
}

TEST(Controller, AttributesAndPseudoPorts)
{
    auto c = card(19, R"({"kind":"controller","parameters":{"20":[1,2]}})");
    EXPECT_EQ(ask(*c, "EB 5F 00 01 01 A5"), framed("EB 5F 00 06 01 30 21 10 01 14"));
    // 0x95 is 149 and lands on index 0 here, so this board's set numbers start at a different base
    // from the monitor's 153.
    EXPECT_EQ(ask(*c, "EB 5F 80 04 01 95 14 09 A5"), framed("EB 5F 80 03 FA 95 14"));
    EXPECT_EQ(c->status()["parameters"]["20"][0].asInt(), 9);
    Bytes info = hex(ask(*c, "EB 5F 20 02 04 00 A5"));
    ASSERT_GE(info.size(), 8u);
    EXPECT_GT(info[3], 1);
}

TEST(FixedBoards, OldLayoutAttributes)
{
    auto m = card(20, R"({"kind":"monitor"})");
    // The reply ends with the board's parameter codes: five bytes and then six codes give the
    // length 0B, where the netswitch has just AA and the length 06.
    EXPECT_EQ(ask(*m, "EB 5F 00 01 01 A5"), framed("EB 5F 00 0B 01 35 15 10 01 23 7D 7E AA AB AC"));
    auto n = card(18, R"({"kind":"netswitch"})");
    EXPECT_EQ(ask(*n, "EB 5F 00 01 01 A5"), framed("EB 5F 00 06 01 40 12 10 01 AA"));
    // Neither knows the input- or output-card orders.
    EXPECT_EQ(ask(*n, "EB 5F 12 01 01 73"), "EB 5F 12 01 F1 63");
    EXPECT_EQ(ask(*m, "EB 5F 02 01 01 A5"), "EB 5F 02 01 F1 53");
}

TEST(NetSwitch, VlanPerSwitchPort)
{
    auto n = card(18, R"({"kind":"netswitch","vlan":{"9":2}})");
    // Slot 3 (switch port 7) with the VLAN list {1, 2, 4}: value 7.
    EXPECT_EQ(ask(*n, "EB 5F 80 05 01 07 AA 00 07 A5"), framed("EB 5F 80 03 FA 07 AA"));
    // A second port is set so the status shows three entries side by side: 7 and 11 from the wire,
    // 9 still from the description.
    EXPECT_EQ(ask(*n, "EB 5F 80 05 01 0B AA 00 02 A5"), framed("EB 5F 80 03 FA 0B AA"));
    Json::Value v = n->status()["vlan"];
    EXPECT_EQ(v["7"].asInt(), 7);
    EXPECT_EQ(v["9"].asInt(), 2);
    EXPECT_EQ(v["11"].asInt(), 2);
    EXPECT_EQ(ask(*n, "EB 5F 80 03 00 07 AA A5"), framed("EB 5F 80 05 00 07 AA 00 07"));
    EXPECT_EQ(ask(*n, "EB 5F 80 05 01 64 AA 00 07 A5"), "EB 5F 80 01 F1 D1");  // switch port 100
}

}  // namespace
