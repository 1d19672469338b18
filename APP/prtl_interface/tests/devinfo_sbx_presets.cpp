// Presets end to end on a 16-port chassis: inputs in slots 1-4 (ports 1-8), outputs in
// slots 5-8 (ports 9-16), directions set through the interface. Stored texts are checked
// in okl_hub.db, recalls on the crosspoint (okl_simctl xpt) and in the log.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "devinfo_sbx.h"

namespace {

using devinfotest::Conn;

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string kInputs = repeat("FE", 8);

class Presets : public devinfotest::Chassis {
protected:
    void SetUp() override
    {
        Chassis::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!dirs_set_) {
            set_dirs(1, 8, 0);
            set_dirs(9, 16, 1);
            dirs_set_ = true;
        }
        ASSERT_EQ("1", ask("dir va 9"));
        ASSERT_EQ("0", ask("dir aa 1"));
    }
    static std::string column(const char *col, int preset)
    {
        return Conn(hub_db()).text(std::string("SELECT ") + col + " FROM tabmacro WHERE tab_id=" +
                                   std::to_string(preset));
    }
    static void put(int preset, const std::string &vid, const std::string &aud, int used = 1)
    {
        Conn(hub_db()).exec("UPDATE tabmacro SET used=" + std::to_string(used) + ", vid='" + vid + "', aud='" + aud +
                            "' WHERE tab_id=" + std::to_string(preset));
    }
    static int xpt_input(const Json::Value &routes, int port) { return routes[port - 1]["input"].asInt(); }
    static int xpt_audio(int port) { return okltest::simctl({"xpt"})["audio"][port - 1]["input"].asInt(); }
    // "VID in>out" lines of the recall, in the order they were logged.
    static std::vector<std::pair<int, int>> queued(const okltest::Log &log, const char *word)
    {
        std::vector<std::pair<int, int>> out;
        const std::string key = std::string("]") + word + " ";
        for (const std::string &l : log.lines()) {
            const size_t at = l.find(key);
            int in = 0, o = 0;
            if (at != std::string::npos && std::sscanf(l.c_str() + at + key.size(), "%d>%d;", &in, &o) == 2)
                out.emplace_back(in, o);
        }
        return out;
    }

    static inline bool dirs_set_ = false;
};

TEST_F(Presets, StoreWritesTheCurrentRouting)
{
    ASSERT_EQ("0 1", ask("route v 3 9"));
    ASSERT_EQ("0 1", ask("route a 5 12"));
    for (int out = 10; out <= 16; ++out)
        ASSERT_GT(0, std::stoi(ask("routed v " + std::to_string(out)))) << "output " << out << " has no route";
    ASSERT_EQ("0", ask("routed a 10"));

    EXPECT_EQ("0", ask("store 1"));
    // Outputs without a readable route store FF ("no value"), never FE.
    EXPECT_EQ(kInputs + "03" + repeat("FF", 7), column("vid", 1));
    EXPECT_EQ(kInputs + "000000" + "05" + repeat("00", 4), column("aud", 1));
    EXPECT_EQ("0", column("used", 1)) << "the caller marks the preset used";
    EXPECT_EQ(0, okl_xbar_app_set_preset_used(1, 1));
    u8 buf[16];
    ASSERT_EQ(16, okl_xbar_app_get_preset_state(1, 'v', buf, 16));
    EXPECT_EQ(3, buf[8]);
    EXPECT_EQ(0xFF, buf[9]);
}

TEST_F(Presets, StoreThatCannotWriteFailsAndKeepsThePresetAsItWas)
{
    ASSERT_EQ(0u, ask("route v 3 9").rfind("0 ", 0));
    put(2, "AA", "BB", 1);
    put(3, "", "", 0);
    // Writes of a layer state fail; the used flag can still be written.
    Conn(hub_db()).exec("CREATE TRIGGER no_state BEFORE UPDATE OF vid, aud ON tabmacro "
                        "BEGIN SELECT RAISE(ABORT, 'held'); END;");
    struct Case {
        int preset;
        const char *used_after;
    };
    for (const Case &c : {Case{2, "1"}, Case{3, "0"}}) {
        const std::string p = std::to_string(c.preset);
        EXPECT_EQ("-1", ask("store " + p)) << "preset " << p;
        EXPECT_EQ("-2", ask("storeused " + p)) << "preset " << p;
        EXPECT_EQ(c.used_after, column("used", c.preset)) << "preset " << p << ": the used flag as it was";
    }
    EXPECT_EQ("AA", column("vid", 2));
    EXPECT_EQ("BB", column("aud", 2)) << "neither layer written";
    Conn(hub_db()).exec("DROP TRIGGER no_state");
    EXPECT_EQ("0", ask("storeused 3"));
    EXPECT_EQ("1", column("used", 3));
    EXPECT_EQ(kInputs + "03", column("vid", 3).substr(0, 18));
}

TEST_F(Presets, RecallQueuesOddPortsFirstAndZeroDisconnects)
{
    ASSERT_EQ("0 1", ask("route v 8 13"));
    ASSERT_EQ("0 1", ask("route a 6 14"));
    // Outputs 9..16 from inputs 1, 2, 3, 4, none, 5, 6, 7; no audio layer.
    put(2, kInputs + "0102030400050607", "");
    okltest::Log log;
    ASSERT_EQ("0", ask("recall 2"));
    const std::vector<std::pair<int, int>> want = {{1, 9},  {3, 11}, {0, 13}, {6, 15},
                                                   {2, 10}, {4, 12}, {5, 14}, {7, 16}};
    EXPECT_EQ(want, queued(log, "VID"));
    EXPECT_TRUE(queued(log, "AUD").empty()) << "an empty audio layer switches nothing";
    const Json::Value routes = xpt_routes();
    for (const auto &r : want)
        EXPECT_EQ(r.first, xpt_input(routes, r.second)) << "output " << r.second;
    EXPECT_EQ("0", ask("routed v 13"));
    EXPECT_EQ(6, xpt_audio(14)) << "audio stays as it was";
}

