// Round trip on the simulated chassis: keep configuration.json, change the device, import
// the kept document as LOAD does; after the simulated restart the device is as before.
#include <algorithm>

#include "cfgtool_sbx_support.h"
#include "okl_xbar_app_device_info.h"

using namespace cfgsbx;

namespace {

// A port parameter member of a port object (not EDID, AudioMute or ignored ones).
bool pick_param(const Json::Value &port, std::string &name, int &sid, int &value)
{
    // The first member that fits wins. When none does, name, sid and value are left as they were,
    // so the caller must go by the return value.
    for (const std::string &m : port.getMemberNames()) {
        if (m == "EDID" || m == "AudioMute" || m == "Temperature" || m == "Voltage")
            continue;
        const Json::Value &v = port[m];
        // The order matters: indexing by name is valid only on an object or null. A missing sid or
        // value reads as null and fails isInt().
        if (v.isObject() && v["sid"].isInt() && v["value"].isInt()) {
            name = m;
            sid = v["sid"].asInt();
            value = v["value"].asInt();
            return true;
        }
    }
    return false;
}

const Json::Value *find_port(const Json::Value &doc, int index)
{
    // The pointer returned leads into doc, so doc must outlive it and must not be a temporary.
    for (const char *list : {"in", "out"})
        for (const Json::Value &p : doc["data"]["port"][list])
            if (p["index"].asInt() == index)
                return &p;
    return nullptr;
}

Json::Value without_measurements(Json::Value p)
{
    // p is a copy, so the caller's document keeps its measurements.
    p.removeMember("Temperature");
    p.removeMember("Voltage");
    return p;
}

TEST(CfgtoolSbx, RoundTrip)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::HubSystem sys;
    ASSERT_TRUE(sys.start());
    // The same slot list is used before and after the restart, so both documents are taken with
    // the same cards present.
    const std::vector<int> want = chassis_card_slots();
    const std::string a_text = settled_configuration(want);
    ASSERT_FALSE(a_text.empty()) << hubtest::configuration_text();
    const Json::Value A = hubtest::parse_json(a_text);

    // Change the device: a route, a stored preset, the name, a card parameter, an input EDID.
    hubtest::Session s;
    ASSERT_NE(nullptr, s.get());
    int in = -1, out = -1;
    // Takes the first input that has a type and an EDID, as both its route and its EDID are
    // changed below.
    for (const Json::Value &p : A["data"]["port"]["in"])
        if (p["typeid"].asInt() > 0 && p.isMember("EDID") && in < 0)
            in = p["index"].asInt();
    for (const Json::Value &p : A["data"]["port"]["out"])
        if (p["typeid"].asInt() > 0 && out < 0)
            out = p["index"].asInt();
    ASSERT_GT(in, 0);
    ASSERT_GT(out, 0);
    ASSERT_GE(s.switch_video(static_cast<u32>(in), static_cast<u32>(out)), 0);
    ASSERT_EQ(0, okl_xbar_app_set_cursw2preset(s.get(), 5));
    hubtest::raise_sys_param(21, 5);
    // Here a non-zero result means success, unlike the calls around it, which return 0. The 9 is
    // the length of the name.
    ASSERT_NE(0, okl_xbar_app_set_name(nullptr, "ROUNDTRIP", 9));
    hubtest::raise_sys_param(18, 0);
    std::string pname;
    int psid = 0, pval = 0, pport = -1;
    // Testing pport first stops the search at the first hit; a further pick_param() call would
    // overwrite pname, psid and pval, which must belong to that port.
    for (const char *list : {"in", "out"})
        for (const Json::Value &p : A["data"]["port"][list])
            if (pport < 0 && p["typeid"].asInt() > 0 && pick_param(p, pname, psid, pval))
                pport = p["index"].asInt();
    ASSERT_GT(pport, 0);
    int changed = -1;
    // The present value may sit at an end of its range, so several neighbours are tried: for 10
    // these are 11, 9 and 12. The first one the device accepts is kept.
    for (int delta : {1, -1, 2})
        if (okl_xbar_set_port_parameter_value(s.get(), static_cast<u32>(pport), static_cast<EM_MATRIX_PARA_LIST>(psid),
                                              static_cast<u32>(pval + delta)) == 0) {
            changed = pval + delta;
            break;
        }
    ASSERT_NE(-1, changed) << pname;
    std::vector<u8> edid(256);
    const std::string ehex = (*find_port(A, in))["EDID"]["value"].asString();
    // Two digits make one byte: i = 1 reads digits 2 and 3. A text that is too short ends the loop
    // early and leaves the remaining bytes zero.
    for (size_t i = 0; i < 256 && 2 * i + 1 < ehex.size(); ++i)
        edid[i] = static_cast<u8>(std::stoi(ehex.substr(2 * i, 2), nullptr, 16));
    // XOR with a non-zero value changes the byte whatever it was, so the new EDID is sure to
    // differ from the kept one.
    edid[100] ^= 0x5A;
    ASSERT_EQ(0, okl_xbar_set_port_edid(s.get(), static_cast<u32>(in), em_matrix_edid_in, edid.data(), 256));

