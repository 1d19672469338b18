// The chassis file's top level and the okl_simctl commands as the simulator runs them.
#include "chassis_fixture.h"

#include "ctl_commands.h"

using oklsimtest::ChassisTest;

namespace {

// Both files are parsed into the same config object. A number may be written as a JSON number or
// as a string, and a string may be decimal or 0x hex.
TEST(ChassisFile, DefaultsAndFields)
{
    oklsim::ChassisConfig c;
    std::string err;
    ASSERT_TRUE(oklsim::parse_chassis(R"({"ports": 16})", c, err)) << err;
    EXPECT_EQ(c.ports, 16);
    // No device type code is given, so the 16-port chassis gets 0. The 34-port chassis of the Ctl
    // tests names none either and reports 1.
    EXPECT_EQ(c.device_type_code, 0);
    EXPECT_FALSE(c.keyboard.silent);
    ASSERT_TRUE(oklsim::parse_chassis(R"({"ports": 34, "device_type_code": "0x02", "backboard_version": 128,
        "controller_version": 5, "epld": {"0x0FE0": 1, "4096": "0x10"},
        "keyboard": {"version": "2.10.255", "silent": true},
        "slots": {"1": {"kind": "input"}, "17": {}, "20": {"kind": "monitor"}},
        "comment": "tolerated"})",
                                      c, err))
        << err;
    EXPECT_EQ(c.device_type_code, 2);
    EXPECT_EQ(c.backboard_version, 128);
    EXPECT_EQ(c.controller_version, 5);
    EXPECT_EQ(c.epld.at(0xFE0), 1);
    // The key "4096" is decimal and becomes address 0x1000; its value "0x10" is hex and becomes
    // 16.
    EXPECT_EQ(c.epld.at(0x1000), 0x10);
    EXPECT_EQ(c.keyboard.main_ver, 2);
    EXPECT_EQ(c.keyboard.minor_ver, 10);
    // 255 still fits a version part, while "1.2.256" is refused in the next test.
    EXPECT_EQ(c.keyboard.build_ver, 255);
    EXPECT_TRUE(c.keyboard.silent);
    // The empty object of slot 17 counts as an entry too. The parser does not judge the card's
    // kind; that is left to the card models.
    EXPECT_EQ(c.slots.size(), 3u);
    EXPECT_EQ(c.slots.at(1)["kind"].asString(), "input");
    // An unknown top-level key is no error, but it leaves one warning that names the key.
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_NE(c.warnings[0].find("comment"), std::string::npos);
}

TEST(ChassisFile, MalformedFilesAreRefusedWithAReason)
{
    // The reason is a piece of text the error message must contain, usually the offending key or
    // value, so that the user can find the place in the file.
    struct Case {
        const char *text;
        const char *reason;
    } cases[] = {
        {"", "JSON"},
        {"{\"ports\": 34", "JSON"},
        {"[34]", "object"},
        {"{}", "ports"},
        {R"({"ports": 20})", "ports"},
        {R"({"ports": "many"})", "ports"},
        {R"({"ports": 34, "ports": 16})", "Duplicate"},
        {R"({"ports": 34, "device_type_code": 256})", "device_type_code"},
        {R"({"ports": 34, "backboard_version": -1})", "backboard_version"},
        {R"({"ports": 34, "controller_version": true})", "controller_version"},
        {R"({"ports": 34, "epld": [1]})", "epld"},
        {R"({"ports": 34, "epld": {"0x10000": 1}})", "0x10000"},
        {R"({"ports": 34, "epld": {"reg": 1}})", "reg"},
        {R"({"ports": 34, "epld": {"0x30": 300}})", "0x30"},
        {R"({"ports": 34, "keyboard": {"version": "1.2"}})", "version"},
        {R"({"ports": 34, "keyboard": {"version": "1.2.256"}})", "version"},
        {R"({"ports": 34, "keyboard": {"silent": "yes"}})", "silent"},
        {R"({"ports": 34, "keyboard": 1})", "keyboard"},
        {R"({"ports": 34, "slots": []})", "slots"},
        {R"({"ports": 34, "slots": {"0": {}}})", "\"0\""},
        {R"({"ports": 34, "slots": {"21": {}}})", "\"21\""},
        {R"({"ports": 16, "slots": {"9": {}}})", "16-port"},
        {R"({"ports": 34, "slots": {"+1": {}}})", "+1"},
        {R"({"ports": 34, "slots": {"1": "input"}})", "card object"},
    };
    for (const auto &k : cases) {
        // A fresh config and message for each case, so that the text of an earlier refusal cannot
        // satisfy a later one.
        oklsim::ChassisConfig c;
        std::string err;
        EXPECT_FALSE(oklsim::parse_chassis(k.text, c, err)) << k.text;
        // Being refused is not enough: a case that fails for some other reason than the one listed
        // is an error here.
        EXPECT_NE(err.find(k.reason), std::string::npos) << k.text << " -> " << err;
    }
}

