// Routes and lane power decoded from what the switch-chip drivers write.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "xpt_bus_sequence.h"

using namespace xpttest;
using oklsim::XptModel;

namespace {

// Per port (row 0: parking pseudo-port): input lane codes | output lane registers.
const char *const kLarge12[] = {
    "9B 9B 9B 9B | 49 49 49 49",
    "1E 25 24 1C | 7A 89 82 7B",
    "1F 27 26 74 | 8A 92 98 93",
    "14 17 16 0E | 70 72 78 6A",
    "15 6C 1D 64 | 83 8B 91 81",
    "06 0D 0C 04 | 60 63 68 59",
    "07 5C 0F 05 | 71 73 79 6B",
    "6E 76 7C 75 | 3A 41 40 38",
    "00 09 03 01 | 3B 90 43 88",
    "5E 6D 66 5D | 30 33 32 2A",
    "0A 08 02 0B | 31 80 39 2B",
    "57 54 56 55 | 20 22 28 1A",
    "18 12 10 19 | 21 23 29 1B",
    "11 60 59 62 | 10 12 18 0B",
    "22 20 1A 28 | 11 13 19 62",
    "1B 6A 13 21 | 02 08 0A 03",
    "30 2B 2A 32 | 52 5A 09 50",
    "31 29 23 7A | 06 05 04 0C",
    "3A 39 38 40 | 0D 54 07 5E",
    "3B 82 33 8A | 14 0F 0E 16",
    "48 43 42 4A | 17 66 15 6E",
    "49 92 41 4B | 1E 1D 1C 24",
    "68 53 51 63 | 27 25 1F 2D",
    "9F 9D 8F 95 | 2E 2C 26 34",
    "72 71 70 78 | 37 35 2F 3D",
    "8E 96 9C 97 | 3E 3C 36 45",
    "88 7B 80 83 | 47 8C 3F 96",
    "7E 8D 86 7F | 4C 46 44 4D",
    "98 93 90 9A | 4E 9E 9C 4F",
    "4C 4F 4E 46 | 64 5C 56 5D",
    "47 9E 4D 94 | 5F 57 55 65",
    "3E 45 44 3C | 74 67 6C 75",
    "3D 8C 3F 84 | 86 6F 6D 8D",
    "34 37 36 2E | 7E 7C 76 84",
    "2D 2F 35 2C | 94 97 8E 9F",
};

// Rows are indexed by port number, with parking at 0, so 34 ports need 35 rows. Row 1 gives input
// 1 lane 0 the code 0x37 and output 1 lane 0 the register 0x69.
const char *const kLarge6[] = {
    "90 90 90 90 | 90 90 90 90",
    "37 3F 47 2F | 69 6A 79 5B",
    "45 4D 4F 3D | 89 9A 99 88",
    "17 1F 27 2D | 49 4B 59 3B",
    "25 2E 35 1E | 68 78 7A 5A",
    "07 1D 0F 0D | 29 2A 39 1A",
    "05 0E 15 06 | 48 4A 58 3A",
    "46 4E 56 3E | 81 72 83 73",
    "03 19 09 01 | 70 8B 80 7B",
    "26 2C 36 1C | 61 63 71 53",
    "13 11 0B 21 | 52 6B 62 60",
    "14 04 16 0C | 41 43 51 33",
    "2B 23 1B 33 | 40 42 50 32",
    "29 1A 18 22 | 21 23 31 13",
    "4B 43 3B 53 | 20 2B 30 1B",
    "41 32 31 39 | 03 22 11 12",
    "6B 63 5B 73 | 00 0B 10 09",
    "59 51 49 61 | 07 04 05 14",
    "8B 83 7B 71 | 16 0D 06 1D",
    "79 72 69 82 | 17 24 15 25",
    "9B 81 93 91 | 34 2D 26 3D",
    "99 92 89 9A | 37 35 27 45",
    "2A 10 08 30 | 46 36 44 54",
    "94 8C 74 7C | 57 55 47 65",
    "4A 42 3A 52 | 66 64 56 7D",
    "86 9C 96 84 | 77 75 67 85",
    "6A 62 5A 70 | 86 8D 76 9D",
    "66 6C 76 5E | 95 74 87 84",
    "8A 80 7A 98 | 97 9F 96 94",
    "97 9D 9F 8D | 1F 0C 0F 1E",
    "85 9E 95 8E | 2C 1C 0E 2E",
    "87 7D 8F 7F | 3F 3C 2F 4D",
    "6D 7E 75 6E | 6F 4C 3E 7C",
    "67 6F 77 5F | 5F 5D 4F 6D",
    "55 65 5D 57 | 8F 8C 7F 9E",
};

// Lanes 2 and 3 repeat the numbers of lanes 0 and 1, since they sit on the second chip, which has
// its own registers. In row 1 the code 0x14 therefore means lane 0 on chip 0 and lane 2 on chip 1.
const char *const kSmall12[] = {
    "1B 1B 1B 1B | 19 19 19 19",
    "14 27 14 27 | 28 12 28 12",
    "0F 0D 0F 0D | 10 13 10 13",
    "06 1F 06 1F | 23 0B 23 0B",
    "07 05 07 05 | 09 1B 09 1B",
    "18 00 18 00 | 11 20 11 20",
    "02 03 02 03 | 0A 08 0A 08",
    "23 09 23 09 | 03 18 03 18",
    "0B 11 0B 11 | 02 00 02 00",
    "24 0E 24 0E | 17 2C 17 2C",
    "0C 1C 0C 1C | 16 14 16 14",
    "2F 17 2F 17 | 05 24 05 24",
    "15 16 15 16 | 0E 0C 0E 0C",
    "2B 28 2B 28 | 27 0F 27 0F",
    "10 12 10 12 | 0D 2F 0D 2F",
    "01 20 01 20 | 1C 06 1C 06",
    "08 0A 08 0A | 04 07 04 07",
};

// Uses the same pages as the other 16-port table but different codes and registers, so the board
// class has to pick the right one.
const char *const kSmall6[] = {
    "02 02 02 02 | 23 23 23 23",
    "24 1F 24 1F | 2B 2A 2B 2A",
    "1D 1C 1D 1C | 29 22 29 22",
    "14 0D 14 0D | 12 10 12 10",
    "0C 04 0C 04 | 02 00 02 00",
    "00 08 00 08 | 28 1B 28 1B",
    "09 0B 09 0B | 1A 19 1A 19",
    "0A 12 0A 12 | 18 0B 18 0B",
    "1A 22 1A 22 | 0A 09 0A 09",
    "1E 16 1E 16 | 2C 2D 2C 2D",
    "0E 0F 0E 0F | 2E 2F 2E 2F",
    "2F 2D 2F 2D | 1C 1D 1C 1D",
    "2C 26 2C 26 | 1E 1F 1E 1F",
    "28 20 28 20 | 06 14 06 14",
    "29 2B 29 2B | 16 24 16 24",
    "10 18 10 18 | 0D 0E 0D 0E",
    "19 1B 19 1B | 0F 04 0F 04",
};

using Row = std::array<uint8_t, 8>;

// Plays the driver's part in these tests: it turns ports and lanes into register writes using the
// tables above, and the tests compare what the model decodes with the ports that went in.
struct Layout {
    const char *name;
    int ports;
    int board_class;
    const char *const *rows;
    int nrows;  // rows beyond these repeat row 0
    // Each lane has a route register on switch_page, an input power register on inset_page and an
    // output power register on outset_page. The close values switch a lane off and the open values
    // switch it on.
    uint8_t switch_page, inset_page, close_in, open_in, outset_page, close_out, open_out;

