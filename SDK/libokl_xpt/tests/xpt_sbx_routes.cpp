// The plug-in against the simulated chassis: the crosspoint that the simulator decodes
// from the chip register writes must carry every lane where each route set sends it.
// The chassis size and chip speed class are read from the EPLD, as the library does.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_basespp.h"
#include "okl_test_support.h"
#include "xpt_testkit.h"

using namespace xpttest;

namespace {

// Where an output lane takes its signal from: input port and lane; port 0 is parked.
struct Src {
    int port;
    int lane;
    // The lane of a parked source is ignored, so a report of port 0 with lane -1 still equals
    // kPark.
    bool operator==(const Src &o) const { return port == o.port && (port == 0 || lane == o.lane); }
};
constexpr Src kPark{0, 0};
using Lanes = std::array<Src, 4>;

// The tests compare this text rather than the arrays, so a mismatch prints readably; input 1
// straight through gives "1:0 1:1 1:2 1:3 ".
std::string show(const Lanes &l)
{
    std::ostringstream s;
    for (const Src &x : l)
        s << (x.port == 0 ? std::string("park") : std::to_string(x.port) + ":" + std::to_string(x.lane)) << " ";
    return s.str();
}

Lanes same_lanes(int in)
{
    return {Src{in, 0}, Src{in, 1}, Src{in, 2}, Src{in, 3}};
}

bool on_path(const std::string &prog)
{
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    // Empty PATH entries are skipped, and an unset PATH finds nothing.
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + prog).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Reads one output's lanes and main input from the simulator's report; false when it
// has no entry for the output.
bool sim_lanes(const Json::Value &xpt, int out, Lanes *lanes, int *input)
{
    // The first entry for the output decides. A lane without a number becomes -1, which can only
    // match an expected parked lane; without an entry, the caller's values stay as they were.
    for (const Json::Value &r : xpt["routes"]) {
        if (r["output"].asInt() != out)
            continue;
        for (Json::ArrayIndex k = 0; k < 4; ++k) {
            const Json::Value &l = r["lanes"][k];
            (*lanes)[k] = Src{l["input"].asInt(), l.get("lane", -1).asInt()};
        }
        *input = r["input"].asInt();
        return true;
    }
    return false;
}

// The input that feeds all four lanes lane for lane (0 when all are parked), or -1.
int whole_input(const Lanes &l)
{
    // Each lane must have lane 0's port and its own number. Lanes 11:0 11:1 11:2 park fail at k =
    // 3 and give -1; four parked lanes pass because port 0 ignores the lane.
    for (int k = 0; k < 4; ++k)
        if (!(l[k] == Src{l[0].port, k}))
            return -1;
    return l[0].port;
}

// One batch of plug-in calls with the outputs it is checked on; apply gives 0 only if each call
// did.
struct RouteSet {
    const char *what;
    int min_ports;  // chassis size the set needs
    std::function<int(const okl_xpt_api_t &, int fd)> apply;
    std::map<int, Lanes> expected;  // output -> lanes
};

// The order matters, since the sets run on one chassis without a reset between them: the second
// set expects output 4 to still carry input 3 from the first.
std::vector<RouteSet> route_sets(int ports)
{
    std::vector<RouteSet> sets = {
        {"single links",
         16,
         [](const okl_xpt_api_t &a, int fd) {
             // OR keeps a failure visible: a later 0 cannot clear an earlier non-zero result.
             int rc = a.video_port_isos(fd, 1, 2);
             rc |= a.video_port_isos(fd, 3, 4);
             rc |= a.video_port_isos(fd, 16, 15);
             rc |= a.video_port_isos(fd, 8, 5);
             return rc;
         },
         {{2, same_lanes(1)}, {4, same_lanes(3)}, {15, same_lanes(16)}, {5, same_lanes(8)}}},
        {"input 0 parks an output", 16, [](const okl_xpt_api_t &a, int fd) { return a.video_port_isos(fd, 0, 2); },
         {{2, {kPark, kPark, kPark, kPark}}, {4, same_lanes(3)}}},
        {"single input to a dual-link output",
         16,
         [](const okl_xpt_api_t &a, int fd) { return a.video_port_isod(fd, 6, 9); },
         {{9, same_lanes(6)}, {10, {kPark, kPark, kPark, Src{6, 3}}}}},
        {"dual-link input to a dual-link output",
         16,
         [](const okl_xpt_api_t &a, int fd) { return a.video_port_idod(fd, 11, 13); },
         {{13, {Src{11, 0}, Src{11, 1}, Src{11, 2}, kPark}}, {14, {kPark, kPark, kPark, Src{12, 3}}}}},
        {"dual-link input to a single output",
         16,
         [](const okl_xpt_api_t &a, int fd) { return a.video_port_idos(fd, 7, 1); },
         {{1, {Src{7, 0}, Src{7, 1}, Src{7, 2}, Src{8, 3}}}}},
        {"lane by lane, crossing lanes within a chip",
         16,
         [](const okl_xpt_api_t &a, int fd) {
             // Lanes swap only inside the pairs 0/1 and 2/3, because on the 16-port chassis each
             // pair sits on a chip of its own.
             int rc = a.tmds_channel_switch(fd, 5, 1, 3, 0);
             rc |= a.tmds_channel_switch(fd, 5, 0, 3, 1);
             rc |= a.tmds_channel_switch(fd, 12, 3, 3, 2);
             rc |= a.tmds_channel_switch(fd, 12, 2, 3, 3);
             return rc;
         },
         {{3, {Src{5, 1}, Src{5, 0}, Src{12, 3}, Src{12, 2}}}}},
        {"upper ports",
         34,
         [](const okl_xpt_api_t &a, int fd) {
             // Dual-link calls name the odd port and also use the next one: 17 to 21 sends lane 3
             // of input 18 to output 22 and parks lane 3 of output 21.
             int rc = a.video_port_isos(fd, 34, 33);
             rc |= a.video_port_isod(fd, 20, 31);
             rc |= a.video_port_idod(fd, 17, 21);
             return rc;
         },
         {{33, same_lanes(34)},
          {31, same_lanes(20)},
          {32, {kPark, kPark, kPark, Src{20, 3}}},
          {21, {Src{17, 0}, Src{17, 1}, Src{17, 2}, kPark}},
          {22, {kPark, kPark, kPark, Src{18, 3}}}}},
    };
    // Every output from a different input: each lane code and lane register of the map.
    RouteSet all{"every port once", 16, nullptr, {}};
    // ports is captured by value because the function object outlives this call.
    all.apply = [ports](const okl_xpt_api_t &a, int fd) {
        int rc = 0;
        for (int out = 1; out <= ports; ++out)
            rc |= a.video_port_isos(fd, static_cast<u16>(out == 1 ? ports : out - 1), static_cast<u16>(out));
        return rc;
    };
    // Must follow the same rotation as apply: with 16 ports, output 1 takes input 16 and output 2
    // takes input 1.
    for (int out = 1; out <= ports; ++out)
        all.expected[out] = same_lanes(out == 1 ? ports : out - 1);
    sets.push_back(all);
    return sets;
}

class XptSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the sandbox or the simulator the tests are skipped, not failed; this comes
        // before the descriptor is opened.
        OKL_REQUIRE_SANDBOX();
        if (!on_path("okl_simctl") || access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "the simulated chassis (okl_sim, okl_simctl) is not available";
        fd_ = okl_bspp_open();
        ASSERT_GE(fd_, 0);
        // 0xFF is the fallback for a failed read, which the assertion below then rejects along
        // with unknown types.
        const u8 type = okl_bspp_read_byte(fd_, 0, 0xE30, 0xFF);
        ASSERT_TRUE(type == 0 || type == 1) << "device type code " << int(type);
        ports_ = type == 1 ? 34 : 16;
        // Bit 7 alone decides the speed class: 0x80 gives 12, 0x7F gives 6.
        ver_ = (okl_bspp_read_byte(fd_, 0, 0xFF0, 0xFF) & 0x80) ? 12 : 6;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when fd_ is still -1.
        if (fd_ >= 0)
            okl_bspp_close(fd_);
    }