TEST(ChassisFile, DeepNestingIsRefusedWithAReason)
{
    // Builds well-formed JSON of a given depth: nest(3) is [[[]]]. The brackets balance, so depth
    // is the reason for the refusal and not a syntax error.
    auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 1001 is one level past the limit, 200000 is deep enough to threaten the stack of a recursive
    // parser, and the last text hides the nesting inside a card object.
    const std::string texts[] = {
        nest(1001),
        nest(200000),
        R"({"ports": 34, "slots": {"1": {"kind": "fake", "x": )" + nest(5000) + "}}}",
    };
    for (const auto &text : texts) {
        oklsim::ChassisConfig c;
        std::string err;
        // Prints the size instead of the text, which can be 400000 characters long.
        EXPECT_FALSE(oklsim::parse_chassis(text, c, err)) << text.size();
        EXPECT_NE(err.find("nested deeper than 1000"), std::string::npos) << err;
    }
    oklsim::ChassisConfig c;
    std::string err;
    // Three objects and 100 arrays make 103 levels, well under the limit, so nesting inside a card
    // is accepted as such.
    EXPECT_TRUE(oklsim::parse_chassis(R"({"ports": 34, "slots": {"1": {"kind": "fake", "x": )" + nest(100) + "}}}", c, err))
        << err;
}

TEST(ChassisFile, ACardTheModelsRefuseFailsTheChassis)
{
    oklsim::ChassisConfig cfg;
    std::string err;
    // An unknown kind passes the parser, because the card's content is checked when the chassis is
    // created and its factory is asked for the card.
    ASSERT_TRUE(oklsim::parse_chassis(R"({"ports": 34, "slots": {"4": {"kind": "toaster"}}})", cfg, err));
    oklsim::Factories f;
    f.card = oklsimtest::make_fake_card;
    EXPECT_FALSE(oklsim::Chassis::create(cfg, f, false, err));
    // The message has to carry two parts: the slot, which the chassis knows, and the card model's
    // own explanation.
    EXPECT_NE(err.find("slot 4"), std::string::npos) << err;
    // The file says "toaster" and not "fake", so this word can come only from the code that
    // refused the card.
    EXPECT_NE(err.find("fake"), std::string::npos) << "the card model's own message: " << err;
    std::string missing;
    EXPECT_FALSE(oklsim::load_chassis_file("/nonexistent/chassis.json", cfg, missing));
    EXPECT_NE(missing.find("/nonexistent/chassis.json"), std::string::npos);
}

// Slots 1, 2 and 19 hold fake cards and slot 3 is free for hot-plugging. Ports 2s-1 and 2s belong
// to slot s, so ports 5 and 6 have no card until one is inserted there.
class Ctl : public ChassisTest {
protected:
    void SetUp() override
    {
        build(R"({"ports": 34, "slots": {"1": {"kind": "fake"}, "2": {"kind": "fake"}, "19": {"kind": "fake"}}})");
    }
    // Runs one command line against the fixture's chassis at its current time. Output and error go
    // to locals first, so a caller may leave out either pointer; both are copied on failure as
    // well.
    bool run(const std::vector<std::string> &args, Json::Value *out = nullptr, std::string *err = nullptr)
    {
        Json::Value o;
        std::string e;
        bool ok = oklsim::run_command(*c, args, now, o, e);
        if (out)
            *out = o;
        if (err)
            *err = e;
        return ok;
    }
};

