// The parameter service: values per port, how they are packed, attributes, lists,
// names, steps, port reset, and the temperature and voltage points.
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

// Value bytes of a parameter reply (between the echoed id and the check byte).
std::string value_of(const std::string &reply)
{
    // A get reply is EB 5F 80, length, sub-command, port, id, value, check, so the value starts at
    // offset 7 and nine bytes is the shortest reply with a value. Shorter replies come back as
    // text, which keeps the range below valid and shows the refusal in the failure message. Set
    // acknowledgements have only eight bytes and would also read as refused.
    Bytes b = hex(reply);
    if (b.size() < 9) {
        return "refused: " + reply;
    }
    return hex(Bytes(b.begin() + 7, b.end() - 1));
}

std::string get_request(int port, int id)
{
    // Ports count from 0. A5 stands where the check byte goes, and the card answers such requests.
    return hex(Bytes{0xEB, 0x5F, 0x80, 0x03, 0x00, static_cast<uint8_t>(port), static_cast<uint8_t>(id), 0xA5});
}

std::string set_request(int port, int id, const std::string &value)
{
    Bytes v = hex(value);
    // The length covers sub-command 01, port and id as well as the value, hence the three added.
    // It is a single byte, so the value must stay below 253 bytes.
    Bytes f{0xEB, 0x5F, 0x80, static_cast<uint8_t>(v.size() + 3), 0x01, static_cast<uint8_t>(port),
            static_cast<uint8_t>(id)};
    f.insert(f.end(), v.begin(), v.end());
    f.push_back(0xA5);
    return hex(f);
}

TEST(ParamGet, SeamlessEnableOfTheSecondPort)
{
    // An array gives one value per port: port 0 starts at 0 and port 1 at 2.
    auto c = card(10, R"({"kind":"output","parameters":{"14":[0,2]}})");
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 01 0E A5"), "EB 5F 80 04 00 01 0E 02 F4");
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 00 0E A5"), "EB 5F 80 04 00 00 0E 00 F1");
}

TEST(ParamSet, SetThenGetTheSameValue)
{
    auto c = card(10, R"({"kind":"output","parameters":{"46":0}})");
    // The two value bytes are 7-bit halves, high half first: 05 10 is 5 * 128 + 16 = 656. Only
    // port 0 is addressed, so port 1 must still hold 0 afterwards.
    EXPECT_EQ(ask(*c, "EB 5F 80 05 01 00 2E 05 10 A5"), "EB 5F 80 03 FA 00 2E 0A");
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 00 2E A5"), "EB 5F 80 05 00 00 2E 05 10 27");
    EXPECT_EQ(c->status()["parameters"]["46"][0].asInt(), 656);
    EXPECT_EQ(c->status()["parameters"]["46"][1].asInt(), 0);
}

TEST(ParamGet, ValuesArePackedAsTheControllerReadsThem)
{
    struct Case {
        int id;
        int value;
        const char *bytes;
    };
    // Each reply decodes, by the parameter table, back to the value.
    const Case cases[] = {
        {1, 2, "20"},                                          // bits 4-5
        {6, 1, "10"},                                          // bit 4
        {10, 3, "00 03"},                                      // two bytes, low bits
        {31, 0x48, "48"},
        {38, 5, "00 00 05"},                                   // three bytes
        {42, 0x28, "00 28"},                                   // mask 0x78
        {46, 656, "05 10"},                                    // two 7-bit halves
        {87, 20, "14"},                                        // bass: the wire value
        {160, 255, "01 7F"},                                   // ids above 150: two 7-bit bytes
        {45, 20, "00 00 40 00 00 00 00 00 00 14 00 00"},       // resolution bit and number
    };
    // A fresh card for each case keeps one parameter's value from affecting another. In the last
    // case 0x40 is bit 6 of the third byte, and 2 * 7 + 6 = 20 agrees with the plain 0x14 further
    // on.
    for (const Case &k : cases) {
        std::string cfg = R"({"kind":"output","parameters":{")" + std::to_string(k.id) + R"(":)" +
                          std::to_string(k.value) + "}}";
        auto c = card(10, cfg);
        EXPECT_EQ(value_of(ask(*c, get_request(0, k.id))), k.bytes) << "parameter " << k.id;
    }
}