TEST_F(Presets, RecallAfterADirectionChangeSwitchesNothing)
{
    ASSERT_EQ("0 1", ask("route v 3 9"));
    ASSERT_EQ("0", ask("store 5"));
    ASSERT_EQ(0, okl_xbar_app_set_preset_used(5, 1));
    ASSERT_EQ("0 1", ask("route v 1 9"));
    ASSERT_EQ("0", ask("dir sv 9 0"));
    const Json::Value before = xpt_routes();
    okltest::Log log;
    EXPECT_EQ("34", ask("recall 5"));
    EXPECT_EQ(before, xpt_routes());
    EXPECT_TRUE(queued(log, "VID").empty());
    EXPECT_TRUE(log.contains("type=1 portdir=-1 outid=9,inid=3"));
    ASSERT_EQ("1", ask("dir sv 9 1"));
    EXPECT_EQ("0", ask("recall 5")) << "fits again";
    EXPECT_EQ(3, xpt_input(xpt_routes(), 9));
}

TEST_F(Presets, UnusedPresetReadsMinusTwoAndRecallsNothing)
{
    put(7, kInputs + "01", kInputs, 0);
    u8 buf[16];
    EXPECT_EQ(-2, okl_xbar_app_get_preset_state(7, 'v', buf, 16));
    const Json::Value before = xpt_routes();
    EXPECT_EQ("34", ask("recall 7"));
    EXPECT_EQ(before, xpt_routes());
    Conn(hub_db()).exec("DELETE FROM tabmacro WHERE tab_id=8");
    EXPECT_EQ("34", ask("recall 8")) << "no row";
    Conn(hub_db()).exec("INSERT INTO tabmacro VALUES(8, 0, '', '')");
    for (int p : {0, 61, -1})
        EXPECT_EQ("34", ask("recall " + std::to_string(p)));
    EXPECT_EQ("-1", ask("store 61"));
}

// The outputs are checked, not the inputs they name: a pair whose input is no active input
// now is refused alone and the other outputs are recalled. A preset stored while an input
// card was out (its ports FF) is recalled once the card is back.
TEST_F(Presets, RecallRefusesOnlyThePairsWhoseInputIsNoInputNow)
{
    struct Case {
        const char *what;
        std::string vid;
        int out9;  // input on output 9 after the recall
    };
    const Case cases[] = {
        {"input 3 stored while its card was out", "FEFEFFFF" + repeat("FE", 4) + "03FF07", 3},
        {"no stored direction for any input", repeat("FF", 8) + "04FF06", 4},
        {"from port 10, an output", kInputs + "0AFF05", 2},
        {"from itself", kInputs + "09FF04", 2},
    };
    for (const Case &c : cases) {
        ask("route v 2 9");
        ask("route v 1 11");
        ASSERT_EQ(2, xpt_input(xpt_routes(), 9));
        put(11, c.vid, "");
        okltest::Log log;
        EXPECT_EQ("0", ask("recall 11")) << c.what;
        const Json::Value routes = xpt_routes();
        EXPECT_EQ(c.out9, xpt_input(routes, 9)) << c.what;
        // The other stored output is recalled in every case.
        EXPECT_EQ(std::stoi(c.vid.substr(20, 2), nullptr, 16), xpt_input(routes, 11)) << c.what;
    }
    ask("route v 0 9");
    ask("route v 0 11");
}

// Stored texts that do not fit the chassis or its directions are refused whole.
TEST_F(Presets, GarbledOrForeignTextsAreRefusedWithNothingSwitched)
{
    ASSERT_EQ("0 1", ask("route v 2 9"));
    const std::string refused[] = {
        kInputs + "F0",        // an undecodable pair
        kInputs + "G1",        // read as F1
        kInputs + "11",        // input 17 on a 16-port chassis
        "03" + repeat("FE", 7),  // an input port with an input number
        kInputs + "FE",        // the input mark on an output
    };
    for (const std::string &text : refused) {
        put(10, text, "");
        const Json::Value before = xpt_routes();
        okltest::Log log;
        EXPECT_EQ("34", ask("recall 10")) << text;
        EXPECT_EQ(before, xpt_routes()) << text;
        EXPECT_TRUE(queued(log, "VID").empty()) << text;
    }
    // The audio layer is checked before anything is queued as well.
    put(10, kInputs + "01", kInputs + "1F");
    EXPECT_EQ("34", ask("recall 10"));
    EXPECT_EQ(2, xpt_input(xpt_routes(), 9));

    // Odd and longer texts: the ports they hold.
    put(10, kInputs + "04" + "0", "");
    EXPECT_EQ("0", ask("recall 10"));
    EXPECT_EQ(4, xpt_input(xpt_routes(), 9));
    put(10, kInputs + repeat("05", 9), "");
    EXPECT_EQ("0", ask("recall 10"));
    EXPECT_EQ(5, xpt_input(xpt_routes(), 16));
}

TEST_F(Presets, SixtyPresetsAndTheUsedList)
{
    Conn c(hub_db());
    c.exec("UPDATE tabmacro SET used=0");
    EXPECT_EQ(60, okl_xbar_app_get_preset_max());
    for (int p : {3, 60, 17})
        ASSERT_EQ(0, okl_xbar_app_set_preset_used(p, 1));
    s8 list[68];
    ASSERT_EQ(3, okl_xbar_app_get_preset_used(list, 68));
    EXPECT_EQ((std::vector<s8>{3, 17, 60}), std::vector<s8>(list, list + 3));
}

}  // namespace
