// Start-up of okl_hwsrv from power-off on a default chassis, checked step by step through
// the simulator's write and frame logs, the state database and the server's log. Used by
// the test files of both chassis sizes.
#ifndef HWSRV_STARTUP_CHECKS_H
#define HWSRV_STARTUP_CHECKS_H

#include <algorithm>
#include <map>

#include "hwsrv_sbx_support.h"

namespace hwsrvtest {

// Switch port of each slot on the network-switch board (slot 101 and 102: the
// controller's own ports).
inline int netswitch_port(int slot)
{
    static const std::map<int, int> ports{{101, 11}, {102, 10}, {1, 9},   {2, 8},   {3, 7},   {4, 6},   {5, 5},
                                          {6, 4},    {7, 2},    {8, 1},   {9, 3},   {10, 23}, {11, 24}, {12, 22},
                                          {13, 21},  {14, 20},  {15, 19}, {16, 18}, {17, 17}};
    auto it = ports.find(slot);
    return it == ports.end() ? 0 : it->second;
}

// Present card slots of the chassis, in slot order.
inline std::vector<int> present_card_slots(int slots)
{
    std::vector<int> out;
    const Json::Value st = okltest::simctl({"status"});
    for (const Json::Value &s : st["slots"]) {
        const int slot = s["slot"].asInt();
        if (slot <= slots && s["present"].asBool())
            out.push_back(slot);
    }
    return out;
}

inline void check_startup_from_power_off(int ports)
{
    const int slots = ports / 2;
    Log log;
    auto server = start_server();
    ASSERT_TRUE(okltest::eventually([] { return exists(pid_file()); }, 10s));
    const std::string lock_line = log.wait_for("Get Device LOCK = ", 10s);
    ASSERT_NE("", lock_line);
    App app;
    ASSERT_TRUE(app.opened());
    EXPECT_EQ("-1", app.ask("devlock 1 0")) << "the server holds the device lock during start-up";

    const std::string over_line = log.wait_for("INIT over time =", 30s);
    ASSERT_NE("", over_line) << "start-up never ended";
    EXPECT_EQ("0", app.ask("devlock 1 0")) << "the device lock is free after start-up";
    EXPECT_EQ("0", app.ask("devlock 0 0"));

    // SYNC release right after the lock: 0xB10 := 0, 0xB00 := 0 five times, 0xB10 := 1.
    std::vector<Write> sync;
    for (const Write &w : writes())
        if (w.addr == 0xB10 || w.addr == 0xB00)
            sync.push_back(w);
    ASSERT_GE(sync.size(), 7u);
    EXPECT_EQ(0xB10, sync[0].addr);
    EXPECT_EQ(0, sync[0].value);
    for (size_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(0xB00, sync[i].addr) << i;
        EXPECT_EQ(0, sync[i].value) << i;
    }
    EXPECT_EQ(0xB10, sync[6].addr);
    EXPECT_EQ(1, sync[6].value);
    const long long t_lock = sync[0].t_ms;

    // The attached boards are read 3 s after the lock, 18 first.
    const long long t18 = frames_of_order(18, kOrderAttributes).at(0).t_ms;
    const long long t19 = frames_of_order(19, kOrderAttributes).at(0).t_ms;
    const long long t20 = frames_of_order(20, kOrderAttributes).at(0).t_ms;
    EXPECT_GE(t18 - t_lock, 3000);
    EXPECT_LE(t18 - t_lock, upper_bound(3000, slots, 3000));
    EXPECT_LE(t18, t19);
    EXPECT_LE(t19, t20);
    for (int board : {18, 19, 20})
        EXPECT_EQ(2, card_state(board)) << "board " << board;

    // VLAN values: 2 for slot 101, 1 for slot 102, 2 for every card slot.
    const Json::Value vlan = slot_status(18)["card"]["vlan"];
    EXPECT_EQ(2, vlan[std::to_string(netswitch_port(101))].asInt());
    EXPECT_EQ(1, vlan[std::to_string(netswitch_port(102))].asInt());
    for (int slot = 1; slot <= slots; ++slot)
        EXPECT_EQ(2, vlan[std::to_string(netswitch_port(slot))].asInt()) << "slot " << slot;

    // Card slots powered in slot order, one slot position per 100 ms, after the boards.
    const std::vector<int> present = present_card_slots(slots);
    ASSERT_FALSE(present.empty());
    const std::vector<long long> on = power_on_times(slots);
    for (int slot = 1; slot <= slots; ++slot) {
        const bool has = std::find(present.begin(), present.end(), slot) != present.end();
        EXPECT_EQ(has, on[static_cast<size_t>(slot)] >= 0) << "slot " << slot;
    }
    EXPECT_GE(on[static_cast<size_t>(present[0])], t20);
    const long long stamp_slack = 50 + okltest::late_bound(0);
    for (size_t i = 1; i < present.size(); ++i) {
        const long long gap = on[static_cast<size_t>(present[i])] - on[static_cast<size_t>(present[i - 1])];
        const long long positions = present[i] - present[i - 1];
        // Counted from the first power-on: the simulator stamps a write when it gets to it,
        // so one it took late makes the next gap short although the server kept its pace.
        // The first stamp itself may be late by the simulator's wake-up delay: the slack
        // allows that; a server that skipped its pauses still falls short over the row.
        const long long since_first = on[static_cast<size_t>(present[i])] - on[static_cast<size_t>(present[0])];
        EXPECT_GE(since_first, (present[i] - present[0]) * 100 - stamp_slack) << "slot " << present[i];
        // Late by at most a little: a busy machine delays a power-on by up to a second or so.
        EXPECT_LE(gap, positions * 100 + 2000) << "slot " << present[i];
    }

    // Each card's attribute request 3 s after its power-on, and no later than one card
    // round after the card thread was free for it (other cards' initialisation, network
    // set-up above all, keeps the thread busy); every card normal.
    std::vector<std::pair<long long, int>> card_frames;
    for (int slot : present)
        for (const Frame &f : frames(slot))
            if (!f.broadcast)
                card_frames.push_back({f.t_ms, slot});
    for (int slot : present) {
        const std::vector<Frame> attr = frames_of_order(slot, kOrderAttributes);
        ASSERT_FALSE(attr.empty()) << "slot " << slot;
        const long long due = on[static_cast<size_t>(slot)] + 3000;
        long long busy_until = 0;
        for (const auto &cf : card_frames)
            if (cf.second != slot && cf.first <= attr[0].t_ms)
                busy_until = std::max(busy_until, cf.first);
        EXPECT_GE(attr[0].t_ms, due) << "slot " << slot;
        EXPECT_LE(attr[0].t_ms - std::max(due, busy_until), upper_bound(0, slots, 3000)) << "slot " << slot;
        EXPECT_EQ(2, card_state(slot)) << "slot " << slot;
    }

    // The lock goes at the last card's second visit in the normal state: at least one
    // card-thread pause after it became normal (finished cards are passed over without a
    // pause, so not a whole round).
    double last_normal = 0;
    Log all;
    all.rewind();
    for (const std::string &l : all.lines())
        if (l.find("workstatus change to 2") != std::string::npos && l.find("okl_hwsrv") != std::string::npos)
            last_normal = std::max(last_normal, log_time(l, "[TIME:"));
    const double over = log_time(over_line, "-- ");
    const double locked = log_time(lock_line, "Get Device LOCK = ");
    EXPECT_GE(over - last_normal, 0.020);
    EXPECT_EQ(log_time(over_line, "INIT over time ="), locked);

    // The server's version record, through the tool's argument list.
    EXPECT_NE(std::string::npos, okltest::read_file(okltest::path("/tmp/standin.log")).find("okl_version okl_hwsrv 1.0.4\n"));

    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}

}  // namespace hwsrvtest

#endif