TEST(ParamSet, RequestBytesAreReadAsSevenBitGroups)
{
    struct Case {
        int id;
        const char *bytes;
        int stored;  // -1: refused as bad data
    };
    // Requests are not packed like replies: parameter 1 is set with a plain 02 but read back as
    // 20. The refused cases are a value too big for two bits (05), a missing second half for
    // parameter 46, and a bit field for parameter 45 with no bit set.
    const Case cases[] = {
        {46, "05 10", 656}, {31, "48", 0x48},  {45, "00 00 40", 20}, {1, "02", 2},
        {160, "01 7F", 255}, {1, "05", -1},    {46, "05", -1},       {45, "00 00 00", -1},
    };
    for (const Case &k : cases) {
        auto c = card(10, R"({"kind":"output","parameters":{")" + std::to_string(k.id) + R"(":0}})");
        std::string reply = ask(*c, set_request(1, k.id, k.bytes));
        if (k.stored < 0) {
            EXPECT_EQ(reply, "EB 5F 80 01 F2 D2") << k.id << " " << k.bytes;
            // A refused set must leave the configured 0 untouched, so the stored value is checked
            // as well as the status.
            EXPECT_EQ(c->status()["parameters"][std::to_string(k.id)][1].asInt(), 0);
        } else {
            // An accepted set is answered with FA in the sub-command's place, followed by the port
            // and id. The check byte is computed because the id changes with each case.
            Bytes expect = hex("EB 5F 80 03 FA 01");
            expect.push_back(static_cast<uint8_t>(k.id));
            EXPECT_EQ(reply, hex(with_check(expect)));
            EXPECT_EQ(c->status()["parameters"][std::to_string(k.id)][1].asInt(), k.stored) << k.id;
        }
    }
}

TEST(ParamService, RefusalsAreOneStatusByte)
{
    auto c = card(10, R"({"kind":"output","parameters":{"20":{"value":5,"ability":2},"21":{"value":5,"ability":3},
                                                     "22":{"value":5,"min":2,"max":9}}})");
    // F1 means the request cannot be served, whether by id, port, ability or sub-command. F2 means
    // the request is valid but its value is not, as with 0A and 01 against the range 2 to 9.
    const char *refused = "EB 5F 80 01 F1 D1";
    EXPECT_EQ(ask(*c, get_request(0, 99)), refused);             // not a parameter of this card
    EXPECT_EQ(ask(*c, get_request(2, 20)), refused);             // no third port
    EXPECT_EQ(ask(*c, set_request(0, 20, "06")), refused);       // query only
    EXPECT_EQ(ask(*c, get_request(0, 21)), refused);             // set only
    EXPECT_EQ(ask(*c, set_request(0, 22, "0A")), "EB 5F 80 01 F2 D2");  // above the maximum
    EXPECT_EQ(ask(*c, set_request(0, 22, "01")), "EB 5F 80 01 F2 D2");  // below the minimum
    EXPECT_EQ(ask(*c, "EB 5F 80 02 09 00 A5"), refused);          // unknown sub-command
    // A single configured value fills both ports, so the query-only parameter reads 05 on port 1
    // too.
    EXPECT_EQ(value_of(ask(*c, get_request(1, 20))), "05");
}