    // Parses one table row: elements 0 to 3 are the input codes and 4 to 7 the output registers. A
    // port past the table gets the parking row, so port 20 with 17 rows reads row 0. Negative
    // ports are not caught.
    Row row(int p) const {
        Row r{};
        std::istringstream in(rows[p < nrows ? p : 0]);
        std::string tok;
        int i = 0;
        // The bound on i keeps a row with too many numbers from writing past the array; a short
        // row leaves zeros.
        while (in >> tok && i < 8)
            if (tok != "|")
                r[i++] = static_cast<uint8_t>(std::stoi(tok, nullptr, 16));
        return r;
    }
    // On the 16-port chassis lanes 0 and 1 belong to chip 0 and lanes 2 and 3 to chip 1; the large
    // chassis has chip 0 alone.
    int chip_of(int lane) const { return ports == 16 ? lane / 2 : 0; }

    // What the driver writes for one lane route and one lane's power; the chip is the
    // one carrying the input lane.
    Seq lane_route(int in, int inlane, int out, int outlane) const {
        // The output lane picks the register and the input lane picks the value. On large12, input
        // 1 lane 0 to output 2 lane 0 writes 0x1E to register 0x8A.
        return paged_write(chip_of(inlane), switch_page, row(out)[4 + outlane], row(in)[inlane]);
    }
    // An io of 0 means the input side and anything else the output side. The input side uses the
    // lane's route code as its register number, the output side its route register number on
    // another page. Port 2 lane 0 on large12 is thus 0x1F on page 0x07 and 0x8A on page 0x0C.
    Seq lane_power(int io, int port, int lane, bool on) const {
        if (io == 0)
            return paged_write(chip_of(lane), inset_page, row(port)[lane], on ? open_in : close_in);
        return paged_write(chip_of(lane), outset_page, row(port)[4 + lane], on ? open_out : close_out);
    }
    // Joins equal lane numbers, four writes in all. Input 0 parks the whole output.
    Seq port_route(int in, int out) const {
        Seq s;
        for (int l = 0; l < 4; ++l)
            s = s + lane_route(in, l, out, l);
        return s;
    }
};

// The order matters to the tests below that pick entry 0 (large12) or entry 2 (small12) by index.
const Layout kLayouts[] = {
    {"large12", 34, 12, kLarge12, 35, 0x03, 0x07, 0x14, 0x04, 0x0C, 0x89, 0x09},
    {"large6", 34, 6, kLarge6, 35, 0x01, 0x08, 0x2B, 0xEB, 0x0E, 0x00, 0x04},
    {"small12", 16, 12, kSmall12, 17, 0x01, 0x08, 0x2B, 0xEB, 0x0E, 0x00, 0x04},
    {"small6", 16, 6, kSmall6, 17, 0x01, 0x08, 0x2B, 0xEB, 0x0E, 0x00, 0x30},
};

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

// The JSON expected for a lane fed by an input. The tests compare whole objects, so an extra or
// missing member fails too.
Json::Value lane(int input, int l) {
    Json::Value j(Json::objectValue);
    j["input"] = input;
    j["lane"] = l;
    return j;
}
// A route register that was never written: input 0 and no other member.
Json::Value unset() {
    Json::Value j(Json::objectValue);
    j["input"] = 0;
    return j;
}
// Parking also reads as input 0, and only the flag tells it from a register that was never
// written.
Json::Value parked() {
    Json::Value j = unset();
    j["parked"] = true;
    return j;
}

// An empty indentation makes the writer put everything on one line, which keeps failure messages
// short.
std::string show(const Json::Value &v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

TEST(XptRoutes, ExampleLaneRouteOnLargeChassis) {
    XptModel m(34, 12);
    // Input 1 lane 0 to output 2 lane 0.
    play(m, paged_write(0, 0x03, 0x8A, 0x1E));
    const Json::Value r = m.routes();
    ASSERT_EQ(r.size(), 34u);
    const Json::Value &o2 = r[1];
    EXPECT_EQ(o2["output"].asInt(), 2);
    // One routed lane is enough for the port as a whole to report its input.
    EXPECT_EQ(o2["input"].asInt(), 1);
    EXPECT_EQ(o2["lanes"][0], lane(1, 0)) << show(o2);
    for (int l = 1; l < 4; ++l)
        EXPECT_EQ(o2["lanes"][l], unset()) << show(o2);
    // The other outputs must stay without an input, which shows that the write reached a single
    // port.
    for (int p = 0; p < 34; ++p) {
        if (p != 1) {
            EXPECT_EQ(r[p]["input"].asInt(), 0) << p + 1;
        }
    }
    EXPECT_TRUE(m.errors().empty());
}

class XptLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(XptLayout, EveryLaneMapEntryDecodes) {
    const Layout &L = GetParam();
    XptModel m(L.ports, L.board_class);
    // Input p%N+1 to output p on every lane: every output register and every input
    // code of the map is used once.
    for (int l = 0; l < 4; ++l)
        for (int p = 1; p <= L.ports; ++p)
            play(m, L.lane_route(p % L.ports + 1, l, p, l));
    // Read only after all the writes, so a register shared by two lanes by mistake would show up
    // as an overwritten route.
    const Json::Value r = m.routes();
    ASSERT_EQ(r.size(), static_cast<unsigned>(L.ports));
    for (int p = 1; p <= L.ports; ++p) {
        const Json::Value &o = r[p - 1];
        EXPECT_EQ(o["output"].asInt(), p);
        // The same shift as in the writes. On 34 ports, output 33 expects input 34 and output 34
        // wraps round to 34 % 34 + 1 = 1.
        EXPECT_EQ(o["input"].asInt(), p % L.ports + 1) << L.name << " output " << p;
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(o["lanes"][l], lane(p % L.ports + 1, l)) << L.name << " output " << p << " lane " << l;
    }
    EXPECT_TRUE(m.errors().empty());
}

TEST_P(XptLayout, PortRouteThenParking) {
    const Layout &L = GetParam();
    XptModel m(L.ports, L.board_class);
    // The second route takes the highest input, the last row of the table, and serves as a
    // bystander for the parking step.
    play(m, L.port_route(3, 5) + L.port_route(L.ports, 1));
    Json::Value r = m.routes();
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(r[4]["lanes"][l], lane(3, l)) << L.name;
        EXPECT_EQ(r[0]["lanes"][l], lane(L.ports, l)) << L.name;
    }
    // Overwrites the four registers of output 5 with the parking codes. Output 1 must keep its
    // route.
    play(m, L.port_route(0, 5));
    r = m.routes();
    EXPECT_EQ(r[4]["input"].asInt(), 0);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(r[4]["lanes"][l], parked()) << L.name;
    EXPECT_EQ(r[0]["input"].asInt(), L.ports);
}

TEST_P(XptLayout, LanePowerPerSide) {
    const Layout &L = GetParam();
    XptModel m(L.ports, L.board_class);
    // Odd ports become outputs (outputs on, inputs off), even ports inputs; port 1
    // stays untouched.
    for (int p = 2; p <= L.ports; ++p)
        for (int l = 0; l < 4; ++l)
            play(m, L.lane_power(1, p, l, p % 2 == 1) + L.lane_power(0, p, l, p % 2 == 0));
    const Json::Value r = m.routes();
    for (int p = 2; p <= L.ports; ++p)
        for (int l = 0; l < 4; ++l) {
            // Port 3, for example, is entry 2 and was set with its outputs on and its inputs off.
            const Json::Value &pw = r[p - 1]["power"];
            EXPECT_EQ(pw["output"][l].asString(), p % 2 ? "on" : "off") << L.name << " port " << p << " lane " << l;
            EXPECT_EQ(pw["input"][l].asString(), p % 2 ? "off" : "on") << L.name << " port " << p << " lane " << l;
        }
    // A power register that was never written shows as null, which is not the same as off.
    for (int l = 0; l < 4; ++l) {
        EXPECT_TRUE(r[0]["power"]["output"][l].isNull());
        EXPECT_TRUE(r[0]["power"]["input"][l].isNull());
    }
    // A forced value that is neither on nor off shows as the raw value.
    play(m, paged_write(L.chip_of(1), L.outset_page, L.row(1)[5], 0x5A));
    // Element 5 of the row is output lane 1, hence index 1 here. 0x5A is neither open_out nor
    // close_out in any of the layouts.
    EXPECT_EQ(m.routes()[0]["power"]["output"][1], Json::Value(0x5A));
    EXPECT_TRUE(m.errors().empty());
}

TEST_P(XptLayout, UnknownCodeShowsRawValue) {
    const Layout &L = GetParam();
    // Gathers the known input codes, parking included, to find the smallest byte that is not one
    // of them. At most 35 rows of 4 codes exist, 140 in all, so the search ends below 256 and the
    // cast loses nothing.
    std::set<int> codes;
    for (int p = 0; p <= L.ports; ++p)
        for (int l = 0; l < 4; ++l)
            codes.insert(L.row(p)[l]);
    int v = 0;
    while (codes.count(v))
        ++v;
    XptModel m(L.ports, L.board_class);
    play(m, paged_write(0, L.switch_page, L.row(7)[4], static_cast<uint8_t>(v)));
    // The lane reports -1 with the raw value, while the port as a whole still counts as having no
    // input.
    Json::Value expect(Json::objectValue);
    expect["input"] = -1;
    expect["value"] = v;
    EXPECT_EQ(m.routes()[6]["lanes"][0], expect) << L.name;
    EXPECT_EQ(m.routes()[6]["input"].asInt(), 0);
}

TEST_P(XptLayout, SwitchChipPowerOffForgetsRoutes) {
    const Layout &L = GetParam();
    XptModel m(L.ports, L.board_class);
    // Power is switched on first so that there is a supply to lose later.
    play(m, Seq{W(kChipPower, 1)} + L.port_route(2, 3) + L.lane_power(1, 3, 0, true));
    ASSERT_EQ(m.routes()[2]["input"].asInt(), 2);
    // Power is back before the routes are read, so the empty result comes from lost registers and
    // not from a chip that is merely off.
    play(m, Seq{W(kChipPower, 0), W(kChipPower, 1)});
    const Json::Value r = m.routes();
    EXPECT_EQ(r[2]["input"].asInt(), 0);
    EXPECT_EQ(r[2]["lanes"][0], unset());
    EXPECT_TRUE(r[2]["power"]["output"][0].isNull());
}

INSTANTIATE_TEST_SUITE_P(Chassis, XptLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &i) { return std::string(i.param.name); });

