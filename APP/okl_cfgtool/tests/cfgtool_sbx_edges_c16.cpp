// Edge cases of the import on the 16-port chassis that need no restart (no data.card in
// the upload): the port count, communication settings, okl_net_db, the serial speed,
// name and serial number, presets, routing, the EDID of an SDI card, METADATA.JSON.
#include <algorithm>

#include "cfgtool_sbx_support.h"
#include "okl_xbar_app_device_info.h"

using namespace cfgsbx;

namespace {

std::string net_db(const std::string &sql)
{
    std::string out;
    okltest::run({"sqlite3", path("/nandflash/database/okl_net_db"), sql}, &out);
    return out;
}

Json::Value route(const char *t, int out, int in)
{
    Json::Value v;
    v["type"] = t;
    v["out"] = out;
    v["in"] = in;
    return v;
}

class CfgtoolSbxEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        // Static because a new fixture object is made for each test, while the card should be
        // inserted just once in the process.
        static bool inserted = false;
        if (!inserted) {
            inserted = true;
            // An SDI input card in the empty slot 3 (ports 5 and 6).
            okltest::simctl({"insert", "3", "{\"kind\":\"input\",\"type\":8,\"version\":\"1.0\",\"build\":1}"});
        }
        sys_ = hubtest::shared_system();
        ASSERT_NE(nullptr, sys_);
        static std::string a;
        // A failed fetch leaves the text empty, so the next test tries again instead of reusing
        // it.
        if (a.empty()) {
            // A stored preset, so that the document lists its entries.
            hubtest::Session s;
            okl_xbar_app_set_cursw2preset(s.get(), 2);
            hubtest::raise_sys_param(21, 2);
            // The list is ordered by id from 1, so preset 2 is at index 1. The document is updated
            // with a delay, hence the wait before it is fetched.
            okltest::eventually([] { return !hubtest::configuration()["data"]["switch"]["presets"][1]["value"].empty(); },
                                20s);
            a = settled_configuration(chassis_card_slots());
        }
        ASSERT_FALSE(a.empty());
        A = hubtest::parse_json(a);
        A["data"].removeMember("card");
        // Emptied for each test, so that a command found in it later was not left by an earlier
        // one.
        okltest::write_file(path("/tmp/standin.log"), "");
    }
    hubtest::HubSystem *sys_ = nullptr;
    Json::Value A;
};

TEST_F(CfgtoolSbxEdges, WithoutForce)
{
    Json::Value up = A;
    // The cases below use 17 as the first number out of range, which holds only with 16 ports in
    // all.
    ASSERT_EQ(16u, up["data"]["port"]["in"].size() + up["data"]["port"]["out"].size());
    Json::Value &d = up["data"];
    d["matrix"]["name"] = "edge-c16";
    d["communication"]["Ethernet"][0]["tcp"] = 5001;
    d["communication"]["Ethernet"][0]["udp"] = 50001;
    // An address change without force-setting; the USER row of eth0 is expected to stay as it was,
    // while the ports above are applied.
    d["communication"]["Ethernet"][0]["ip"] = "10.9.8.7";
    d["communication"]["serial"][0]["speed"] = 38400;
    // This entry has no usable port number, so its record is expected under -1 in place of the
    // index.
    d["port"]["in"][0]["index"] = 17;
    Json::Value &routing = d["switch"]["routing"];
    routing = Json::Value(Json::arrayValue);
    // Of the three rows only the last is to be stored: output 17 does not exist, and input 0 for
    // output 9 is reported as different. So tabconnect must end with one row, 3 to 10.
    routing.append(route("v", 17, 1));
    routing.append(route("v", 9, 0));
    routing.append(route("v", 10, 3));
    Json::Value &p2 = d["switch"]["presets"][1]["value"];
    ASSERT_GE(p2.size(), 2u);
    // With all inputs at -1 preset 2 has nothing left to recall, and its used flag is expected to
    // become 0.
    for (Json::Value &e : p2)
        e["in"] = -1;
    Json::Value &p3 = d["switch"]["presets"][2]["value"];
    // The device's own preset 3 has no entries, so this one has no local counterpart. Its record
    // names the preset by id 3, not by list index 2, unlike the routing records, which use the
    // position.
    p3.append(route("v", 1, 1));
    // The SDI card's first port gets another EDID text.
    Json::Value *sdi = nullptr;
    // Searched by index, as the list holds only inputs and a position in it is not a port number.
    for (Json::Value &p : d["port"]["in"])
        if (p["index"].asInt() == 5)
            sdi = &p;
    ASSERT_NE(nullptr, sdi) << hubtest::configuration_text();
    ASSERT_TRUE((*sdi)["EDID"]["value"].isString());
    const std::string sdi_before = okltest::simctl({"status", "3"})["card"]["edid"][0].asString();
    std::string e = (*sdi)["EDID"]["value"].asString();
    // Swapping one hex digit for another makes the text differ but keeps its length and alphabet
    // valid.
    e[40] = e[40] == 'A' ? 'B' : 'A';
    (*sdi)["EDID"]["value"] = e;

    const std::string before_ip = net_db("SELECT IP FROM eth0 WHERE cfgname='USER';");
    const ToolRun r = run_tool(compact(up));
    EXPECT_EQ(0, r.status) << r.log_text;
    EXPECT_TRUE(r.has("/data.port.in.-1.index", "index's value error")) << r.log_text;
    EXPECT_TRUE(r.has("/data.switch.routing.0.out", "out's value error")) << r.log_text;
    EXPECT_TRUE(r.has("/data.switch.routing.1.in", "in's value different")) << r.log_text;
    EXPECT_TRUE(r.has("/data.switch.presets.3.value.0.type", "local lack of type")) << r.log_text;
    EXPECT_FALSE(r.has("/port.5.EDID", "set EDID's value error")) << r.log_text;
    // The card must still hold its old EDID, and no error record may appear: the change is passed
    // over, not tried and failed.
    EXPECT_EQ(sdi_before, okltest::simctl({"status", "3"})["card"]["edid"][0].asString());

    const std::string standin = hubtest::standin_log();
    EXPECT_NE(std::string::npos, standin.find("okl_ifcfg eth0 TCP_PORT 5001")) << standin;
    EXPECT_NE(std::string::npos, standin.find("okl_ifcfg eth0 UDP_PORT 50001")) << standin;
    EXPECT_EQ(before_ip, net_db("SELECT IP FROM eth0 WHERE cfgname='USER';"));
    EXPECT_EQ(38400, hubtest::hub_db_int("SELECT uart_rate FROM tabdevice"));
    // The name was sent as edge-c16; it is stored in capitals.
    EXPECT_EQ("EDGE-C16", hubtest::hub_db_text("SELECT name FROM tabdevice"));
    EXPECT_EQ(0, hubtest::hub_db_int("SELECT used FROM tabmacro WHERE tab_id=2"));
    EXPECT_EQ(1, hubtest::hub_db_int("SELECT COUNT(*) FROM tabconnect"));
    EXPECT_EQ(3, hubtest::hub_db_int("SELECT up_pipe_id FROM tabconnect WHERE down_pipe_id=10"));
}

