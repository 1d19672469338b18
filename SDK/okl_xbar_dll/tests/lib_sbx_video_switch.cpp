// Video switching on the simulated 34-port chassis: an application stashes and commits,
// the core (brought up as the hardware server does it) receives the event. Checked: the
// crosspoint, the switch-ready frames each output card heard, the SYNC freeze, tabconnect
// and the core's event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_video_cmds.h"

// The commit calls this debug hook just before its crosspoint phase; the test binary's
// definition takes the place of the library's, so that a test can make the second hold of
// the hardware lock fail by giving the session a card-UART descriptor that cannot be
// locked for that one phase.
namespace {
std::atomic<OBJ_OKL_XBAR_HANDLE *> g_refuse_second_hold{nullptr};
int g_saved_comfd = -1;
}  // namespace

extern "C" void okl_xbar_dbg_printtime(const char *message)
{
    OBJ_OKL_XBAR_HANDLE *h = g_refuse_second_hold.exchange(nullptr);
    if (h == nullptr)
        return;
    if (std::string(message) == "EX_SWITCH_DONE END") {
        g_saved_comfd = h->comfd;
        h->comfd = -1;
    } else {
        g_refuse_second_hold.store(h);
    }
}

namespace {

using namespace std::chrono_literals;
using xbartest::all_lanes_from;
using xbartest::all_lanes_parked;
using xbartest::card_status;
using xbartest::heard_after;
using xbartest::heard_full;
using xbartest::log_lines;
using xbartest::xpt_route;

// "vsw_refused IN>OUT": one stash and a commit whose crosspoint phase cannot take the lock.
xbartest::AgentCommand g_cmd_refused("vsw_refused", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string tok;
    in >> tok;
    const auto r = xbartest::route_of(tok);
    const int s = ex_okl_xbar_stash_video_switch_data(h, static_cast<u32>(r.first), static_cast<u32>(r.second));
    g_refuse_second_hold.store(h);
    const int d = ex_okl_xbar_set_video_switch_done(h);
    g_refuse_second_hold.store(nullptr);
    if (g_saved_comfd >= 0)
        h->comfd = g_saved_comfd;
    g_saved_comfd = -1;
    return std::to_string(s) + " done " + std::to_string(d) + " queued " + std::to_string(h->sw_queue[0]->out_index);
});

// "bringslot SLOT" (core): powers the slot and stores its card as normal with both ports
// in the card's direction, as the hardware server does for a card inserted at run time.
xbartest::AgentCommand g_cmd_bringslot("bringslot", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    if (okl_xbar_set_slot_power(h, slot, em_matrix_poweron) != 0)
        return std::string("power");
    OKL_XBAR_OBJ_CARD card{};
    card.slot_id = slot;
    int rc = okl_xbar_get_card_information_fromHW(h, slot, &card);
    if (rc != 0)
        return "probe " + std::to_string(rc);
    card.slot_id = slot;
    card.card_status = em_matrix_card_normal;
    okl_xbar_set_card_information(h, slot, &card);
    for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p) {
        if ((rc = okl_xbar_set_video_pipe_io(h, p, card.io_dir, em_matrix_poweron)) != 0)
            return "dir " + std::to_string(rc);
    }
    return "ok " + std::to_string(card.io_dir) + " " + std::to_string(card.link_mode);
});

// "vnull": every call with a NULL handle or NULL ends.
xbartest::AgentCommand g_cmd_null("vnull", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    OBJ_OKL_XBAR_SW_PORT a{}, b{};
    std::string out;
    out += std::to_string(okl_xbar_stash_video_switch_data(nullptr, 1, 17)) + " ";
    out += std::to_string(ex_okl_xbar_set_video_switch_done(nullptr)) + " ";
    out += std::to_string(okl_xbar_set_video_normal_switch_done(nullptr)) + " ";
    out += std::to_string(okl_xbar_set_video_switch_done_hard(nullptr, &a, &b)) + " ";
    out += std::to_string(okl_xbar_set_video_switch_done_hard(h, nullptr, &b)) + " ";
    out += std::to_string(okl_xbar_set_video_switch_done_hard(h, &a, nullptr)) + " ";
    out += std::to_string(okl_xbar_get_video_switch_state(nullptr, 17)) + " ";
    out += std::to_string(ex_okl_xbar_set_seamless_switch_oneport(nullptr, 1, 19)) + " ";
    out += std::to_string(ex_okl_xbar_set_seamless_switch_done(nullptr));
    ex_okl_xbar_refresh_seamless_switch(nullptr, 10, 0);
    ex_okl_xbar_refresh_SML2NML_switch(nullptr, 19);
    return out;
});

std::string std_frame(int position, int mode)
{
    char b[48];
    std::snprintf(b, sizeof(b), "EB 5F 0D 02 %02X %02X A5", position - 1, mode);
    return b;
}