TEST(XptRoutes, SmallChassisUpperLanesLiveOnSecondChip) {
    XptModel m(16, 12);
    // Input 1 lane 2 to output 2 lane 2: chip 1, page 0x01, register 0x10, value 0x14.
    play(m, paged_write(1, 0x01, 0x10, 0x14));
    Json::Value o2 = m.routes()[1];
    EXPECT_EQ(o2["lanes"][2], lane(1, 2)) << show(o2);
    // Chip 0 holds its own copy of register 0x10, and nothing has been written there yet.
    EXPECT_EQ(o2["lanes"][0], unset()) << show(o2);
    // The same write on chip 0 is lane 0.
    play(m, paged_write(0, 0x01, 0x10, 0x14));
    // The earlier value is a snapshot, so the routes have to be fetched again after the write.
    o2 = m.routes()[1];
    EXPECT_EQ(o2["lanes"][0], lane(1, 0)) << show(o2);
    EXPECT_EQ(o2["input"].asInt(), 1);
}

TEST(XptRoutes, SmallChassisPortsAbove16Park) {
    const Layout &L = kLayouts[2];
    XptModel m(16, 12);
    // Row 20 lies past the 17 rows and falls back to parking, so this writes 0x1B to register
    // 0x23.
    play(m, L.lane_route(20, 0, 3, 0));
    EXPECT_EQ(m.routes()[2]["lanes"][0], parked());
}

