// Run-time changes of a card (okl_simctl card SLOT FIELDS-JSON): what each kind accepts,
// what the card then answers, and that a refused change leaves everything as it was.
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

const char *kMonitor = R"({"kind":"monitor","fans":4,"type_version":1})";

TEST(CardChange, MonitorFansByIndexAndWhole)
{
    auto m = card(20, kMonitor);
    std::string err;
    // An object of fans merges by index: fan 2 gets a fault and keeps level 3, fan 0 gets a level
    // and keeps its fault flag. An array, as used further down, replaces the whole list, so four
    // fans become two.
    ASSERT_TRUE(m->change(json(R"({"fans":{"2":{"fault":true},"0":{"level":6}}})"), err)) << err;
    const Json::Value s = m->status();
    EXPECT_TRUE(s["fans"][2]["fault"].asBool());
    EXPECT_EQ(3, s["fans"][2]["level"].asInt());
    EXPECT_EQ(6, s["fans"][0]["level"].asInt());
    EXPECT_FALSE(s["fans"][0]["fault"].asBool());
    // The status reply carries the fault of fan index 2.
    const std::string r = ask(*m, "EB 5F 80 03 00 00 23 A5");
    EXPECT_NE(std::string::npos, r.find("02 00 03 01")) << r;
    ASSERT_TRUE(m->change(json(R"({"fans":[{"level":1},{"level":2}]})"), err)) << err;
    EXPECT_EQ(2u, m->status()["fans"].size());
}

TEST(CardChange, MonitorSupplyTypeVersionAndMeasurements)
{
    auto m = card(20, kMonitor);
    std::string err;
    ASSERT_TRUE(m->change(json(R"({"power_48v":false,"buzzer":true,"type_version":0,
        "temperature":{"limit":70,"value":56.0,"flags":2},
        "voltages":[{"nominal":12.0,"value":9.99,"state":1}]})"),
                          err))
        << err;
    const Json::Value s = m->status();
    EXPECT_FALSE(s["power_48v"].asBool());
    EXPECT_TRUE(s["buzzer"].asBool());
    EXPECT_EQ(0, s["type_version"].asInt());
    // Temperature 0x7D: limit 70, 56.00, flags 2; voltage 0x7E: one record.
    EXPECT_NE(std::string::npos, ask(*m, "EB 5F 80 03 00 00 7D A5").find("7D 46 38 00 02"));
    // 12.0 is 00 0C; 9.99 is split into 00 09 and 99 hundredths, 63; the state 01 ends the record.
    EXPECT_NE(std::string::npos, ask(*m, "EB 5F 80 03 00 00 7E A5").find("7E 00 0C 00 09 63 01"));
}

TEST(CardChange, ParameterValuesPerPort)
{
    auto c = card(6, R"({"kind":"input","type":56,"parameters":{"81":100,"171":[1,0]}})");
    std::string err;
    // The array holds one value per port, so swapping 1 and 0 shows that both entries were
    // written.
    ASSERT_TRUE(c->change(json(R"({"parameters":{"171":[0,1]}})"), err)) << err;
    EXPECT_EQ(0, c->status()["parameters"]["171"][0].asInt());
    EXPECT_EQ(1, c->status()["parameters"]["171"][1].asInt());
}

TEST(CardChange, TwentyVoltagePointsFitTheVoltageReply)
{
    std::string v = "[";
    for (int i = 0; i < 20; ++i)
        v += std::string(i ? "," : "") + R"({"nominal":5.0,"value":5.01,"state":1})";
    v += "]";
    auto c = card(3, R"({"kind":"output","voltages":)" + v + "}");
    const Bytes r = ask_bytes(*c, hex("EB 5F 80 03 00 00 7E A5"));
    // 7 leading bytes + 20 records of 6 + the check byte = 128; the length byte is then 3 + 120 =
    // 123, within the frame limit of 139.
    EXPECT_EQ(128u, r.size());
}

struct Refused {
    const char *card;
    const char *fields;
};

class CardChangeRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(CardChangeRefused, NothingChanges)
{
    auto c = card(GetParam().card[10] == 'm' ? 20 : 3, GetParam().card);
    // The whole status is compared afterwards, so a card that kept part of a refused change would
    // be caught, and the error text must not be empty.
    const Json::Value before = c->status();
    std::string err;
    EXPECT_FALSE(c->change(json(GetParam().fields), err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(before, c->status());
}

// The rows cover members the kind does not have, an empty change, values out of range and a fan
// index equal to the fan count. Two rows pair an acceptable member with a refused one (buzzer with
// vlan, temperature with fan 9), because storing members one at a time and stopping at the bad one
// could leave a trace.
INSTANTIATE_TEST_SUITE_P(
    Table, CardChangeRefused,
    ::testing::Values(Refused{R"({"kind":"input"})", R"({"fans":[]})"},
                      Refused{R"({"kind":"input"})", R"({"power_48v":false})"},
                      Refused{R"({"kind":"input"})", R"({})"},
                      Refused{R"({"kind":"input"})", R"({"parameters":{"171":1}})"},
                      Refused{R"({"kind":"input"})", R"({"parameters":{"81":100000}})"},
                      Refused{R"({"kind":"input"})", R"({"temperature":{"value":500}})"},
                      Refused{R"({"kind":"monitor","fans":2})", R"({"fans":{"2":{"fault":true}}})"},
                      Refused{R"({"kind":"monitor","fans":2})", R"({"fans":{"0":{"speed":1}}})"},
                      Refused{R"({"kind":"monitor","fans":2})", R"({"buzzer":true,"vlan":{}})"},
                      Refused{R"({"kind":"monitor","fans":2})", R"({"type_version":2})"},
                      Refused{R"({"kind":"monitor","fans":2})", R"({"temperature":{"value":50},"fans":{"9":{}}})"}));

}  // namespace
