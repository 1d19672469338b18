// Start-up of okl_hub on a chassis: the six servers, the files it writes, the welcome
// text, the segments and configuration.json, the device state, the single instance.
#ifndef HUB_STARTUP_CHECKS_H
#define HUB_STARTUP_CHECKS_H

#include "hub_sbx_support.h"

namespace hubtest {

// Starts a hub of its own, asks the chassis which ports are inputs and outputs, and compares what
// the start-up left behind with that. check_startup drives the other functions: server arguments
// and welcome requests, default files, welcome text, then the JSON documents. Expected texts are
// built from the port sets, so the checks fit chassis of different sizes. A fatal failure inside
// one of these functions ends only that function, and check_startup goes on to the next.
inline void check_servers_started()
{
    const auto &f = fifo_names();
    const std::string r = root();
    // The arguments are compared whole, so blanks count: the first serial server has two after the
    // speed, the second has one. Without an extra port set, the last two servers get "-p 0 ".
    EXPECT_EQ("-s 115200  -m libokl_cmdset.so " + r + "/dev/ttyPSC2", fake_last_args(r, f[0]));
    EXPECT_EQ("-s 115200 -m libokl_cmdset.so " + r + "/dev/ttyPSC6", fake_last_args(r, f[1]));
    EXPECT_EQ("-p 50000", fake_last_args(r, f[2]));
    EXPECT_EQ("-p 5000", fake_last_args(r, f[3]));
    EXPECT_EQ("-p 0 ", fake_last_args(r, f[4]));
    EXPECT_EQ("-p 0 ", fake_last_args(r, f[5]));
    // Every server got the welcome request, with sender 0 on the network servers.
    for (size_t i = 0; i < f.size(); ++i) {
        const std::string want = i < 2 ? "#EXT-WELCOME?" : prefix(0) + "#EXT-WELCOME?";
        EXPECT_TRUE(wait_fake_line(f[i], want, 5s)) << f[i];
    }
}

inline void check_default_files()
{
    const std::string cfg = read_file("/nandflash/config/okl_hub.cfg");
    // Position 0 means that the file begins with this text, and the double line end after entry
    // 034 closes the list.
    EXPECT_EQ(0u, cfg.find("[MATRIX_APP_SYSTEM]\nOUTPORT001=0\n"));
    EXPECT_NE(std::string::npos, cfg.find("OUTPORT034=0\n\n"));
    const std::string groups = read_file("/nandflash/config/matrix_app_switchgroup.cfg");
    EXPECT_EQ(0u, groups.find("[MATRIX_APP_SWITCH_GROUP]\nG001=0\n"));
    EXPECT_NE(std::string::npos, groups.find("G034=0\n\n"));
}

inline void check_welcome(const ChassisPorts &c)
{
    std::istringstream in(read_file("/tmp/welbroadcast.txt"));
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        // getline removes only the line feed, so each line must still end in a carriage return;
        // even a blank line of the text arrives here as "\r". The stored copy is without it.
        ASSERT_FALSE(l.empty());
        ASSERT_EQ('\r', l.back()) << l;
        lines.push_back(l.substr(0, l.size() - 1));
    }
    // Four lines stand before the ports and four after them, so nine means at least one port line.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ("", lines[0]);
    EXPECT_EQ("Okl QJ-" + std::to_string(c.ports) + " Version 01.00.0006", lines[1]);
    std::string vid = "VID ", aud = "AUD ";
    for (int o : c.outputs) {
        // A size above 4 means that something already follows the four-character "VID " or "AUD ",
        // so a comma is due. Outputs 17 and 18 give "VID 0>17,0>18".
        vid += (vid.size() > 4 ? "," : "") + std::string("0>") + std::to_string(o);
        aud += (aud.size() > 4 ? "," : "") + std::string("0>") + std::to_string(o);
    }
    EXPECT_EQ(vid, lines[2]);
    EXPECT_EQ(aud, lines[3]);
    // This index walks through the port lines, as their number depends on the chassis; a port that
    // is neither input nor output has none.
    size_t at = 4;
    for (int p = 1; p <= c.ports; ++p) {
        if (c.inputs.count(p)) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(0u, lines[at++].find("~01@SIGNAL " + std::to_string(p) + ",")) << p;
        } else if (c.outputs.count(p)) {
            ASSERT_LT(at, lines.size());
            const std::string first = lines[at++];
            EXPECT_EQ(0u, first.find("~01@DISPLAY " + std::to_string(p) + ",")) << p;
            // A display line ending in ",1" must be followed by a second one for the same port
            // ending in ",2"; with another ending the output has a single line.
            if (first == "~01@DISPLAY " + std::to_string(p) + ",1") {
                ASSERT_LT(at, lines.size());
                EXPECT_EQ("~01@DISPLAY " + std::to_string(p) + ",2", lines[at++]);
            }
        }
    }
    // Exactly four lines may remain, which catches both a missing port line and a surplus one.
    ASSERT_EQ(at + 4, lines.size());
    EXPECT_EQ("~01@NET-DHCP 0", lines[at]);
    EXPECT_EQ("~01@NET-CONFIG 0,192.168.1.39,255.255.255.0,192.168.1.1", lines[at + 1]);
    EXPECT_EQ("~Protocol Start.", lines[at + 2]);
    EXPECT_EQ("~01@EXT-CFGFILE 1", lines[at + 3]);
}