TEST(XptRoutes, DualLinkInputToSingleOutput) {
    // Input pair 1/2 to output 3: lanes 0-2 from input 1, output lane 3 parked and
    // then fed by input 2 lane 3; input 2's other lanes go to the parking output.
    const Layout &L = kLayouts[0];
    XptModel m(34, 12);
    // The order is essential because the last write to a register wins: port_route fills all four
    // lanes from input 1, then lane 3 is parked before its new source is connected.
    Seq s = L.port_route(1, 3) + L.lane_route(0, 3, 3, 3);
    for (int l = 0; l < 3; ++l)
        s = s + L.lane_route(2, l, 0, l);
    // Replaces the parking code in register 0x6A with 0x74, the code of input 2 lane 3.
    s = s + L.lane_route(2, 3, 3, 3);
    play(m, s);
    const Json::Value o3 = m.routes()[2];
    // The port still reports input 1, although lane 3 now comes from input 2.
    EXPECT_EQ(o3["input"].asInt(), 1);
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(o3["lanes"][l], lane(1, l)) << show(o3);
    EXPECT_EQ(o3["lanes"][3], lane(2, 3)) << show(o3);
    // The parking register is not a port: no output shows input 2 on lanes 0-2.
    for (const auto &o : m.routes())
        for (int l = 0; l < 3; ++l)
            EXPECT_NE(o["lanes"][l]["input"].asInt(), 2) << o["output"].asInt();
}

TEST(XptRoutes, ExampleLanePowerOffOnLargeChassis) {
    XptModel m(34, 12);
    // The same register number 0x8A on page 0x03 would be the route of this lane, so the page
    // decides which of the two is changed.
    play(m, paged_write(0, 0x0C, 0x8A, 0x89));  // output side of port 2 lane 0
    play(m, paged_write(0, 0x07, 0x1F, 0x14));  // input side of port 2 lane 0
    const Json::Value p2 = m.routes()[1]["power"];
    EXPECT_EQ(p2["output"][0].asString(), "off");
    EXPECT_EQ(p2["input"][0].asString(), "off");
    EXPECT_TRUE(p2["output"][1].isNull());
}

}  // namespace
