// Header, matrix, communication and card blocks with the recording device.
#include "cfgtool_test_doc.h"

using cfgtest::Import;
using cfgtest::document;

namespace {

// Walks down from doc one member name at a time and hands back a reference into doc, so the caller
// edits the document in place. JsonCpp's non-const operator[] adds a null member for a name it
// does not find, so a misspelt path extends the document instead of failing. The reference is good
// only while doc lives and the member stays in it.
Json::Value &at(Json::Value &doc, std::initializer_list<const char *> path)
{
    Json::Value *v = &doc;
    for (const char *p : path)
        v = &(*v)[p];
    return *v;
}

TEST(CfgtoolHeader, Refusals)
{
    struct Case {
        const char *member;
        Json::Value value;
        bool remove;
        int status;
        const char *key, *message;
    } cases[] = {
        {"manufacturer", "OTHER", false, 3, "/manufacturer", "manufacturer's value different"},
        {"manufacturer", "nelvor", false, 0, nullptr, nullptr},
        {"fileversion", "1.0.2", false, 3, "/fileversion", "fileversion's value different"},
        {"filename", 5, false, 3, "/filename", "remote lack of filename"},
        {"force-setting", Json::Value(), true, 3, "/force-setting", "remote lack of force-setting"},
        {"force-setting", "1", false, 3, "/force-setting", "remote lack of force-setting"},
        {"data", Json::Value(), true, 3, "/data", "remote lack of data"},
    };
    // Each round edits a fresh document, so exactly one member differs from the untouched copy
    // given as the first argument and a refusal can only come from that member.
    for (const Case &c : cases) {
        Json::Value up = document();
        if (c.remove)
            up.removeMember(c.member);
        else
            up[c.member] = c.value;
        Import r;
        EXPECT_EQ(c.status, r.go(document(), up)) << c.member;
        if (c.key) {
            ASSERT_EQ(1u, r.records().size()) << r.dump();
            EXPECT_TRUE(r.has(c.key, c.message)) << r.dump();
            EXPECT_EQ(0, r.log["success"].asInt());
            // The refusal must come before the device is touched: no fifo, stop or reboot call may
            // have been recorded.
            EXPECT_TRUE(r.dev.with("fifo").empty() && r.dev.with("stop").empty() && r.dev.with("reboot").empty())
                << r.dump();
        }
    }
}

TEST(CfgtoolHeader, ForceSetting)
{
    // Force mode shows in the okl_net_db writes of the Ethernet entries.
    for (int force : {0, 1, 2}) {
        Json::Value up = document();
        up["force-setting"] = force;
        at(up, {"data", "communication"})["Ethernet"][0]["ip"] = "192.168.1.40";
        Import r;
        EXPECT_EQ(0, r.go(document(), up));
        // Over the rounds force == 1 gives false, true, false, and the address write must follow
        // it. So 2 is accepted with status 0 like the others but leaves the address unwritten, as
        // 0 does.
        EXPECT_EQ(force == 1, r.dev.called("netdb eth0 IP 192.168.1.40")) << force << r.dump();
    }
}

TEST(CfgtoolMatrix, NameAndSerialRules)
{
    // The rows pin the limits from both sides: a name of 15 characters is stored and one of 16
    // refused, a serial number of 14 digits is stored and one of 15 refused. An empty name is
    // refused, while an empty serial number is stored, which gives the call text "sn " with its
    // trailing blank.
    struct Case {
        const char *member, *value;
        const char *stored;  // call expected, or null for a refusal
    } cases[] = {
        {"name", "my-room_2", "name MY-ROOM_2"},
        {"name", "-abc", nullptr},
        {"name", "abc_", nullptr},
        {"name", "ABCDEFGHIJKLMNOP", nullptr},
        {"name", "ABCDEFGHIJKLMNO", "name ABCDEFGHIJKLMNO"},
        {"name", "room!", nullptr},
        {"name", "room.", nullptr},
        {"name", "", nullptr},
        {"sn", "12345678901234", "sn 12345678901234"},
        {"sn", "123456789012345", nullptr},
        {"sn", "12a", nullptr},
        {"sn", "", "sn "},
    };
    for (const Case &c : cases) {
        Json::Value up = document();
        at(up, {"data", "matrix"})[c.member] = c.value;
        Import r;
        const int st = r.go(document(), up);
        if (c.stored) {
            EXPECT_EQ(0, st) << c.value << r.dump();
            EXPECT_TRUE(r.dev.called(c.stored)) << c.value << r.dump();
        } else {
            EXPECT_EQ(3, st) << c.value;
            EXPECT_TRUE(r.has(std::string("/data.matrix.") + c.member, std::string(c.member) + "'s value error"))
                << r.dump();
            EXPECT_FALSE(r.dev.called("stop")) << "walk must stop before the card block";
        }
    }
}

TEST(CfgtoolMatrix, IdentityAndExtraMembers)
{
    Json::Value up = document();
    at(up, {"data", "matrix"})["model"] = "qj-34qz";  // upper-cased: equal
    EXPECT_EQ(0, Import().go(document(), up));

    up = document();
    at(up, {"data", "matrix"})["type"] = 16;
    Import r1;
    EXPECT_EQ(3, r1.go(document(), up));
    EXPECT_TRUE(r1.has("/data.matrix.type", "type's value different"));

    up = document();
    // Both edits go into one upload to show that the refusal undoes nothing: the unknown member
    // ends the import with 3, yet the new name has already been sent to the device.
    at(up, {"data", "matrix"})["name"] = "NEW";
    at(up, {"data", "matrix"})["extra"] = 1;
    Import r2;
    EXPECT_EQ(3, r2.go(document(), up));
    EXPECT_TRUE(r2.dev.called("name NEW"));
    EXPECT_TRUE(r2.has("/data.matrix.extra", "don't find the extra"));

    // Without data.matrix: -9, the walk goes on ("success" 3 with later warnings).
    up = document();
    at(up, {"data"}).removeMember("matrix");
    at(up, {"data", "communication"})["serial"][0]["parity"] = 1;
    Import r3;
    EXPECT_EQ(0, r3.go(document(), up));
    EXPECT_TRUE(r3.has("/data.matrix", "remote lack of matrix"));
    EXPECT_EQ(3, r3.log["success"].asInt()) << r3.dump();
}

TEST(CfgtoolComm, EthernetAndSerial)
{
    // edit receives the communication object, not the whole document. calls lists what must
    // appear, not all that may appear, and an empty list demands nothing. With a null key the run
    // must end with "success" 1, otherwise with 2 and the given record.
    struct Case {
        const char *what;
        std::function<void(Json::Value &)> edit;
        int force;
        std::vector<std::string> calls;  // expected calls (in order, among netdb/ifcfg/uart/lease)
        const char *key, *message;
    } cases[] = {
        {"ports only", [](Json::Value &c) { c["Ethernet"][0]["tcp"] = 5001; c["Ethernet"][0]["ip"] = "10.0.0.5"; }, 0,
         {"ifcfg eth0 TCP_PORT 5001", "ifcfg eth0 UDP_PORT 50000"}, nullptr, nullptr},
        {"force", [](Json::Value &c) { c["Ethernet"][0]["ip"] = "10.0.0.5"; c["Ethernet"][0]["dhcp"] = 1; }, 1,
         {"netdb eth0 MAC 00:1A:2B:3C:4D:5E", "netdb eth0 IP 10.0.0.5", "netdb eth0 MASK 255.255.255.0",
          "netdb eth0 GATEWAY 192.168.1.1", "netdb eth0 DHCP 1", "lease eth0", "ifcfg eth0 TCP_PORT 5000",
          "ifcfg eth0 UDP_PORT 50000", "netdb eth1 MAC 00:1A:2B:3C:4D:60", "netdb eth1 IP 192.168.2.39",
          "netdb eth1 MASK 255.255.255.0", "netdb eth1 GATEWAY 192.168.2.1"},
         nullptr, nullptr},
        {"blanks in the device's own texts", [](Json::Value &c) { c["Ethernet"][0]["ip"] = "192.168.1.5   "; }, 1,
         {"netdb eth0 MAC 00:1A:2B:3C:4D:5E", "netdb eth0 IP 192.168.1.5"}, nullptr, nullptr},
        {"tcp 80", [](Json::Value &c) { c["Ethernet"][0]["tcp"] = 80; }, 0, {}, "/data.communication.Ethernet.0.tcp",
         "tcp's value error"},
        {"udp = tcp", [](Json::Value &c) { c["Ethernet"][0]["udp"] = 5000; }, 0, {},
         "/data.communication.Ethernet.0.udp", "udp's value error"},
        {"eth1 same mac", [](Json::Value &c) { c["Ethernet"][1]["mac"] = "00-1A-2B-3C-4D-5E"; }, 1, {},
         "/data.communication.Ethernet.1.mac", "mac's value error"},
        {"eth1 same net", [](Json::Value &c) { c["Ethernet"][1]["ip"] = "192.168.1.77"; }, 1, {},
         "/data.communication.Ethernet.1.ip", "ip's value error"},
        {"bad mask", [](Json::Value &c) { c["Ethernet"][0]["mask"] = "255.0.255.0"; }, 1, {},
         "/data.communication.Ethernet.0.mask", "mask's value error"},
        {"unknown ifname", [](Json::Value &c) { c["Ethernet"][0]["ifname"] = "eth7"; }, 0, {},
         "/data.communication.Ethernet.0", "don't find the 0"},
        {"ifname number", [](Json::Value &c) { c["Ethernet"][0]["ifname"] = 3; }, 0, {},
         "/data.communication.Ethernet.0.ifname", "remote ifname's value type error"},
        {"extra", [](Json::Value &c) { c["Ethernet"][0]["zz"] = 1; }, 0, {}, "/data.communication.Ethernet.0.zz",
         "don't find the zz"},
        {"Ethernet object", [](Json::Value &c) { c["Ethernet"] = Json::Value(Json::objectValue); }, 0, {},
         "/data.communication.Ethernet", "remote Ethernet's value type error"},
        {"speed", [](Json::Value &c) { c["serial"][0]["speed"] = 38400; }, 0, {"uart 38400"}, nullptr, nullptr},
        {"speed 4800", [](Json::Value &c) { c["serial"][0]["speed"] = 4800; }, 0, {},
         "/data.communication.serial.0.speed", "speed's value error"},
        {"parity", [](Json::Value &c) { c["serial"][0]["parity"] = 2; }, 0, {}, "/data.communication.serial.0.parity",
         "parity's value different"},
        {"entry a number", [](Json::Value &c) { c["serial"][0] = 7; }, 0, {},
         "/data.communication.serial.0.ifname", "remote ifname's value type error"},
    };
    for (const Case &c : cases) {
        Json::Value up = document();
        up["force-setting"] = c.force;
        c.edit(at(up, {"data", "communication"}));
        Import r;
        EXPECT_EQ(0, r.go(document(), up)) << c.what;
        std::vector<std::string> got;
        // rfind with position 0 can match only at the start, so this keeps the calls beginning
        // with one of the four words, in recorded order.
        for (const std::string &x : r.dev.calls)
            if (x.rfind("netdb", 0) == 0 || x.rfind("ifcfg", 0) == 0 || x.rfind("uart", 0) == 0 ||
                x.rfind("lease", 0) == 0)
                got.push_back(x);
        // The expected calls in this order among the others.
        size_t at = 0;
        // Counts how far the expected list was matched. Calls that are not the next expected one
        // are passed over: with the TCP_PORT call expected before the UDP_PORT call, a reversed
        // pair would leave the count at 1 instead of 2. The counter hides the helper of the same
        // name until the round ends, so the helper has to be used before it.
        for (const std::string &x : got)
            if (at < c.calls.size() && x == c.calls[at])
                ++at;
        EXPECT_EQ(c.calls.size(), at) << c.what << "\n" << Import::joined(got);
        if (c.key) {
            EXPECT_TRUE(r.has(c.key, c.message)) << c.what << r.dump();
            // A rejected setting does not fail the import: the status above stays 0 and only
            // "success" turns to 2.
            EXPECT_EQ(2, r.log["success"].asInt()) << c.what;
        } else {
            EXPECT_EQ(1, r.log["success"].asInt()) << c.what << r.dump();
        }
    }
    // tcp 80: no port set at all for that entry.
    Json::Value up = document();
    // Needs a run of its own because the table row for this edit has an empty call list, which
    // would pass whatever was called.
    at(up, {"data", "communication"})["Ethernet"][0]["tcp"] = 80;
    Import r;
    r.go(document(), up);
    EXPECT_FALSE(r.dev.called("ifcfg"));
}

TEST(CfgtoolCard, Comparisons)
{
    // skips_slot5_ports tells two outcomes apart. A card whose slot is read as 5 but whose type or
    // name does not fit keeps its ports from being set. An entry whose slot is missing, of the
    // wrong type or out of range cannot be tied to slot 5, so that slot's ports are set as usual.
    // An unreadable slot is recorded under -1, whereas 18 is readable and recorded under its own
    // number.
    struct Case {
        const char *what;
        std::function<void(Json::Value &)> edit;
        const char *key, *message;
        bool skips_slot5_ports;
    } cases[] = {
        {"type", [](Json::Value &c) { c[4]["type"] = 8; }, "/data.card.5.type", "type's value different", true},
        {"type -1", [](Json::Value &c) { c[4]["type"] = -1; }, "/data.card.5.type", "indicate card error", true},
        {"type -2", [](Json::Value &c) { c[4]["type"] = -2; }, "/data.card.5.type",
         "indicate card communication error", true},
        {"name", [](Json::Value &c) { c[4]["name"] = "X"; }, "/data.card.5.name", "name's value different", true},
        {"slot 18", [](Json::Value &c) { c[4]["slot"] = 18; }, "/data.card.18.slot", "slot's value error", false},
        {"slot text", [](Json::Value &c) { c[4]["slot"] = "5"; }, "/data.card.-1.slot",
         "remote slot's value type error", false},
        {"no slot", [](Json::Value &c) { c[4].removeMember("slot"); }, "/data.card.-1.slot", "remote lack of slot",
         false},
        {"huge slot", [](Json::Value &c) { c[4]["slot"] = Json::Int64(1) << 40; }, "/data.card.-1.slot",
         "remote slot's value type error", false},
        {"entry number", [](Json::Value &c) { c[4] = 3; }, "/data.card.-1.slot", "remote slot's value type error",
         false},
    };
    for (const Case &c : cases) {
        Json::Value up = document();
        // Acts as a probe: with this difference in place port 9 must leave a trace in every case,
        // either a record or a param call.
        up["data"]["port"]["in"][4]["Volume"]["value"] = 3;  // port 9 (slot 5) differs
        c.edit(up["data"]["card"]);
        Import r;
        EXPECT_EQ(0, r.go(document(), up)) << c.what;
        EXPECT_TRUE(r.has(c.key, c.message)) << c.what << r.dump();
        EXPECT_EQ(c.skips_slot5_ports, r.has("/data.port.in.9", "9's value different")) << c.what << r.dump();
        EXPECT_EQ(!c.skips_slot5_ports, r.dev.called("param 9 20 3")) << c.what;
    }
    // Stopped and restarted even when the card list is not an array.
    Json::Value up = document();
    up["data"]["card"] = 5;
    Import r;
    EXPECT_EQ(0, r.go(document(), up));
    EXPECT_TRUE(r.has("/data.card", "remote card's value type error"));
    EXPECT_TRUE(r.dev.called("stop") && r.dev.called("reboot -f -h"));
}

TEST(CfgtoolCard, NetworkSettings)
{
    Json::Value up = document();
    Json::Value e;
    e["ifname"] = "eth0";
    e["mac"] = "02-11-22-33-44-55";
    e["ip"] = "192.168.001.050";
    e["mask"] = "255.255.255.000";
    e["gate"] = "192.168.001.001";
    e["tcp"] = 6000;
    e["udp"] = 6001;
    up["data"]["card"][2]["Ethernet"].append(e);
    Import r;
    ASSERT_EQ(0, r.go(document(), up));
    // The whole list is compared, so an extra, missing or reordered call fails. The op call has to
    // come last, after all six settings.
    const std::vector<std::string> want{"card 3 mac 02-11-22-33-44-55", "card 3 ip 192.168.1.50",
                                        "card 3 mask 255.255.255.0", "card 3 gate 192.168.1.1", "card 3 tcp 6000",
                                        "card 3 udp 6001", "card 3 op 2"};
    EXPECT_EQ(want, r.dev.with("card 3")) << r.dump();
    EXPECT_EQ(1, r.log["success"].asInt());

    // Incomplete or not eth0 or unparsable: one -7 at .Ethernet, the card not marked.
    for (const char *bad : {"ifname", "mac", "tcp"}) {
        // Starts from the upload accepted above and spoils one field, so the refusal can only come
        // from that field. tcp fails by its type, being the text "6000" instead of a number.
        Json::Value u = up;
        Json::Value &x = u["data"]["card"][2]["Ethernet"][0];
        if (std::string(bad) == "ifname")
            x["ifname"] = "eth1";
        else if (std::string(bad) == "mac")
            x["mac"] = "zz";
        else
            x["tcp"] = "6000";
        // Gives port 5 a pending change, so that the param call below can show that the ports of
        // slot 3 are still set after a bad Ethernet entry, unlike after a type mismatch in
        // Comparisons.
        u["data"]["port"]["in"][2]["Volume"]["value"] = 4;  // port 5, slot 3
        Import q;
        ASSERT_EQ(0, q.go(document(), u));
        EXPECT_TRUE(q.has("/data.card.3.Ethernet", "set Ethernet's value error")) << bad << q.dump();
        // In the accepted run mac is the first call and tcp the fifth, so an empty list for the
        // bad tcp shows that the entry is checked as a whole before anything is sent.
        EXPECT_TRUE(q.dev.with("card 3").empty());
        EXPECT_TRUE(q.dev.called("param 5 20 4"));
    }
}

}  // namespace