    // The import must meet a device that really differs from the kept document. Name, route and
    // parameter are waited for here; the preset and the EDID are not part of the condition.
    ASSERT_TRUE(okltest::eventually(
        [&] {
            const Json::Value c = hubtest::configuration();
            const Json::Value *p = find_port(c, pport);
            return c["data"]["matrix"]["name"].asString() == "ROUNDTRIP" && hubtest::cfg_route(c, "v", out) == in &&
                   p && (*p)[pname]["value"].asInt() == changed;
        },
        30s))
        << hubtest::configuration_text();

    // The import, as the LOAD starter runs it.
    okltest::Log log;
    // The kept text goes in unchanged, data.card included, which is why this import leads to a
    // restart.
    const ToolRun r = run_tool(a_text);
    EXPECT_EQ(0, r.status) << r.log_text;
    ASSERT_TRUE(r.log.isObject()) << r.log_text;
    const int success = r.log["success"].asInt();
    // Both values count as done; 0 is what a refused import reports.
    EXPECT_TRUE(success == 1 || success == 2) << r.log_text;
    const std::string standin = hubtest::standin_log();
    const size_t stop = standin.find("kill_matrix_app.sh");
    const size_t reboot = standin.find("reboot '-f' '-h'");
    EXPECT_NE(std::string::npos, stop) << standin;
    EXPECT_NE(std::string::npos, reboot) << standin;
    // Positions in the log stand for the order in time: the application has to be stopped before
    // the reboot command is given.
    EXPECT_LT(stop, reboot);
    EXPECT_TRUE(hubtest::exists("/etc/okl/reboot.request"));
    // The clients heard of the import before the application went down.
    bool notice = false;
    for (const std::string &f : hubtest::fifo_names())
        notice = notice || hubtest::any_fake_line_contains(f, "EXT-CFGFILE,2");
    EXPECT_TRUE(notice);

    // Only after this restart can the device be compared, and the document is then fetched anew
    // rather than reused.
    ASSERT_TRUE(sys.reboot_and_start());
    const std::string b_text = settled_configuration(want);
    ASSERT_FALSE(b_text.empty()) << hubtest::configuration_text();
    const Json::Value B = hubtest::parse_json(b_text);

    EXPECT_EQ(A["data"]["matrix"]["name"], B["data"]["matrix"]["name"]);
    EXPECT_EQ(A["data"]["matrix"]["sn"], B["data"]["matrix"]["sn"]);
    EXPECT_EQ(A["data"]["switch"]["presets"], B["data"]["switch"]["presets"]);
    EXPECT_EQ(A["data"]["switch"]["routing"], B["data"]["switch"]["routing"]);
    EXPECT_EQ(A["data"]["card"], B["data"]["card"]);
    for (const char *list : {"in", "out"})
        for (const Json::Value &p : A["data"]["port"][list]) {
            const Json::Value *q = find_port(B, p["index"].asInt());
            ASSERT_NE(nullptr, q);
            // Temperature and voltage are measured and may change between the two readings, so
            // they are left out on both sides.
            EXPECT_EQ(without_measurements(p), without_measurements(*q)) << p["index"].asInt();
        }
    // The cards and the switch chips themselves.
    const Json::Value slot = okltest::simctl({"status", std::to_string((pport + 1) / 2)});
    const Json::Value &pv = slot["card"]["parameters"][std::to_string(psid)];
    // The document could be right while the card is not, so the card is asked directly. Port 7
    // gives slot 4 and position 0, port 8 slot 4 and position 1.
    EXPECT_EQ(pval, pv[(pport + 1) % 2].asInt()) << slot;
    const Json::Value eslot = okltest::simctl({"status", std::to_string((in + 1) / 2)});
    std::string card_edid = eslot["card"]["edid"][(in + 1) % 2].asString();
    // The simulator's text may contain spaces, which the configuration's EDID text does not have.
    card_edid.erase(std::remove(card_edid.begin(), card_edid.end(), ' '), card_edid.end());
    EXPECT_EQ(ehex, card_edid);
    // Compares each video route with the input the switch chip has really set; rows of other types
    // are skipped.
    for (const Json::Value &r2 : A["data"]["switch"]["routing"])
        if (r2["type"].asString() == "v")
            EXPECT_EQ(r2["in"].asInt(), hubtest::xpt_input(r2["out"].asInt())) << r2;
}

}  // namespace