std::string ext_frame(int position, int version, const char *scdc)
{
    char b[64];
    std::snprintf(b, sizeof(b), "EB 5F 0D 06 %02X 11 %02X 22 %s A5", position - 1, version, scdc);
    return b;
}

// A JSON array of numbers as "a,b,c".
std::string csv(const Json::Value &arr)
{
    std::string s;
    for (const auto &v : arr)
        s += (s.empty() ? "" : ",") + v.asString();
    return s;
}

class VideoSwitch : public xbartest::VideoChassis {
protected:
    std::string no_event() { return app_event(400); }
};

TEST_F(VideoSwitch, OneRouteEndToEnd)
{
    park({17});
    const auto before = frame_counts({9});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>17"));

    EXPECT_EQ(1, xpt_route(17)["input"].asInt());
    EXPECT_TRUE(all_lanes_from(17, 1)) << xpt_route(17).toStyledString();
    EXPECT_EQ(std::vector<std::string>{std_frame(1, 1)}, heard_after(9, before.at(9)));
    const Json::Value sr = card_status(9)["switch_ready"][0];
    EXPECT_EQ("standard", sr["form"].asString());
    EXPECT_EQ(1, sr["hdcp_mode"].asInt());
    EXPECT_EQ("1", app_->ask("vstate 17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("none", no_event()) << "one event per commit";
    EXPECT_EQ("", xbartest::routed()) << "every card-UART route closed";
}

// One broadcast per group of cards that need the same frame; the group follows the output
// card's generation, the output's parity and the input's HDCP version and SCDC value.
TEST_F(VideoSwitch, BroadcastGroups)
{
    park({17, 21, 22, 23, 24, 27});
    // Input 3 carries SCDC 0x2003 and HDCP 2.x once the core has polled its card again.
    xbartest::simctl_ok({"signal", "3", "on", R"({"scdc": 8195, "hdcp": 2})"});
    ASSERT_EQ("0 ", core_->ask("repoll 2").substr(0, 2));
    drain_core();

    struct Case {
        const char *routes;
        std::map<int, std::vector<std::string>> frames;  // slot -> frames heard
        std::vector<int> same_broadcast;                   // slots that heard one frame together
    };
    const std::vector<Case> cases = {
        // HDCP 1.4 to first-generation cards, odd and even: groups 1 and 7.
        {"1>17 1>24", {{9, {std_frame(1, 1)}}, {12, {std_frame(2, 1)}}}, {}},
        // SCDC 0x2003 and HDCP 2.x to an odd output of a second-generation card: group 17.
        {"3>21", {{11, {ext_frame(1, 2, "20 03")}}}, {}},
        // No HDCP: group 18 (second generation, even) and group 0 (first generation, odd).
        {"5>22 2>27", {{11, {ext_frame(2, 0, "20 00")}}, {14, {std_frame(1, 0)}}}, {}},
        // Two cards in one group hear a single frame.
        {"2>17 2>23", {{9, {std_frame(1, 0)}}, {12, {std_frame(1, 0)}}}, {9, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routes);
        std::vector<int> slots;
        for (const auto &f : c.frames)
            slots.push_back(f.first);
        const auto before = frame_counts(slots);
        std::istringstream routes(c.routes);
        std::string tok, expect_stash;
        int n = 0;
        while (routes >> tok) {
            expect_stash += "0 ";
            ++n;
        }
        EXPECT_EQ(expect_stash + "done " + std::to_string(n), app_->ask(std::string("vsw ") + c.routes));
        for (const auto &f : c.frames)
            EXPECT_EQ(f.second, heard_after(f.first, before.at(f.first))) << "slot " << f.first;
        if (!c.same_broadcast.empty()) {
            std::set<long long> times;
            for (int s : c.same_broadcast) {
                const Json::Value all = heard_full(s);
                times.insert(all[all.size() - 1]["t_ms"].asInt64());
                EXPECT_TRUE(all[all.size() - 1]["broadcast"].asBool()) << "slot " << s;
            }
            EXPECT_EQ(1u, times.size());
        }
        std::istringstream again(c.routes);
        while (again >> tok) {
            const auto r = xbartest::route_of(tok);
            EXPECT_EQ(r.first, xpt_route(static_cast<int>(r.second))["input"].asInt()) << tok;
            EXPECT_EQ(std::to_string(r.first), app_->ask("vstate " + std::to_string(r.second))) << tok;
        }
        EXPECT_EQ(app_pid_ + " 20", app_event());
    }
    xbartest::simctl_ok({"signal", "3", "on", R"({"scdc": 8192, "hdcp": 2})"});
    EXPECT_EQ("0 ", core_->ask("repoll 2").substr(0, 2));
}

TEST_F(VideoSwitch, RouteAlreadyInForceSendsNothing)
{
    park({17});
    EXPECT_EQ("0 done 1", app_->ask("vsw 3>17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    const auto before = frame_counts({9});
    okltest::Log log;
    EXPECT_EQ("0 done 0", app_->ask("vsw 3>17"));
    EXPECT_TRUE(heard_after(9, before.at(9)).empty());
    EXPECT_EQ("none", no_event());
    EXPECT_EQ("3", app_->ask("vstate 17"));
    EXPECT_TRUE(log_lines(log, {"okl_xbar_set_video_normal_switch_done]OUT PORT_"}).empty());
}

TEST_F(VideoSwitch, LaterStashOfTheSameOutputWins)
{
    park({17});
    okltest::Log log;
    EXPECT_EQ("0 0 done 1", app_->ask("vsw 1>17 2>17"));
    EXPECT_EQ(2, xpt_route(17)["input"].asInt());
    EXPECT_TRUE(all_lanes_from(17, 2));
    EXPECT_EQ("2", app_->ask("vstate 17"));
    EXPECT_EQ(1u, log_lines(log, {"okl_xbar_set_video_normal_switch_done]OUT PORT_17, reserved=1;"}).size());
    // Also when the later stash names the route the output has now: the earlier one is
    // not left queued.
    struct Case {
        const char *stashes;
        int input;
    } cases[] = {{"vsw 1>17 2>17", 2}, {"vsw 3>17 2>17", 2}, {"vsw 3>17 4>17 2>17", 2}, {"vsw 1>17", 1},
                 {"vsw 0>17 1>17", 1}};
    for (const Case &c : cases) {
        app_->ask(c.stashes);
        EXPECT_EQ(c.input, xpt_route(17)["input"].asInt()) << c.stashes;
        EXPECT_EQ(std::to_string(c.input), app_->ask("vstate 17")) << c.stashes;
    }
}

TEST_F(VideoSwitch, GroupMembersSwitchWithTheOutputLastMemberFirst)
{
    park({17, 23});
    EXPECT_EQ("0", app_->ask("vgroup 5 17 23"));
    drain_core();
    okltest::Log log;
    EXPECT_EQ("0 done 2", app_->ask("vsw 1>17"));
    EXPECT_EQ(1, xpt_route(17)["input"].asInt());
    EXPECT_EQ(1, xpt_route(23)["input"].asInt());
    EXPECT_EQ("1 1", app_->ask("vstate 17 23"));
    const auto order = log_lines(log, {"okl_xbar_set_video_normal_switch_done]OUT PORT_"});
    ASSERT_EQ(2u, order.size());
    EXPECT_NE(std::string::npos, order[0].find("OUT PORT_23,"));
    EXPECT_NE(std::string::npos, order[1].find("OUT PORT_17,"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("0", app_->ask("vgroup 0 17 23"));
}

TEST_F(VideoSwitch, EvenPortOfADualLinkOutputIsRecordedNowhere)
{
    xbartest::simctl_ok({"insert", "16", R"({"kind": "output", "type": 4, "link": "dual"})"});
    ASSERT_EQ("ok 1 1", core_->ask("bringslot 16"));
    drain_core();
    const std::string state_before = app_->ask("vstate 32");
    const Json::Value xpt_before = xpt_route(32)["lanes"];
    const auto before = frame_counts({16});
    okltest::Log log;

    EXPECT_EQ("0 done 0", app_->ask("vsw 1>32"));
    EXPECT_EQ(1u, log_lines(log, {"Update DB fail, VID 1>32;"}).size());
    EXPECT_EQ(state_before, app_->ask("vstate 32"));
    EXPECT_EQ(xpt_before, xpt_route(32)["lanes"]);
    EXPECT_TRUE(heard_after(16, before.at(16)).empty());
    EXPECT_EQ("none", no_event());
    xbartest::simctl_ok({"remove", "16"});
}

TEST_F(VideoSwitch, InputZeroParksTheOutput)
{
    park({17});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("0 done 1", app_->ask("vsw 0>17"));
    EXPECT_EQ(0, xpt_route(17)["input"].asInt());
    EXPECT_TRUE(all_lanes_parked(17)) << xpt_route(17).toStyledString();
    EXPECT_EQ("0", app_->ask("vstate 17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
}

// Type 0x3A: release every freeze, 10 ms, freeze the card's output, 200 ms, then the frame.
TEST_F(VideoSwitch, SyncFreezeAroundTheSwitchReadyOfATypeThreeACard)
{
    park({29});
    xbartest::simctl_ok({"writes", "clear"});
    const auto before = frame_counts({15});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>29"));

    std::vector<std::pair<long long, int>> b10;  // latch writes
    std::vector<int> shifted;
    const Json::Value writes = okltest::simctl({"writes"})["writes"];
    for (const auto &w : writes) {
        const std::string a = w["addr"].asString();
        if (a == "0x0B10")
            b10.emplace_back(w["t_ms"].asInt64(), w["value"].asInt());
        else if (a == "0x0B00")
            shifted.push_back(w["value"].asInt());
    }
    ASSERT_EQ(4u, b10.size());
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1}),
              (std::vector<int>{b10[0].second, b10[1].second, b10[2].second, b10[3].second}));
    // Release (five zero bytes), then port 29 alone: bit 34 of the 40-bit register.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0}), shifted);
    EXPECT_GE(b10[2].first - b10[1].first, 10);
    const auto frames = heard_after(15, before.at(15));
    ASSERT_EQ(std::vector<std::string>{std_frame(1, 1)}, frames);
    const Json::Value all = heard_full(15);
    EXPECT_GE(all[all.size() - 1]["t_ms"].asInt64() - b10[3].first, 200);
    EXPECT_EQ("29", csv(okltest::simctl({"status"})["sync_frozen"]));
    EXPECT_EQ(1, xpt_route(29)["input"].asInt());
}

TEST_F(VideoSwitch, BadArgumentsQueueNothing)
{
    const auto before = frame_counts({9, 12});
    for (const char *pair : {"1 0", "1 35", "35 17", "17 17", "17 1", "18 17", "1 2"})
        EXPECT_EQ("-2", app_->ask(std::string("vstash ") + pair)) << pair;
    EXPECT_EQ("0", app_->ask("vdone"));
    EXPECT_TRUE(heard_after(9, before.at(9)).empty());
    EXPECT_TRUE(heard_after(12, before.at(12)).empty());
    EXPECT_EQ("none", no_event());
    EXPECT_EQ("-2 -2 -2", app_->ask("vstate 0 35 18"));
    EXPECT_EQ("-2 -2 -2 -2 -2 -2 -2 -2 0", app_->ask("vnull"));
}

// The database never claims a route the crosspoint did not take.
TEST_F(VideoSwitch, CrosspointFailureKeepsTheOldRoute)
{
    park({17, 23});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    okltest::Log log;
    // The switch-chip data register refuses every access: the crosspoint phase fails.
    xbartest::simctl_ok({"fault", "reg", "0x4C0", "fail"});
    EXPECT_EQ("0 0 done 0", app_->ask("vsw 2>17 1>23"));
    xbartest::simctl_ok({"fault", "reg", "clear"});
    EXPECT_EQ("1 0", app_->ask("vstate 17 23")) << "old input back; none recorded before: 0";
    EXPECT_EQ(1, xpt_route(17)["input"].asInt());
    EXPECT_TRUE(all_lanes_from(17, 1));
    EXPECT_EQ("none", no_event()) << "nothing switched, no event";
    EXPECT_EQ(1u, log_lines(log, {"VID 2>17 not switched, OUT 17 back to IN 1"}).size());
    EXPECT_EQ(1u, log_lines(log, {"VID 1>23 not switched, OUT 23 back to IN 0"}).size());

    // The crosspoint works again afterwards.
    EXPECT_EQ("0 done 1", app_->ask("vsw 2>17"));
    EXPECT_TRUE(all_lanes_from(17, 2));
    EXPECT_EQ("2", app_->ask("vstate 17"));
    drain_core();

    // One refused bus access: the route stops, the old input goes back on every lane.
    xbartest::simctl_ok({"writes", "clear"});
    xbartest::simctl_ok({"fault", "reg", "0x4C0", "fail", "count", "1"});
    EXPECT_EQ("0 done 0", app_->ask("vsw 3>17"));
    EXPECT_EQ("2", app_->ask("vstate 17"));
    EXPECT_TRUE(all_lanes_from(17, 2));
    EXPECT_FALSE(okltest::simctl({"writes", "0x4C0"})["writes"].empty()) << "the old route was written again";
    EXPECT_EQ("none", no_event());
}

TEST_F(VideoSwitch, RefusedSecondHoldPutsTheRecordedRoutesBack)
{
    park({17});
    EXPECT_EQ("0 done 1", app_->ask("vsw 1>17"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    const auto before = frame_counts({9});
    okltest::Log log;
    EXPECT_EQ("0 done -5 queued 0", app_->ask("vsw_refused 2>17"));
    EXPECT_EQ("1", app_->ask("vstate 17"));
    EXPECT_EQ(1, xpt_route(17)["input"].asInt());
    EXPECT_EQ(1u, heard_after(9, before.at(9)).size()) << "the first phase told the card";
    EXPECT_EQ("none", no_event());
    EXPECT_EQ(1u, log_lines(log, {"VID 2>17 not switched, OUT 17 back to IN 1"}).size());
    // The session works normally afterwards.
    EXPECT_EQ("0 done 1", app_->ask("vsw 2>17"));
    EXPECT_EQ("2", app_->ask("vstate 17"));
}

}  // namespace