TEST_F(Ctl, MalformedCommandsAreRefusedAndChangeNothing)
{
    // Some lines are well formed and fail because of the chassis: slot 1 is occupied, slot 5 is
    // empty, and port 5 belongs to the empty slot 3. Others break the option rules: an option
    // given twice, an option without its value, or "param" together with "match", which conflict
    // because "param" builds a match pattern itself.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"STATUS"},
        {"status", "21"},
        {"status", "1", "2"},
        {"insert", "3"},
        {"insert", "3", "{kind: fake}"},
        {"insert", "3", "[1]"},
        {"insert", "3", R"({"kind": "toaster"})"},
        {"insert", "1", R"({"kind": "fake"})"},
        {"insert", "25", R"({"kind": "fake"})"},
        {"remove", "5"},
        {"remove", "x"},
        {"signal", "35", "on"},
        {"signal", "0", "on"},
        {"signal", "1", "yes"},
        {"signal", "5", "on"},
        {"signal", "1", "on", "{"},
        {"signal", "1", "on", "[]"},
        {"signal", "1", "on", R"({"bad": 1})"},
        {"display", "3", "off", "x"},
        {"xpt", "lanes"},
        {"frames"},
        {"frames", "7"},
        {"regs", "all"},
        {"reg"},
        {"reg", "0x10000"},
        {"reg", "0x30", "256"},
        {"reg", "0x30", "-1"},
        {"writes", "zz"},
        {"fault", "1"},
        {"fault", "1", "delay"},
        {"fault", "1", "delay", "60001"},
        {"fault", "1", "bogus"},
        {"fault", "1", "delay", "5", "count", "0"},
        {"fault", "1", "delay", "5", "times", "2"},
        {"fault", "1", "silence", "5"},
        {"fault", "1", "noise", "0"},
        {"fault", "9", "silence", "count"},
        {"fault", "1", "short", "4"},
        {"fault", "1", "short", "261"},
        {"fault", "1", "short"},
        {"fault", "1", "silence", "match"},
        {"fault", "1", "silence", "match", "0x80,x"},
        {"fault", "1", "silence", "match", "*"},
        {"fault", "1", "silence", "match", "0x80", "match", "0x80"},
        {"fault", "1", "silence", "count", "2", "count", "3"},
        {"fault", "1", "silence", "count", "2", "match"},
        {"fault", "1", "silence", "param", "256"},
        {"fault", "1", "silence", "param", "171", "match", "0x80"},
        {"fault", "1", "silence", "param"},
        {"card", "4", "{\"temperature\":false}"},
        {"card", "1", "[1]"},
        {"insert", "3", std::string(5000, '[') + std::string(5000, ']')},
        {"fault", "reg", "0x30"},
        {"fault", "reg", "0x30", "break"},
        {"fault", "reg", "0x1FFFF", "fail"},
        {"fault", "kbd", "loud"},
        {"fault", "kbd"},
        {"key"},
        {"key", "FOO"},
        {"key", "17"},
        {"key", "1", "hold"},
        {"key", "1", "hold", "0"},
        {"key", "1", "hold", "101"},
        {"key", "1", "press", "2"},
        {"lcd", "0"},
        {"leds", "lit"},
    };
    // Snapshots of the state before the refused commands. They are compared once after the loop,
    // so a mismatch tells that some command had an effect but not which one.
    Json::Value before = c->status_json();
    Json::Value faults_before = c->faults_json();
    for (const auto &args : cases) {
        std::string err;
        std::string line;
        for (const auto &a : args)
            line += a + " ";
        EXPECT_FALSE(run(args, nullptr, &err)) << line;
        // A refusal without a message would leave the user of the command line guessing.
        EXPECT_FALSE(err.empty()) << line;
    }
    EXPECT_EQ(c->status_json(), before);
    EXPECT_EQ(c->faults_json(), faults_before);
    // UINT64_MAX means that no key report is queued. A "key" command that queued its press before
    // checking the hold count would show up here.
    EXPECT_EQ(c->keyboard().next_due(), UINT64_MAX);
}