TEST_F(CfgtoolSbxEdges, ForceModeWritesUserRows)
{
    Json::Value up = A;
    up["force-setting"] = 1;
    Json::Value &eth = up["data"]["communication"]["Ethernet"];
    eth[0]["ip"] = "192.168.1.50";
    eth[0]["dhcp"] = 1;
    eth[1]["ip"] = "192.168.5.60";
    const ToolRun r = run_tool(compact(up));
    EXPECT_EQ(0, r.status) << r.log_text;
    // sqlite3 puts | between columns and ends each row with a line break, so both belong to the
    // expected text.
    EXPECT_EQ("192.168.1.50|1\n", net_db("SELECT IP, DHCP FROM eth0 WHERE cfgname='USER';"));
    EXPECT_EQ("192.168.5.60\n", net_db("SELECT IP FROM eth1 WHERE cfgname='USER';"));
    EXPECT_EQ("192.168.1.39\n", net_db("SELECT IP FROM eth0 WHERE cfgname='DEFAULT';"));

    // tcp 80 and udp = tcp are refused; no port is set for that entry.
    for (int tcp : {80, 50000}) {
        Json::Value u = A;
        u["data"]["communication"]["Ethernet"][0]["tcp"] = tcp;
        // The forced import above may have logged port commands of its own, which would spoil the
        // search for TCP_PORT below.
        okltest::write_file(path("/tmp/standin.log"), "");
        const ToolRun q = run_tool(compact(u));
        EXPECT_EQ(0, q.status);
        // With 80 the tcp value itself is at fault; with 50000 it equals the document's udp value,
        // and the record names udp instead.
        EXPECT_TRUE(q.has(tcp == 80 ? "/data.communication.Ethernet.0.tcp" : "/data.communication.Ethernet.0.udp",
                          tcp == 80 ? "tcp's value error" : "udp's value error"))
            << q.log_text;
        EXPECT_EQ(std::string::npos, hubtest::standin_log().find("TCP_PORT"));
    }
}

TEST_F(CfgtoolSbxEdges, MatrixRefusalAndMetadata)
{
    Json::Value up = A;
    up["data"]["matrix"]["sn"] = "123456789012345";
    const ToolRun r = run_tool(compact(up));
    // A bad serial number of 15 digits ends the import with status 3, while the bad ports and
    // routes in WithoutForce are only recorded and still give 0.
    EXPECT_EQ(3, r.status);
    EXPECT_TRUE(r.has("/data.matrix.sn", "sn's value error")) << r.log_text;
    EXPECT_EQ(0, r.log["success"].asInt());

    okltest::write_file(path("/tmp/METADATA.JSON"), "{\"meta\":1}");
    EXPECT_EQ(0, okltest::run({"okl_cfgtool", "-R", "/tmp/METADATA.JSON"}));
    EXPECT_EQ("{\"meta\":1}", hubtest::read_file(std::string(kWeb) + "/metadata.json"));
    // The file is moved rather than copied: its content is now in the web directory and the source
    // is gone.
    EXPECT_FALSE(hubtest::exists("/tmp/METADATA.JSON"));
}

}  // namespace
