// Second-generation services: generation probe, interrupt query and the card's own
// network interface.
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

// Parses spaced hex text, appends the check byte and prints the frame again, so it serves for both
// requests and expected replies. The literal must leave the check byte out. That byte is the low
// byte of the sum of everything after EB: for EB 5F 22 01 F1 it is 5F+22+01+F1 = 0x173, so 73.
std::string framed(const std::string &without_check)
{
    return hex(with_check(hex(without_check)));
}

const char *kNetCard = R"({"kind":"input","layout":"tlv","generation":1,"network":1})";

TEST(Gen2, ProbeAndInterruptQuery)
{
    auto c = card(2, kNetCard);
    EXPECT_EQ(ask(*c, "EB 5F 22 02 00 00 A5"), "EB 5F 22 03 00 00 01 85");
    // Sub-command 10 reads pending changes and clears them. A signal change on index 1 shows up as
    // 02 (bit 1), and the same query straight after it gives 00.
    EXPECT_EQ(ask(*c, "EB 5F 22 02 00 10 A5"), framed("EB 5F 22 03 00 10 00"));
    std::string err;
    ASSERT_TRUE(c->set_signal(1, true, Json::Value(), err));
    EXPECT_EQ(ask(*c, "EB 5F 22 02 00 10 A5"), framed("EB 5F 22 03 00 10 02"));
    EXPECT_EQ(ask(*c, "EB 5F 22 02 00 10 A5"), framed("EB 5F 22 03 00 10 00"));
    auto first = card(2, R"({"kind":"input"})");
    EXPECT_EQ(ask(*first, "EB 5F 22 02 00 00 A5"), "EB 5F 22 01 F1 73");
}

TEST(Gen2, TlvAttributesReportAbilities)
{
    // The 19 payload bytes (0x13) hold tagged groups after the leading 02. Tag 01 has four bytes,
    // starting with type 54 = 36, version 2.3 = 23 and build 07. Tag 02 has seven ability bytes,
    // and tag 03 lists the one parameter, 08.
    auto c = card(11, R"({"kind":"output","layout":"tlv","generation":1,"network":5,"link":"dual",
                          "firmware_update":true,"irq":true,"uart_setting":true,"chip":5,"version":"2.3","build":7,
                          "type":54,"parameters":{"8":1}})");
    EXPECT_EQ(ask(*c, "EB 5F 00 01 01 A5"),
              framed("EB 5F 00 13 02 01 04 36 23 07 11 02 07 03 01 00 05 01 01 02 03 01 08"));
}

TEST(Gen2, MacAddressSetAndRead)
{
    auto c = card(2, kNetCard);
    // Each address byte travels as two, high nibble in place and then low nibble, so 10 01 is 0x11
    // and 50 05 is 0x55. Reading puts 00 in front of the same order number, 03.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 10 03 02 00 00 00 00 10 01 20 02 30 03 40 04 50 05")),
              "EB 5F 22 02 FA 03 80");
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 00 03 02 00 00")),
              framed("EB 5F 22 11 FA 03 02 00 00 00 00 10 01 20 02 30 03 40 04 50 05"));
    EXPECT_EQ(c->status()["net"]["mac"].asString(), "00-11-22-33-44-55");
}

TEST(Gen2, AddressesIpTypeAndOperation)
{
    auto c = card(2, kNetCard);
    // 192.168.1.102 by default for slot 2.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 00 05 02 00 00")),
              framed("EB 5F 22 0D FA 05 02 00 00 C0 00 A0 08 00 01 60 06"));
    // The gateway bytes 00 0A 00 00 00 00 F0 0E join to 0A 00 00 FE, which is 10.0.0.254.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 0C 07 02 00 00 00 0A 00 00 00 00 F0 0E")), "EB 5F 22 02 FA 07 84");
    EXPECT_EQ(c->status()["net"]["gateway"].asString(), "10.0.0.254");
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 04 02 00 00 06")), framed("EB 5F 22 02 FA 04"));
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 00 04 02 00 00")), framed("EB 5F 22 06 FA 04 02 00 00 06"));
    // A value out of range is answered with F2 alone, without the order number that an accepted
    // order echoes after FA.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 04 02 00 00 05")), framed("EB 5F 22 01 F2"));
    // Order 09 acts on the interface by its last byte: 00 closes the port, while 02 is counted as
    // a reset.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 09 02 00 00 00")), framed("EB 5F 22 02 FA 09"));
    EXPECT_FALSE(c->status()["net"]["port_open"].asBool());
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 09 02 00 00 02")), framed("EB 5F 22 02 FA 09"));
    EXPECT_EQ(c->status()["net"]["resets"].asInt(), 1);
}

TEST(Gen2, ControlPortsByType)
{
    auto c = card(2, kNetCard);
    // TCP port 5001 (0x1389).
    EXPECT_EQ(ask(*c, framed("EB 5F 22 0C 08 02 00 00 00 00 00 00 10 03 80 09")), framed("EB 5F 22 02 FA 08"));
    EXPECT_EQ(ask(*c, framed("EB 5F 22 09 00 08 02 00 00 00 00 00 00")),
              framed("EB 5F 22 0D FA 08 02 00 00 00 00 00 00 10 03 80 09"));
    // UDP keeps its default 50000 (0xC350).
    EXPECT_EQ(ask(*c, framed("EB 5F 22 09 00 08 02 00 00 00 00 00 01")),
              framed("EB 5F 22 0D FA 08 02 00 00 00 00 00 01 C0 03 50 00"));
    // The last selector byte picks the port type, 00 for TCP and 01 for UDP. There is no type 02,
    // so the read is refused as bad data.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 09 00 08 02 00 00 00 00 00 02")), framed("EB 5F 22 01 F2"));
}

TEST(Gen2, SettingsOutliveAPowerCutButNotAFactoryReset)
{
    auto c = card(2, kNetCard);
    ask(*c, framed("EB 5F 22 10 03 02 00 00 00 00 10 01 20 02 30 03 40 04 50 05"));
    c->power(false, 10);
    c->power(true, 20);
    EXPECT_EQ(c->status()["net"]["mac"].asString(), "00-11-22-33-44-55");
    // The factory reset is acknowledged with FA and puts the default address back, which the power
    // cut before it did not do.
    EXPECT_EQ(ask(*c, "EB 5F 14 01 00 74"), "EB 5F 14 01 FA 6E");
    EXPECT_EQ(c->status()["net"]["mac"].asString(), "00-1C-91-00-00-02");
}

TEST(Gen2, NetworkOrdersNeedANetworkCard)
{
    auto c = card(2, R"({"kind":"input","layout":"tlv","generation":1})");
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 00 05 02 00 00")), "EB 5F 22 01 F1 73");
    // The reset order is well formed, so F1 here comes from the missing network setting and not
    // from the data, which would give F2.
    EXPECT_EQ(ask(*c, framed("EB 5F 22 05 09 02 00 00 02")), "EB 5F 22 01 F1 73");
    EXPECT_FALSE(c->status().isMember("net"));
}

}  // namespace