    int fd_ = -1;
    int ports_ = 0;
    int ver_ = 0;
};

TEST_F(XptSim, DecodedCrosspointFollowsEachRouteSet)
{
    Plugin p(ports_);
    ASSERT_NE(p.api(), nullptr) << p.error();
    ASSERT_EQ(p->init(fd_, ver_, 1), 0);
    // The simulator's own judgement of the reset and mode programming.
    const Json::Value chips = okltest::simctl({"xpt", "chips"})["chips"];
    // The 34-port chassis has one switch chip, the 16-port chassis two.
    ASSERT_EQ(chips.size(), ports_ == 34 ? 1u : 2u) << chips.toStyledString();
    for (const Json::Value &c : chips) {
        EXPECT_EQ(c["reset"]["state"].asString(), "proper") << c["reset"].toStyledString();
        EXPECT_TRUE(c["reset"]["problems"].empty()) << c["reset"].toStyledString();
        EXPECT_EQ(c["board_class"].asInt(), ver_);
    }
    // Expected lanes of each output routed so far. It grows from set to set, so a set that
    // disturbs an output it should leave alone is caught as well.
    std::map<int, Lanes> state;
    for (const RouteSet &set : route_sets(ports_)) {
        if (ports_ < set.min_ports)
            continue;
        SCOPED_TRACE(testing::Message() << ports_ << "qz " << ver_ << "G: " << set.what);
        ASSERT_EQ(set.apply(*p.api(), fd_), 0);
        // A newer set replaces the whole entry of an output, while outputs it does not list keep
        // their earlier expectation.
        for (const auto &e : set.expected)
            state[e.first] = e.second;
        const Json::Value xpt = okltest::simctl({"xpt"});
        ASSERT_TRUE(xpt.isObject()) << "okl_simctl xpt";
        EXPECT_TRUE(xpt["bus_errors"].empty()) << xpt["bus_errors"].toStyledString();
        for (const auto &[out, lanes] : state) {
            Lanes got{};
            int input = -1;
            ASSERT_TRUE(sim_lanes(xpt, out, &got, &input)) << "no entry for output " << out;
            EXPECT_EQ(show(got), show(lanes)) << "output " << out;
            // An output fed by several inputs has no single main input to expect, so only straight
            // or fully parked outputs are checked here, the latter against 0.
            if (whole_input(lanes) >= 0) {
                EXPECT_EQ(input, whole_input(lanes)) << "input of output " << out;
            }
        }
    }
}