TEST_F(Ctl, HotPlugAndPortStates)
{
    Json::Value out;
    ASSERT_TRUE(run({"insert", "3", R"({"kind": "fake"})"}, &out));
    EXPECT_TRUE(out["present"].asBool());
    // Inserting a card raises the slot's interrupt request, unlike cards present at power-up.
    EXPECT_TRUE(out["irq_request"].asBool());
    EXPECT_EQ(out["card"]["kind"].asString(), "fake");
    ASSERT_TRUE(run({"signal", "6", "on", R"({"hdcp": 1})"}, &out));
    EXPECT_TRUE(oklsimtest::FakeCard::reply_to(0, 0).size() > 0);
    // Port 6 is the second port of slot 3, hence index 1. Port 5 is index 0 and must stay
    // untouched.
    EXPECT_TRUE(fake(3)->signal[1]);
    EXPECT_FALSE(fake(3)->signal[0]);
    ASSERT_TRUE(run({"display", "5", "on"}, &out));
    // The fake card records a display change in the same array as a signal change; port 5 is index
    // 0.
    EXPECT_TRUE(fake(3)->signal[0]);
    ASSERT_TRUE(run({"remove", "3"}, &out));
    EXPECT_FALSE(out["present"].asBool());
    EXPECT_TRUE(out["card"].isNull());
    // Presence is active low: slots 1 and 2 clear bits 0 and 1, and 0xFF without 0x03 is 0xFC. Bit
    // 2 is set again now that slot 3 is empty.
    EXPECT_EQ(rd(0x210), 0xFC);
}

TEST_F(Ctl, StatusRegistersAndWrites)
{
    Json::Value out;
    // 0x03 sets the power bits of slots 1 and 2. Without this write slot 2 would not be reported
    // as powered below.
    ASSERT_TRUE(run({"reg", "0x110", "0x03"}, &out));
    EXPECT_EQ(out["addr"].asString(), "0x0110");
    EXPECT_EQ(out["value"].asInt(), 3);
    open_pipe(2);
    ASSERT_TRUE(run({"status"}, &out));
    EXPECT_EQ(out["ports"].asInt(), 34);
    EXPECT_EQ(out["device_type_code"].asInt(), 1);
    // Empty slots are listed too, so the index is the slot number minus one: entry 1 is slot 2 and
    // entry 19 is slot 20.
    ASSERT_EQ(out["slots"].size(), 20u);
    EXPECT_TRUE(out["slots"][1]["routed"].asBool());
    EXPECT_TRUE(out["slots"][1]["powered"].asBool());
    EXPECT_FALSE(out["slots"][2]["present"].asBool());
    EXPECT_EQ(out["slots"][19]["slot"].asInt(), 20);
    EXPECT_EQ(out["uart"]["routed"][0].asInt(), 2);
    EXPECT_FALSE(out["uart"]["broadcast"].asBool());
    ASSERT_TRUE(run({"status", "19"}, &out));
    EXPECT_EQ(out["slot"].asInt(), 19);
    // Slot 19 has no power switch and is on without a register write.
    EXPECT_TRUE(out["powered"].asBool());

    ASSERT_TRUE(run({"reg", "0x4321"}, &out));
    // An address nobody answers reads 0xFF. The "answered" flag tells this apart from a register
    // that really holds 0xFF.
    EXPECT_EQ(out["value"].asInt(), 0xFF);
    EXPECT_FALSE(out["answered"].asBool());
    ASSERT_TRUE(run({"regs"}, &out));
    EXPECT_EQ(out["registers"]["0x0210"].asInt(), 0xFC);
    // Routing is active low as well: slot 2 is bit 1, and 0xFF without 0x02 is 0xFD.
    EXPECT_EQ(out["registers"]["0x0030"].asInt(), 0xFD);
    EXPECT_FALSE(out["registers"].isMember("0x4321"));

    ASSERT_TRUE(run({"writes", "0x30"}, &out));
    // The address filters the log, so the earlier write to 0x110 is not counted.
    ASSERT_EQ(out["writes"].size(), 2u);  // close, then open
    EXPECT_EQ(out["writes"][1]["value"].asInt(), 0xFD);
    EXPECT_EQ(out["writes"][1]["addr"].asString(), "0x0030");
    ASSERT_TRUE(run({"writes", "clear"}, &out));
    ASSERT_TRUE(run({"writes"}, &out));
    EXPECT_EQ(out["writes"].size(), 0u);
}

