// Port parameters, the EDID pass, routing and presets with the recording device.
#include <algorithm>

#include "cfgtool_test_doc.h"

using cfgtest::Import;
using cfgtest::document;

namespace {

// Calls of the port appliers and the EDID pass, with their pauses.
std::vector<std::string> port_calls(const cfgtool_fake_device &d)
{
    std::vector<std::string> r;
    // Calls before the stop are skipped, among them the 3000 ms wait after the notice, so the
    // result starts with the port work. A run without a stop gives an empty list.
    bool after_stop = false;
    for (const std::string &c : d.calls) {
        if (c == "stop") {
            after_stop = true;
            continue;
        }
        // rfind() with position 0 matches at the start of the call and nowhere else, which makes
        // it a prefix test.
        if (after_stop && (c.rfind("param", 0) == 0 || c.rfind("edid", 0) == 0 || c.rfind("sleep", 0) == 0))
            r.push_back(c);
    }
    return r;
}

// Port 3 is the first entry of the out list. Its changed parameters go out in name order, but
// AudioMute, which would sort first, is held back to the end and is sent although this test does
// not change it.
TEST(CfgtoolPort, ParameterThenAudioMuteLast)
{
    Json::Value up = document();
    up["data"]["port"]["out"][0]["Volume"]["value"] = 7;  // port 3
    up["data"]["port"]["out"][0]["HDCP"]["value"] = 0;
    Import r;
    ASSERT_EQ(0, r.go(document(), up));
    std::vector<std::string> c = port_calls(r.dev);
    // Member-name order: HDCP, Volume; then AudioMute; 200 ms after each.
    const std::vector<std::string> want{"param 3 3 0", "sleep 200", "param 3 20 7", "sleep 200", "param 3 12 0",
                                        "sleep 200"};
    // Makes the iterator range below valid. Just the head of the list is compared, since the
    // pauses of the EDID pass follow it.
    ASSERT_GE(c.size(), want.size());
    EXPECT_EQ(want, std::vector<std::string>(c.begin(), c.begin() + static_cast<long>(want.size())));
    EXPECT_EQ(1, r.log["success"].asInt()) << r.dump();
}

// Odd ports are handled first, then even ones. A port that gets an EDID has no 500 ms pause, every
// other port in the pass has one, and each pass ends with 1000 ms.
TEST(CfgtoolPort, EdidPassOrderAndPacing)
{
    Json::Value up = document();
    up["data"]["port"]["in"][0]["EDID"]["value"] = cfgtest::edid_text(99);  // port 1
    up["data"]["port"]["in"][1]["EDID"]["value"] = cfgtest::edid_text(98);  // port 2
    up["data"]["port"]["in"][4]["EDID"]["value"] = cfgtest::edid_text(97);  // port 9: SDI card
    Import r;
    // Slot 5 carries ports 9 and 10, as there are two ports to a slot. Port 9 has a changed EDID
    // but must be treated like a port with nothing to write.
    r.dev.card_type[5] = 8;
    ASSERT_EQ(0, r.go(document(), up));
    std::vector<std::string> c = port_calls(r.dev);
    // Drops the parameter calls and their pauses. If port 1 was never written, this empties the
    // list and the comparison fails.
    c.erase(c.begin(), std::find(c.begin(), c.end(), "edid 1 256"));
    std::vector<std::string> want{"edid 1 256"};
    // Ports 3 to 33 in steps of 2 make 16 pauses, port 9 included.
    for (int p = 3; p <= 33; p += 2)
        want.push_back("sleep 500");
    want.push_back("sleep 1000");
    want.push_back("edid 2 256");
    for (int p = 4; p <= 34; p += 2)
        want.push_back("sleep 500");
    want.push_back("sleep 1000");
    // The whole list is compared, so an extra write or pause fails the test as well.
    EXPECT_EQ(want, c) << r.dump();
    EXPECT_FALSE(r.dev.called("edid 9"));
}

// Each case spoils one thing in the port block and names the record it must leave. A port whose
// index cannot be used appears as -1 in the key. Faults found while comparing are filed under
// /data.port, while an EDID that proves unusable when it is to be set is filed under /port.
TEST(CfgtoolPort, EdgeCases)
{
    struct Case {
        const char *what;
        // Receives the port block of the upload, not the whole document.
        std::function<void(Json::Value &)> edit;
        const char *key, *message;  // null: no record
        const char *call;           // a call that must be made, or null
        const char *never;          // a call prefix that must not be made, or null
    } cases[] = {
        {"index 35", [](Json::Value &p) { p["in"][0]["index"] = 35; }, "/data.port.in.-1.index",
         "index's value error", nullptr, nullptr},
        {"index text", [](Json::Value &p) { p["in"][0]["index"] = "1"; }, "/data.port.in.-1.index",
         "remote index's value type error", nullptr, nullptr},
        {"output listed as input", [](Json::Value &p) { p["in"].append(p["out"][0]); p["out"].removeIndex(0, nullptr); },
         "/data.port.in.3", "don't find the 3", nullptr, nullptr},
        {"dir differs", [](Json::Value &p) { p["in"][0]["dir"] = "out"; p["in"][0]["Volume"]["value"] = 1; },
         "/data.port.in.1.dir", "dir's value different", nullptr, "param 1"},
        {"output EDID", [](Json::Value &p) { p["out"][0]["EDID"] = cfgtest::param(300, 1); },
         "/data.port.out.3.EDID", "remote EDID's value type error", nullptr, nullptr},
        {"EDID sid 301", [](Json::Value &p) { p["in"][0]["EDID"]["sid"] = 301; }, "/data.port.in.1.EDID.sid",
         "sid's value different", nullptr, "edid"},
        {"EDID odd length", [](Json::Value &p) { p["in"][0]["EDID"]["value"] = "ABC"; }, "/port.1.EDID",
         "set EDID's value error", nullptr, "edid"},
        {"EDID not hex", [](Json::Value &p) { p["in"][0]["EDID"]["value"] = "zz"; }, "/port.1.EDID",
         "set EDID's value error", nullptr, "edid"},
        {"param refused", [](Json::Value &p) { p["in"][0]["Bass"] = cfgtest::param(66, 1); p["in"][0]["Volume"]["value"] = 2; },
         "/data.port.in.1.Bass", "don't find the Bass", "param 1 20 2", nullptr},
        {"three members", [](Json::Value &p) { p["in"][0]["Volume"]["x"] = 1; }, "/data.port.in.1.Volume",
         "don't find the Volume", nullptr, "param 1 20"},
        {"sid text", [](Json::Value &p) { p["in"][0]["Volume"]["sid"] = "20"; }, "/data.port.in.1.Volume.sid",
         "remote sid's value type error", nullptr, "param 1 20"},
        {"value huge", [](Json::Value &p) { p["in"][0]["Volume"]["value"] = Json::Int64(1) << 40; },
         "/data.port.in.1.Volume.value", "remote value's value type error", nullptr, "param 1 20"},
        {"temperature ignored", [](Json::Value &p) { p["in"][0]["Temperature"] = 5; }, nullptr, nullptr, nullptr,
         nullptr},
        {"in missing", [](Json::Value &p) { p.removeMember("in"); }, "/data.port.in",
         "remote in's value type error", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // A new document each time, so one case's edit cannot reach the next.
        Json::Value up = document();
        c.edit(up["data"]["port"]);
        Import r;
        // A faulty port entry never changes the status here: it is recorded and the run ends with
        // 0. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(0, r.go(document(), up)) << c.what;
        // A case without a key expects no record at all, which shows as success 1.
        if (c.key)
            EXPECT_TRUE(r.has(c.key, c.message)) << c.what << r.dump();
        else
            EXPECT_EQ(1, r.log["success"].asInt()) << c.what << r.dump();
        if (c.call)
            EXPECT_TRUE(r.dev.called(c.call)) << c.what << r.dump();
        // Matches by prefix, so "param 1" rules out every parameter call for port 1, while "param
        // 1 20" rules out just the one with sid 20.
        if (c.never)
            EXPECT_FALSE(r.dev.called(c.never)) << c.what << r.dump();
        EXPECT_TRUE(r.log.isObject()) << c.what;
    }
}

// HDCP sorts before Volume, so the refused parameter comes first and the later Volume call proves
// that the port is not abandoned.
TEST(CfgtoolPort, ParameterFailureIsRecordedAndNextGoesOn)
{
    Json::Value up = document();
    up["data"]["port"]["in"][0]["HDCP"]["value"] = 0;
    up["data"]["port"]["in"][0]["Volume"]["value"] = 2;
    Import r;
    // The result is set by sid, and 3 is the sid of HDCP. The log names the parameter and does not
    // show the device's number.
    r.dev.param_result[3] = -5;
    ASSERT_EQ(0, r.go(document(), up));
    EXPECT_TRUE(r.has("/data.port.in.1.HDCP", "set HDCP's value error")) << r.dump();
    EXPECT_TRUE(r.dev.called("param 1 20 2"));
}

// Without a card block the main application keeps running: no reset request, no restart.
TEST(CfgtoolPort, NoCardBlockNoRestart)
{
    // The missing block is itself recorded, but port parameters are still applied. There is no
    // stop in this run, so port_calls() would return nothing and the calls are looked up directly.
    Json::Value up = document();
    up["data"].removeMember("card");
    up["data"]["port"]["in"][0]["Volume"]["value"] = 2;
    Import r;
    ASSERT_EQ(0, r.go(document(), up));
    EXPECT_TRUE(r.has("/data.card", "remote lack of card"));
    EXPECT_TRUE(r.dev.called("param 1 20 2"));
    EXPECT_FALSE(r.dev.called("reboot_request")) << r.dump();
    EXPECT_FALSE(r.dev.called("quiet"));
    EXPECT_FALSE(r.dev.called("reboot -f -h"));
    EXPECT_FALSE(r.dev.called("stop"));
}

// The port count follows the chassis.
TEST(CfgtoolPort, SixteenPorts)
{
    // Every number added here is one past the limit of a chassis with 16 ports: port 17 in the
    // index and in a route, and slot 9 where 8 slots of two ports exist.
    Json::Value up = document(16);
    up["data"]["port"]["in"][0]["index"] = 17;
    Json::Value r17;
    r17["type"] = "v";
    r17["out"] = 17;
    r17["in"] = 1;
    // The document already has 8 routes, so this one is at position 8, counted from 0, and its
    // record is filed under that position.
    up["data"]["switch"]["routing"].append(r17);
    up["data"]["card"][0]["slot"] = 9;
    Import r;
    // The device has to agree with the document's port count. No parameter or EDID differs, so the
    // total pause is 16 * 500 for the ports, 2 * 1000 for the passes and 3000 for the notice:
    // 13000 ms.
    r.dev.ports = 16;
    ASSERT_EQ(0, r.go(document(16), up));
    EXPECT_TRUE(r.has("/data.port.in.-1.index", "index's value error")) << r.dump();
    EXPECT_TRUE(r.has("/data.switch.routing.8.out", "out's value error")) << r.dump();
    EXPECT_TRUE(r.has("/data.card.9.slot", "slot's value error")) << r.dump();
    // EDID pass: 8 slots, two passes.
    EXPECT_EQ(16u * 500 + 2000 + 3000, static_cast<unsigned>(r.dev.slept_ms));
}

TEST(CfgtoolSwitch, Routing)
{
    // The arguments are in the order type, output, input, while the recorded call shows input >
    // output.
    auto route = [](const char *t, int out, int in) {
        Json::Value v;
        v["type"] = t;
        v["out"] = out;
        v["in"] = in;
        return v;
    };
    // rows is the single routing call expected. Faulty entries are left out and the good ones
    // still go through: with input 0 and no force, the first route is dropped and "v1>4" remains.
    // When all are dropped, the call is still made with an empty list.
    struct Case {
        const char *what;
        int force;
        std::vector<Json::Value> entries;
        const char *rows;
        std::vector<std::pair<std::string, std::string>> recs;
    } cases[] = {
        {"plain", 0, {route("v", 3, 1), route("a", 4, 2)}, "routing v1>3 a2>4", {}},
        {"in 0 without force", 0, {route("v", 3, 0), route("v", 4, 1)}, "routing v1>4",
         {{"/data.switch.routing.0.in", "in's value different"}}},
        {"in 0 with force", 1, {route("v", 3, 0)}, "routing v0>3", {}},
        {"wrong directions", 0, {route("v", 1, 3)}, "routing",
         {{"/data.switch.routing.0.in", "in's value different"}}},
        {"ranges", 0, {route("x", 3, 1), route("v", 35, 1), route("v", 3, 35), route("v", 3, -1)}, "routing",
         {{"/data.switch.routing.0.type", "type's value error"},
          {"/data.switch.routing.1.out", "out's value error"},
          {"/data.switch.routing.2.in", "in's value error"},
          {"/data.switch.routing.3.in", "in's value error"}}},
        {"types", 0, {route("v", 3, 1)}, nullptr, {}},
    };
    for (const Case &c : cases) {
        Json::Value up = document();
        up["force-setting"] = c.force;
        Json::Value &list = up["data"]["switch"]["routing"];
        // Starting from an empty array makes the positions in the record keys count from 0.
        list = Json::Value(Json::arrayValue);
        for (const Json::Value &e : c.entries)
            list.append(e);
        // The case without rows turns the output number into text to provoke a type error.
        if (!c.rows)
            list[0]["out"] = "3";
        Import r;
        ASSERT_EQ(0, r.go(document(), up)) << c.what;
        if (c.rows)
            EXPECT_EQ(std::vector<std::string>{c.rows}, r.dev.with("routing")) << c.what << r.dump();
        else
            EXPECT_TRUE(r.has("/data.switch.routing.0.out", "remote out's value type error")) << r.dump();
        for (const auto &p : c.recs)
            EXPECT_TRUE(r.has(p.first, p.second)) << c.what << r.dump();
    }
    Json::Value up = document();
    // An object where a list is expected is reported once for the list as a whole.
    up["data"]["switch"]["routing"] = Json::Value(Json::objectValue);
    up["data"]["switch"]["presets"][0]["value"].append(route("v", 1, 1));
    Import r;
    ASSERT_EQ(0, r.go(document(), up));
    EXPECT_TRUE(r.has("/data.switch.routing", "remote routing's value type error"));
    // The upload has a preset entry with no local counterpart, and either wording of that is
    // accepted. The key uses the preset's id 1, not its position 0.
    EXPECT_TRUE(r.has("/data.switch.presets.1.value.0.type", "local type's value type error") ||
                r.has("/data.switch.presets.1.value.0.type", "local lack of type"))
        << r.dump();
}

// Each output's input is stored as one byte written in hex: -2 becomes FE, -1 becomes FF and 1
// becomes 01. Changing the third of four outputs from -2 to 1 therefore gives FEFE01FE.
TEST(CfgtoolSwitch, Presets)
{
    auto entry = [](const char *t, int out, int in) {
        Json::Value v;
        v["type"] = t;
        v["out"] = out;
        v["in"] = in;
        return v;
    };
    Json::Value local = document(16);
    Json::Value &lp = local["data"]["switch"]["presets"];
    for (int out = 1; out <= 4; ++out)
        lp[0]["value"].append(entry("v", out, -2));
    // Presets 2 and 3 start from the same four entries, so each edit below is the one difference
    // from the local document.
    lp[1]["value"] = lp[0]["value"];
    lp[2]["value"] = lp[0]["value"];
    lp[3]["value"].append(entry("v", 1, 1));

    Json::Value up = local;
    Json::Value &p = up["data"]["switch"]["presets"];
    p[0]["value"][2]["in"] = 1;   // preset 1: stored v FEFE01FE, used
    for (int i = 0; i < 4; ++i)
        p[1]["value"][i]["in"] = -1;  // preset 2: all unset: unused, FF bytes
    p[2]["value"].append(entry("v", 5, 1));  // preset 3: longer: -10, untouched
    p[3]["value"][0]["in"] = 17;            // preset 4: in beyond the ports: -4
    // 61 is outside the accepted ids. The entry after it has no id at all and is filed under -1.
    Json::Value extra;
    extra["id"] = 61;
    extra["value"] = Json::Value(Json::arrayValue);
    p.append(extra);
    Json::Value noid;
    noid["value"] = Json::Value(Json::arrayValue);
    p.append(noid);
    Import r;
    r.dev.ports = 16;
    ASSERT_EQ(0, r.go(local, up));
    // The order matters: a preset is marked used after its v state is stored, but marked unused
    // before its state is overwritten. The a state is empty because no entry has that type.
    const std::vector<std::string> want{"preset 1 v FEFE01FE", "used 1 1", "preset 1 a ",
                                        "used 2 0", "preset 2 v FFFFFFFF", "preset 2 a "};
    std::vector<std::string> got;
    for (const std::string &c : r.dev.calls)
        if (c.rfind("preset", 0) == 0 || c.rfind("used", 0) == 0)
            got.push_back(c);
    // The exact match also shows that presets 3 and 4, both recorded as faulty, cause no call.
    EXPECT_EQ(want, got) << r.dump();
    EXPECT_TRUE(r.has("/data.switch.presets.3.value.4.type", "local lack of type")) << r.dump();
    EXPECT_TRUE(r.has("/data.switch.presets.4.value.0.in", "in's value error")) << r.dump();
    EXPECT_TRUE(r.has("/data.switch.presets.61.id", "id's value error")) << r.dump();
    EXPECT_TRUE(r.has("/data.switch.presets.-1.id", "remote lack of id")) << r.dump();

    // Repeated outputs cannot make the stored state run past the buffer.
    Json::Value up2 = local;
    for (int i = 0; i < 40; ++i)
        up2["data"]["switch"]["presets"][0]["value"].append(entry("v", 1, 2));
    Json::Value local2 = local;
    // The local list must grow by the same 40 entries, because a longer upload list would be
    // refused before anything is stored. The inputs differ, 1 against 2, so there is a change to
    // store.
    for (int i = 0; i < 40; ++i)
        local2["data"]["switch"]["presets"][0]["value"].append(entry("v", 1, 1));
    Import r2;
    r2.dev.ports = 16;
    ASSERT_EQ(0, r2.go(local2, up2));
    const auto stored = r2.dev.with("preset 1 v ");
    // Exactly one call must exist before its text is read.
    ASSERT_EQ(1u, stored.size()) << r2.dump();
    // Two hex digits per byte: 44 entries end up as 17 bytes, so 34 digits follow the prefix.
    EXPECT_EQ(std::string("preset 1 v ").size() + 2 * 17, stored[0].size());
}

}  // namespace