TEST_F(XptSim, LanePowerFollowsEachSide)
{
    Plugin p(ports_);
    ASSERT_NE(p.api(), nullptr) << p.error();
    ASSERT_EQ(p->init(fd_, ver_, 1), 0);
    // Port 2 as an output (output lanes on, input lanes off), port 3 as an input, and on
    // the last port the two sides switched lane by lane.
    const int last = ports_;
    for (u8 ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(p->channel_poweron(fd_, OKL_XPT_IO_OUT, 2, ch), 0);
        ASSERT_EQ(p->channel_poweroff(fd_, OKL_XPT_IO_IN, 2, ch), 0);
        ASSERT_EQ(p->channel_poweroff(fd_, OKL_XPT_IO_OUT, 3, ch), 0);
        ASSERT_EQ(p->channel_poweron(fd_, OKL_XPT_IO_IN, 3, ch), 0);
        const bool odd = ch % 2 != 0;
        // Picks the function from the plug-in's table by lane parity. Lane 0 gets output off and
        // input on, lane 1 the reverse, which gives the off, on, off, on pattern expected below.
        ASSERT_EQ((odd ? p->channel_poweron : p->channel_poweroff)(fd_, OKL_XPT_IO_OUT, last, ch), 0);
        ASSERT_EQ((odd ? p->channel_poweroff : p->channel_poweron)(fd_, OKL_XPT_IO_IN, last, ch), 0);
    }
    const Json::Value xpt = okltest::simctl({"xpt"});
    ASSERT_TRUE(xpt.isObject()) << "okl_simctl xpt";
    struct Want {
        int port;
        std::vector<std::string> output, input;
    };
    const std::vector<std::string> on(4, "on"), off(4, "off");
    // The last port is 16 or 34, so it never collides with ports 2 and 3.
    const Want wants[] = {
        {2, on, off},
        {3, off, on},
        {last, {"off", "on", "off", "on"}, {"on", "off", "on", "off"}},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(testing::Message() << ports_ << "qz " << ver_ << "G port " << w.port);
        // Stays null when the report has no entry for the port; the assertion after the loop must
        // come before any use of it.
        const Json::Value *route = nullptr;
        for (const Json::Value &r : xpt["routes"])
            if (r["output"].asInt() == w.port)
                route = &r;
        ASSERT_NE(route, nullptr);
        for (Json::ArrayIndex k = 0; k < 4; ++k) {
            EXPECT_EQ((*route)["power"]["output"][k].asString(), w.output[k]) << "output lane " << k;
            EXPECT_EQ((*route)["power"]["input"][k].asString(), w.input[k]) << "input lane " << k;
        }
    }
}

}  // namespace
