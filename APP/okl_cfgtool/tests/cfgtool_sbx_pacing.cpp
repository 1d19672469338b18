// Pacing of the card orders as the simulated card hears them (its frame times): the
// parameters of a port 200 ms apart with AudioMute last, and the EDID pass writing the odd
// ports, then after 1 s the even ports, with 500 ms for each port it leaves alone.
#include <algorithm>
#include <map>

#include "cfgtool_sbx_support.h"

using namespace cfgsbx;

namespace {

struct Frame {
    long t;
    std::vector<int> b;
};

std::vector<Frame> frames(int slot)
{
    std::vector<Frame> r;
    const Json::Value log = okltest::simctl({"frames", std::to_string(slot)});
    for (const Json::Value &f : log["frames"]) {
        Frame x {static_cast<long>(f["t_ms"].asInt64()), {}};
        std::istringstream in(f["hex"].asString());
        std::string tok;
        while (in >> tok)
            x.b.push_back(std::stoi(tok, nullptr, 16));
        if (x.b.size() >= 5)
            r.push_back(x);
    }
    return r;
}

Json::Value *port_of(Json::Value &doc, int index)
{
    for (Json::Value &p : doc["data"]["port"]["in"])
        if (p["index"].asInt() == index)
            return &p;
    return nullptr;
}

TEST(CfgtoolSbxPacing, ParametersAndEdidPass)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::HubSystem sys;
    ASSERT_TRUE(sys.start());
    const std::string a = settled_configuration(chassis_card_slots());
    ASSERT_FALSE(a.empty());
    Json::Value up = hubtest::parse_json(a);
    up["data"].removeMember("card");  // no restart needed here
    // Slot 2 holds an input card with parameters: ports 3 and 4.
    Json::Value *p3 = port_of(up, 3), *p4 = port_of(up, 4);
    ASSERT_TRUE(p3 && p4) << a;
    ASSERT_TRUE((*p3)["AudioMute"].isObject() && (*p3)["AudioVolume"].isObject()) << a;
    (*p3)["AudioMute"]["value"] = 1 - (*p3)["AudioMute"]["value"].asInt();
    (*p3)["AudioVolume"]["value"] = (*p3)["AudioVolume"]["value"].asInt() ^ 1;
    const int mute_sid = (*p3)["AudioMute"]["sid"].asInt();
    const int volume_sid = (*p3)["AudioVolume"]["sid"].asInt();
    for (Json::Value *p : {p3, p4}) {
        std::string e = (*p)["EDID"]["value"].asString();
        ASSERT_GT(e.size(), 40u);
        e[40] = e[40] == 'A' ? 'B' : 'A';
        (*p)["EDID"]["value"] = e;
    }
    const long since = frames(2).empty() ? 0 : frames(2).back().t;
    const ToolRun r = run_tool(compact(up));
    ASSERT_EQ(0, r.status) << r.log_text;

    std::vector<Frame> sets;
    std::map<int, long> edid_first;
    for (const Frame &f : frames(2)) {
        if (f.t <= since)
            continue;
        if (f.b[2] == 0x80 && f.b[4] == 0x01 && f.b.size() >= 7 && f.b[5] == 0)
            sets.push_back(f);
        if (f.b[2] == 0x11 && !edid_first.count(f.b[4]))
            edid_first[f.b[4]] = f.t;
    }
    // The tool's sets (AudioMute, AudioVolume in name order, AudioMute again), with the
    // library's own mute before the volume among them.
    std::string seen;
    for (const Frame &f : frames(2))
        if (f.t > since) {
            seen += std::to_string(f.t) + ":";
            for (size_t i = 0; i < f.b.size() && i < 8; ++i)
                seen += " " + std::to_string(f.b[i]);
            seen += "\n";
        }
    const std::vector<Frame> all = frames(2);
    ASSERT_GE(sets.size(), 3u) << "since " << since << " frames " << all.size() << " last "
                               << (all.empty() ? -1 : all.back().t) << "\n"
                               << seen.substr(0, 3000);
    EXPECT_EQ(mute_sid, sets.back().b[6]);
    EXPECT_EQ(mute_sid, sets.front().b[6]);
    const auto volume = std::find_if(sets.begin(), sets.end(), [&](const Frame &f) { return f.b[6] == volume_sid; });
    ASSERT_NE(sets.end(), volume);
    EXPECT_GE(volume->t - sets.front().t, 200);
    EXPECT_GE(sets.back().t - volume->t, 200);
    // EDID pass: port 3 in the odd pass; then odd ports 5..33 idle (15 x 500 ms), 1 s,
    // port 2 idle (500 ms), port 4.
    ASSERT_TRUE(edid_first.count(0) && edid_first.count(1));
    const long gap = edid_first[1] - edid_first[0];
    EXPECT_GE(gap, 9000);
    EXPECT_LT(gap, 20000);
    EXPECT_GT(edid_first[0], sets.back().t);
}

}  // namespace