TEST_F(Ctl, FaultCommands)
{
    Json::Value out;
    ASSERT_TRUE(run({"fault", "1", "delay", "250", "count", "3"}, &out));
    // The reply is the whole fault state and not just the new entry, so later steps can check
    // faults set by earlier commands.
    EXPECT_EQ(out["slots"]["1"]["delay"]["arg"].asInt(), 250);
    EXPECT_EQ(out["slots"]["1"]["delay"]["remaining"].asInt(), 3);
    ASSERT_TRUE(run({"fault", "1", "silence"}, &out));
    // Without "count" there is no number to run down, which is reported as null.
    EXPECT_TRUE(out["slots"]["1"]["silence"]["remaining"].isNull());
    ASSERT_TRUE(run({"fault", "reg", "all", "fail", "count", "2"}, &out));
    EXPECT_EQ(out["registers"]["all"].asInt(), 2);
    ASSERT_TRUE(run({"fault", "2", "short", "9", "match", "0x80,0x00,*,0x0E", "count", "4"}, &out));
    EXPECT_EQ(out["slots"]["2"]["short"]["arg"].asInt(), 9);
    // The count follows the match here and precedes it in the "eb" command below; both orders are
    // accepted.
    EXPECT_EQ(out["slots"]["2"]["short"]["remaining"].asInt(), 4);
    EXPECT_EQ(out["slots"]["2"]["short"]["match"].asString(), "0x80,0x00,*,0x0E");
    // param ID: the parameter-service frames of that id, any sub-command and port.
    ASSERT_TRUE(run({"fault", "3", "silence", "param", "171", "count", "5"}, &out));
    // 171 is 0xAB and lands in the fourth byte of the pattern. Slot 3 has no card, so a fault can
    // be set on an empty slot.
    EXPECT_EQ(out["slots"]["3"]["silence"]["match"].asString(), "0x80,*,*,0xAB");
    EXPECT_EQ(out["slots"]["3"]["silence"]["remaining"].asInt(), 5);
    ASSERT_TRUE(run({"fault", "2", "eb", "count", "1", "match", "0x00"}, &out));
    EXPECT_EQ(out["slots"]["2"]["eb"]["match"].asString(), "0x00");
    EXPECT_FALSE(out["slots"]["1"]["silence"].isMember("match"));
    ASSERT_TRUE(run({"fault", "kbd", "silence"}, &out));
    EXPECT_TRUE(out["keyboard_silent"].asBool());
    ASSERT_TRUE(run({"fault", "1", "clear"}, &out));
    // Slot 1 had both a delay and a silence fault; clearing the slot removes both and its entry
    // with them.
    EXPECT_FALSE(out["slots"].isMember("1"));
    ASSERT_TRUE(run({"fault", "clear"}, &out));
    // The clear without a slot also reaches the register faults and the keyboard's silence.
    EXPECT_EQ(out["registers"].size(), 0u);
    EXPECT_FALSE(out["keyboard_silent"].asBool());
    ASSERT_TRUE(run({"fault"}, &out));
}

TEST_F(Ctl, KeyLcdLedsFramesAndXpt)
{
    Json::Value out;
    ASSERT_TRUE(run({"key", "take", "hold", "2"}, &out));
    EXPECT_EQ(out["key"].asString(), "TAKE");
    EXPECT_EQ(out["code"].asInt(), 14);
    // Two reports with the key held and one for the release. The name was given in lower case and
    // comes back in its standard form.
    EXPECT_EQ(out["reports"].asInt(), 3);
    ASSERT_TRUE(run({"lcd"}, &out));
    // A blank display is 40 spaces per row, not an empty string.
    EXPECT_EQ(out["rows"][0].asString(), std::string(40, ' '));
    ASSERT_TRUE(run({"leds"}, &out));
    EXPECT_EQ(out["lit"]["mask"].asString(), "0x00000000");
    EXPECT_TRUE(out["blink_period"].isNull());

    // The card needs power and an open pipe before the frame is sent, or there would be no
    // exchange to find in the log.
    power_all_on();
    open_pipe(1);
    send(oklsimtest::kBoardAttr);
    ASSERT_TRUE(run({"frames", "1"}, &out));
    ASSERT_EQ(out["frames"].size(), 1u);
    EXPECT_EQ(out["frames"][0]["hex"].asString(), "EB 5F 00 01 01 A5");

    wr_all(0x600, {0x80, 0x01});
    ASSERT_TRUE(run({"xpt"}, &out));
    EXPECT_TRUE(out["routes"].isNull()) << "no switch-chip model here";
    EXPECT_EQ(out["audio"].size(), 34u);
    // The input is counted from 0 in the register pair: 0x01 is input 2. Entry 0 of the list is
    // port 1.
    EXPECT_EQ(out["audio"][0]["input"].asInt(), 2);
    ASSERT_TRUE(run({"help"}, &out));
    // A lower bound, so that a new command does not break the test.
    EXPECT_GE(out.size(), 14u);
}

}  // namespace