inline void check_documents(const ChassisPorts &c)
{
    for (const std::string name : {"matrix_cfg.segment", "route_cfg.segment", "macro_1_cfg.segment",
                                   "macro_60_cfg.segment", "card_1_cfg.segment", "port_1_cfg.segment"}) {
        std::string errs;
        EXPECT_FALSE(parse_json(segment(name), &errs).isNull()) << name << ": " << errs;
    }
    const std::string text = configuration_text();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    // Checked on the raw text, because the parsed document no longer shows the order in which the
    // members were written.
    EXPECT_EQ(0u, text.find("{\"filename\":\"matrix configuration\",\"fileversion\":\"1.0.1\",\"manufacturer\":"));
    std::string errs;
    const Json::Value doc = configuration(&errs);
    ASSERT_FALSE(doc.isNull()) << errs;
    const Json::Value &presets = doc["data"]["switch"]["presets"];
    ASSERT_EQ(60u, presets.size());
    for (Json::ArrayIndex i = 0; i < 60; ++i)
        EXPECT_EQ(static_cast<int>(i) + 1, presets[i]["id"].asInt());
    const Json::Value &cards = doc["data"]["card"];
    // Two ports belong to one card, so 34 ports make 17 cards, listed by slot from 1 without gaps.
    ASSERT_EQ(static_cast<unsigned>(c.ports / 2), cards.size());
    for (Json::ArrayIndex i = 0; i < cards.size(); ++i)
        EXPECT_EQ(static_cast<int>(i) + 1, cards[i]["slot"].asInt());
    // A multiset keeps duplicates. With the total equal to the port count and each number seen
    // once, a port listed on both sides or left out is noticed.
    std::multiset<int> seen;
    for (const char *side : {"in", "out"})
        for (const Json::Value &p : doc["data"]["port"][side])
            seen.insert(p["index"].asInt());
    ASSERT_EQ(static_cast<size_t>(c.ports), seen.size());
    for (int p = 1; p <= c.ports; ++p)
        EXPECT_EQ(1u, seen.count(p)) << p;
    // An entry on the output side that is no output of the chassis is accepted only while its
    // direction is empty.
    for (const Json::Value &p : doc["data"]["port"]["out"])
        EXPECT_TRUE(c.outputs.count(p["index"].asInt()) || p["dir"].asString().empty()) << p["index"].asInt();
    std::set<int> routed;
    for (const Json::Value &r : doc["data"]["switch"]["routing"])
        if (r["type"].asString() == "v")
            routed.insert(r["out"].asInt());
    // Equal sets mean that each output has a video route and that no other port is named as a
    // target; repeated entries would not show here.
    EXPECT_EQ(c.outputs, routed);
}

inline void check_startup()
{
    HubSystem sys;
    ASSERT_TRUE(sys.start()) << "okl_hub did not finish its start-up";
    Session s;
    ASSERT_NE(nullptr, s.get());
    const ChassisPorts c = chassis_ports(s.get());
    ASSERT_FALSE(c.inputs.empty());
    ASSERT_FALSE(c.outputs.empty());
    EXPECT_EQ(em_matrix_dev_normal, okl_xbar_get_devstat(s.get()));
    check_servers_started();
    check_default_files();
    check_welcome(c);
    check_documents(c);
    EXPECT_NE(std::string::npos, standin_log().find("okl_version okl_hub 1.0.15"));
    EXPECT_NE(std::string::npos, standin_log().find("webserver_deamon.sh"));
}

}  // namespace hubtest

#endif