TEST(ParamService, ListOfParameterIds)
{
    auto tlv = card(10, R"({"kind":"output","layout":"tlv","parameters":{"91":0,"8":1,"170":0,"20":{"listed":false}}})");
    // The ids come in numeric order, 8, 91 (5B) and 170 (AA), not in the order of the
    // configuration. Parameter 20 is left out because it is marked as not listed.
    EXPECT_EQ(ask(*tlv, "EB 5F 80 02 06 00 A5"), hex(with_check(hex("EB 5F 80 05 06 00 08 5B AA"))));
    // Old-layout cards list their parameters in the board attributes instead.
    auto old = card(10, R"({"kind":"output","parameters":{"91":0}})");
    EXPECT_EQ(ask(*old, "EB 5F 80 02 06 00 A5"), "EB 5F 80 01 F1 D1");
    EXPECT_EQ(ask(*old, "EB 5F 00 01 01 A5"), hex(with_check(hex("EB 5F 00 06 01 03 10 10 01 5B"))));
    // With param_list set, an old-layout card answers the list order as well. The reply echoes the
    // port asked for, here 01.
    auto listing = card(10, R"({"kind":"output","param_list":true,"parameters":{"91":0}})");
    EXPECT_EQ(ask(*listing, "EB 5F 80 02 06 01 A5"), hex(with_check(hex("EB 5F 80 03 06 01 5B"))));
}

TEST(ParamService, AttributeWithSevenBitPairs)
{
    auto c = card(10, R"({"kind":"output","parameters":{"20":{"value":10,"min":1,"max":200,"step":2,"start":3,
                                                                 "default":10,"ability":4,"type":1,"relevance":2}}})");
    // Limits, step and the closing number are 7-bit pairs: max 200 is 1 * 128 + 72, so 01 48, and
    // step 2 is 00 02. Relevance 02 and start 03 take one byte each. The closing 00 0A is 10,
    // which value and default both hold here.
    EXPECT_EQ(ask(*c, "EB 5F 80 03 07 00 14 A5"),
              hex(with_check(hex("EB 5F 80 0E 07 00 14 21 02 00 01 01 48 00 02 03 00 0A"))));
}

TEST(ParamService, NameOfAnIdAbove150)
{
    auto c = card(10, R"({"kind":"output","parameters":{"151":{"value":1,"name":"AudSpeed"},"150":0}})");
    // Summary (query and set, numeric; relevance 0; value 1), then the name from byte 4.
    EXPECT_EQ(ask(*c, "EB 5F 80 03 02 00 97 A5"),
              hex(with_check(hex("EB 5F 80 10 02 00 97 21 00 00 01 41 75 64 53 70 65 65 64 00"))));
    EXPECT_EQ(ask(*c, "EB 5F 80 03 02 00 96 A5"), "EB 5F 80 01 F1 D1");
}

TEST(ParamService, StepByOneWithinRange)
{
    // The value starts one step below the maximum, so the first step up reaches 11 and the second
    // has nowhere to go. Being held at the limit still counts as success, and the reply carries no
    // value, so the result has to be read from the status.
    auto c = card(10, R"({"kind":"output","parameters":{"20":{"value":10,"max":11,"step":1}}})");
    const std::string ok = hex(with_check(hex("EB 5F 80 04 03 00 14 FA")));
    EXPECT_EQ(ask(*c, "EB 5F 80 04 03 00 14 01 A5"), ok);
    EXPECT_EQ(ask(*c, "EB 5F 80 04 03 00 14 01 A5"), ok);  // held at the maximum
    EXPECT_EQ(c->status()["parameters"]["20"][0].asInt(), 11);
    EXPECT_EQ(ask(*c, "EB 5F 80 04 03 00 14 00 A5"), ok);
    EXPECT_EQ(c->status()["parameters"]["20"][0].asInt(), 10);
    // Unlike the one-byte refusals, a refused step echoes sub-command, port and id before F1.
    EXPECT_EQ(ask(*c, "EB 5F 80 04 03 00 15 01 A5"), hex(with_check(hex("EB 5F 80 04 03 00 15 F1"))));
}

