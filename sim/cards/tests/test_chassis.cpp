// The chassis files: every slot builds, the boards sit in their fixed slots, and the
// default chassis holds the mix of cards the rest of the system is tested against.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "card_test_util.h"

using namespace cardtest;

namespace {

// A file that cannot be opened is reported by name, but the expectation does not return, so json()
// then gets empty text.
Json::Value load(const std::string &name)
{
    std::ifstream in(std::string(OKL_SIM_CHASSIS_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return json(ss.str());
}

// No reply byte after the start byte may be 0xEB: the controller would restart there.
void expect_clean(const Bytes &reply, const std::string &what)
{
    // Starts at 1 because byte 0 is the start byte itself. The bounds test comes before reply[i +
    // 1], so an 0xEB in the last place, the check byte, fails without a read past the end. An
    // empty reply passes.
    for (size_t i = 1; i < reply.size(); ++i) {
        if (reply[i] == 0xEB) {
            // A reply made of several frames starts each with 0xEB 0x5F.
            EXPECT_TRUE(i + 1 < reply.size() && reply[i + 1] == 0x5F) << what << " has a start byte at " << i;
        }
    }
}

// What one chassis file must contain; fans is the count reported by the monitor in slot 20.
struct ChassisCase {
    const char *file;
    int ports;
    int device_type_code;
    size_t fans;
};

class ChassisFile : public ::testing::TestWithParam<ChassisCase> {};

TEST_P(ChassisFile, EverySlotBuildsAndAnswers)
{
    const ChassisCase &k = GetParam();
    Json::Value ch = load(k.file);
    EXPECT_EQ(ch["ports"].asInt(), k.ports);
    EXPECT_EQ(ch["device_type_code"].asInt(), k.device_type_code);
    ASSERT_TRUE(ch["slots"].isObject());
    // Two ports to a card: 34 ports give slots 1 to 17, 16 ports give 1 to 8. Keys between that
    // limit and 18 are therefore rejected for the small chassis.
    const int card_slots = k.ports / 2;
    int empty = 0;
    for (int slot = 1; slot <= card_slots; ++slot) {
        empty += ch["slots"].isMember(std::to_string(slot)) ? 0 : 1;
    }
    EXPECT_GT(empty, 0) << "some card slots are empty";
    for (const std::string &key : ch["slots"].getMemberNames()) {
        int slot = std::stoi(key);
        EXPECT_TRUE((slot >= 1 && slot <= card_slots) || (slot >= 18 && slot <= 20)) << key;
        std::string err;
        auto c = oklsim::make_card(slot, ch["slots"][key], err);
        ASSERT_NE(c, nullptr) << k.file << " slot " << key << ": " << err;
        Bytes attr = ask_bytes(*c, hex("EB 5F 00 01 01 A5"));
        // Four leading bytes, five of board data and the check byte make 10 even when a card lists
        // no parameters.
        ASSERT_GE(attr.size(), 10u) << key;
        EXPECT_EQ(attr[2], 0x00);
        expect_clean(attr, key + " attributes");
        std::string kind = c->status()["kind"].asString();
        // Each report order is sent to its own kind of card; the fixed boards are not asked.
        if (kind == "input") {
            expect_clean(ask_bytes(*c, hex("EB 5F 12 01 01 73")), key + " signals");
        } else if (kind == "output") {
            expect_clean(ask_bytes(*c, hex("EB 5F 02 01 01 A5")), key + " displays");
        }
        // Every slot is asked for these, boards included. A refusal is held to the same rule about
        // start bytes.
        expect_clean(ask_bytes(*c, hex("EB 5F 80 03 00 00 7D A5")), key + " temperature");
        expect_clean(ask_bytes(*c, hex("EB 5F 80 03 00 00 7E A5")), key + " voltages");
    }
    const char *fixed[] = {"netswitch", "controller", "monitor"};
    for (int slot = 18; slot <= 20; ++slot) {
        std::string err;
        // On a non-const Json::Value, operator[] creates an absent key as null, so a chassis
        // without this board reaches make_card as a null description.
        auto c = oklsim::make_card(slot, ch["slots"][std::to_string(slot)], err);
        ASSERT_NE(c, nullptr) << err;
        // The array starts at slot 18, so slot 20 reads fixed[2], the monitor.
        EXPECT_EQ(c->status()["kind"].asString(), fixed[slot - 18]);
        if (slot == 20) {
            EXPECT_EQ(c->status()["fans"].size(), k.fans);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ChassisFile,
                         ::testing::Values(ChassisCase{"chassis34.json", 34, 1, 8},
                                           ChassisCase{"chassis16.json", 16, 0, 2}));

TEST(DefaultChassis, HoldsTheCardMix)
{
    Json::Value ch = load("chassis34.json");
    // Counted by what the built card reports in its status, not by the text of the file, so a
    // default counts like a written value.
    int old_in = 0, tlv_in = 0, old_out = 0, tlv_out = 0, seamless = 0, net = 0, update = 0, subchip = 0, dual = 0;
    for (const std::string &key : ch["slots"].getMemberNames()) {
        std::string err;
        auto c = oklsim::make_card(std::stoi(key), ch["slots"][key], err);
        ASSERT_NE(c, nullptr) << err;
        Json::Value st = c->status();
        bool tlv = st["layout"].asString() == "tlv";
        if (st["kind"] == "input") {
            (tlv ? tlv_in : old_in)++;
        }
        if (st["kind"] == "output") {
            (tlv ? tlv_out : old_out)++;
            seamless += st["seamless"]["enabled"].asBool() ? 1 : 0;
        }
        net += st.isMember("net") ? 1 : 0;
        // Slots 18 to 20, the fixed boards, are left out of the two update counts.
        if (std::stoi(key) <= 17) {
            update += st["update"]["supported"].asBool() ? 1 : 0;
            subchip += st["update"]["subchip"].asBool() ? 1 : 0;
        }
        dual += st["link"] == "dual" ? 1 : 0;
    }
    // Only presence is required, so cards can be moved or added in the file without touching this
    // test.
    EXPECT_GT(old_in, 0);
    EXPECT_GT(tlv_in, 0);
    EXPECT_GT(old_out, 0);
    EXPECT_GT(tlv_out, 0);
    EXPECT_GT(seamless, 0);
    EXPECT_GT(net, 0);
    EXPECT_GT(update, 0);
    EXPECT_GT(subchip, 0);
    EXPECT_GT(dual, 0);
}

TEST(MakeCard, MalformedDescriptionsAreRefusedWithAReason)
{
    // The reason is a piece of text that must occur in the error, enough to show the card was
    // refused for the intended member.
    struct Case {
        int slot;
        const char *json;
        const char *reason;
    };
    // Some limits follow from the wire. A version is one byte with a number in each half, so 16.0
    // does not fit and 14.11 would become 0xEB, the start byte; type 235 is 0xEB too. A sink of 9
    // needs bit 8 while the abilities end at 1 + 2 + 4 = 7. Three signals or three values exceed
    // the two ports.
    const Case cases[] = {
        {1, "[]", "kind"},
        {1, R"({"type":3})", "kind"},
        {1, R"({"kind":"mixer"})", "mixer"},
        {0, R"({"kind":"input"})", "slot"},
        {25, R"({"kind":"input"})", "slot"},
        {1, R"({"kind":"input","colour":1})", "colour"},
        {1, R"({"kind":"input","version":"1"})", "version"},
        {1, R"({"kind":"input","version":"16.0"})", "version"},
        {1, R"({"kind":"input","version":"14.11"})", "version"},
        {1, R"({"kind":"input","type":235})", "0xEB"},
        {1, R"({"kind":"input","type":"three"})", "type"},
        {1, R"({"kind":"input","layout":"new"})", "layout"},
        {1, R"({"kind":"input","link":"triple"})", "link"},
        {1, R"({"kind":"input","chip":7})", "chip"},
        {1, R"({"kind":"input","seamless":true})", "seamless"},
        {1, R"({"kind":"input","parameters":{"0":1}})", "parameter"},
        {1, R"({"kind":"input","parameters":{"81":[1,2,3]}})", "81"},
        {1, R"({"kind":"input","parameters":{"81":200}})", "81"},
        {1, R"({"kind":"input","parameters":{"81":{"raw":"ZZ"}}})", "raw"},
        {1, R"({"kind":"input","signals":[{"hdcp":5}]})", "hdcp"},
        {1, R"({"kind":"input","signals":[true,true,true]})", "signals"},
        {1, R"({"kind":"input","edid":["00 FF"]})", "edid"},
        {9, R"({"kind":"output","displays":[{"sink":9}]})", "sink"},
        {9, R"({"kind":"output","seamless_port":2})", "seamless_port"},
        {2, R"({"kind":"input","net":{"ip":"10.0.0"}})", "ip"},
        {2, R"({"kind":"input","net":{"mac":"00-11-22-33-44-GG"}})", "mac"},
        {2, R"({"kind":"input","update":{"speeds":[12]}})", "speeds"},
        {2, R"({"kind":"input","update":{"reject":{"x":1}}})", "reject"},
        {20, R"({"kind":"monitor","fans":0})", "fans"},
        {20, R"({"kind":"monitor","fans":[{"level":8}]})", "level"},
        {18, R"({"kind":"netswitch","vlan":{"200":1}})", "vlan"},
        {19, R"({"kind":"controller","signals":[]})", "signals"},
        {20, R"({"kind":"monitor","voltages":[{"nominal":"5"}]})", "nominal"},
    };
    for (const Case &k : cases) {
        std::string err;
        auto c = oklsim::make_card(k.slot, json(k.json), err);
        EXPECT_EQ(c, nullptr) << k.json;
        EXPECT_NE(err.find(k.reason), std::string::npos) << k.json << " -> " << err;
    }
}

}  // namespace