TEST(ParamService, PortResetRestoresDefaultsAndInputEdid)
{
    // Parameter 36 carries the port reset and is set-only. Parameter 81 gets a different value on
    // each port, so the test can tell whether the reset reached just the port it was sent to.
    auto c = card(1, R"({"kind":"input","parameters":{"36":{"ability":3},"81":{"value":100}}})");
    const std::string edid = c->status()["edid"][0].asString();
    ask(*c, set_request(0, 81, "32"));
    ask(*c, set_request(1, 81, "33"));
    // Overwrites the whole EDID of port 0 with zeros, in four blocks of 128 bytes. A frame is 134
    // bytes before its check: six header bytes and the block, with length 0x82 = 130 counting
    // port, block number and data.
    for (uint8_t block = 0; block < 4; ++block) {
        Bytes f{0xEB, 0x5F, 0x11, 0x82, 0x00, block};
        f.resize(134, 0x00);
        ask_bytes(*c, with_check(f));
    }
    // Without a real change here, the later comparison with the saved EDID would prove nothing, so
    // the test stops if the writes had no effect.
    ASSERT_NE(c->status()["edid"][0].asString(), edid);
    // Value 02 triggers the reset. Port 0 gets back 100 and its EDID, while port 1 keeps 0x33.
    EXPECT_EQ(ask(*c, set_request(0, 36, "02")), hex(with_check(hex("EB 5F 80 03 FA 00 24"))));
    Json::Value st = c->status();
    EXPECT_EQ(st["parameters"]["81"][0].asInt(), 100);
    EXPECT_EQ(st["parameters"]["81"][1].asInt(), 0x33);
    EXPECT_EQ(st["edid"][0].asString(), edid);
    EXPECT_EQ(st["port_resets"][0].asInt(), 1);
    EXPECT_EQ(ask(*c, set_request(1, 36, "03")), "EB 5F 80 01 F2 D2");
    // A set-only parameter is not read.
    EXPECT_EQ(ask(*c, get_request(0, 36)), "EB 5F 80 01 F1 D1");
}

TEST(ParamService, TemperatureAndVoltagePoints)
{
    auto c = card(4, R"({"kind":"input","temperature":{"limit":80,"value":41.25,"flags":2},
                         "voltages":[{"nominal":12,"value":-1.5,"state":3}]})");
    // Limit 80 is 50, then 41.25 is split into whole degrees 29 and hundredths 19 (25), and the
    // flags come last.
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 00 7D A5"), "EB 5F 80 07 00 00 7D 50 29 19 02 F7");
    // The nominal 12 is 0C, the size of -1.5 goes out as 01 and 32 (50 hundredths), and the state
    // 03 closes the point.
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 00 7E A5"),
              hex(with_check(hex("EB 5F 80 09 00 00 7E 01 0C 00 01 32 03"))));
    // Switching temperature off, or giving an empty voltage list, makes ids 7D and 7E refused like
    // unknown parameters instead of answered with zeros.
    auto quiet = card(4, R"({"kind":"input","temperature":false,"voltages":[]})");
    EXPECT_EQ(ask(*quiet, "EB 5F 80 03 00 00 7D A5"), "EB 5F 80 01 F1 D1");
    EXPECT_EQ(ask(*quiet, "EB 5F 80 03 00 00 7E A5"), "EB 5F 80 01 F1 D1");
}

TEST(ParamService, RawReplyBytes)
{
    // A raw entry is sent as the value bytes just as written, with none of the packing used for
    // numbers.
    auto c = card(4, R"({"kind":"input","parameters":{"121":{"raw":"40 11"}}})");
    EXPECT_EQ(value_of(ask(*c, get_request(0, 121))), "40 11");
}

TEST(ParamService, ValuesSurvivePowerLoss)
{
    auto c = card(10, R"({"kind":"output","parameters":{"46":0}})");
    ask(*c, "EB 5F 80 05 01 00 2E 05 10 A5");
    // The set value must come back after the cut, not the configured 0.
    c->power(false, 5000);
    c->power(true, 5100);
    EXPECT_EQ(ask(*c, "EB 5F 80 03 00 00 2E A5", 6000), "EB 5F 80 05 00 00 2E 05 10 27");
}

}  // namespace
