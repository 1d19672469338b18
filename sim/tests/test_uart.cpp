// The card-UART router: who hears the controller, whose reply gets back, faults and pacing.
#include "chassis_fixture.h"

#include <algorithm>
#include <functional>

#include "text_util.h"

using oklsim::Bytes;
using oklsimtest::ChassisTest;
using oklsimtest::FakeCard;
using oklsimtest::kBoardAttr;

namespace {

const char *kChassis = R"({"ports": 34, "slots": {"1": {"kind": "fake"}, "2": {"kind": "fake"},
  "3": {"kind": "fake"}, "19": {"kind": "fake"}}})";

class Uart : public ChassisTest {
protected:
    void SetUp() override { build(kChassis); }
    Bytes exchange(const Bytes &req)
    {
        send(req);
        return out();
    }
};

TEST_F(Uart, OnlyAPresentPoweredRoutedCardHearsAndAnswers)
{
    struct Case {
        const char *name;
        uint8_t power0;  // register 0x110
        int route;       // slot routed, 0 none
        int hearer;      // slot expected to hear and answer, 0 none
    } cases[] = {
        {"powered, not routed", 0x07, 0, 0},
        {"routed, not powered", 0x00, 1, 0},
        {"routed to another powered card", 0x07, 2, 2},
        {"powered and routed", 0x07, 1, 1},
        {"routed to an empty slot", 0xFF, 5, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        build(kChassis);
        wr(0x110, k.power0);
        if (k.route)
            open_pipe(k.route);
        Bytes reply = exchange(kBoardAttr);
        for (int s : {1, 2, 3}) {
            bool hears = s == k.hearer;
            EXPECT_EQ(fake(s)->frames.size(), hears ? 1u : 0u) << "slot " << s;
        }
        EXPECT_EQ(reply, k.hearer ? FakeCard::reply_to(0x00, k.hearer) : Bytes());
    }
}

TEST_F(Uart, Slot19IsReachedThroughItsModeRegister)
{
    open_pipe(19);
    EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 19));
}

TEST_F(Uart, BroadcastIsHeardByEveryRoutedCardAndAnsweredByNone)
{
    power_all_on();
    open_broadcast(0x07, 0x00, 0x00);  // slots 1, 2, 3
    Bytes swready{0xEB, 0x5F, 0x0D, 0x02, 0x00, 0x01, 0xA5};
    EXPECT_TRUE(exchange(swready).empty());
    for (int s : {1, 2, 3}) {
        ASSERT_EQ(fake(s)->frames.size(), 1u) << s;
        EXPECT_TRUE(fake(s)->frames[0].broadcast);
        EXPECT_EQ(fake(s)->frames[0].bytes, swready);
    }
    now += 100000;
    EXPECT_TRUE(out().empty());
    // An unpowered card among the routed ones hears nothing.
    wr(0x110, 0x05);
    send(swready);
    EXPECT_EQ(fake(1)->frames.size(), 2u);
    EXPECT_EQ(fake(2)->frames.size(), 1u);
}

TEST_F(Uart, BytesSentBeforeARouteChangeGoToTheOldRoute)
{
    power_all_on();
    // The server takes in what waits on the pty at a routing write; here that is a frame
    // the controller wrote just before closing the route to slot 1.
    Bytes waiting;
    c->set_uart_drain([&] {
        if (!waiting.empty())
            send(waiting), waiting.clear();
    });
    open_pipe(1);
    waiting = kBoardAttr;
    open_pipe(2);
    ASSERT_EQ(fake(1)->frames.size(), 1u);
    EXPECT_TRUE(fake(2)->frames.empty());
    EXPECT_TRUE(out().empty()) << "slot 1's reply is cut: the route moved on";
    EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 2));
}

TEST_F(Uart, PacedBytesStillInFlightGoToTheOldRoute)
{
    build(kChassis, true);
    power_all_on();
    open_pipe(1);
    send(kBoardAttr);
    EXPECT_TRUE(fake(1)->frames.empty()) << "not yet on the line";
    open_pipe(3);
    EXPECT_EQ(fake(1)->frames.size(), 1u);
    EXPECT_TRUE(fake(3)->frames.empty());
}

TEST_F(Uart, AReplyGetsBackOnlyWhileItsCardIsStillRouted)
{
    power_all_on();
    open_pipe(1);
    c->faults(1).set(oklsim::ReplyFault::delay, 50, -1);
    EXPECT_TRUE(exchange(kBoardAttr).empty());
    close_pipes();
    now += 60000;
    EXPECT_TRUE(out().empty());
    open_pipe(1);
    send(kBoardAttr);
    now += 49000;
    EXPECT_TRUE(out().empty());
    now += 1000;
    EXPECT_EQ(out(), FakeCard::reply_to(0x00, 1));
}

TEST_F(Uart, ReplyFaults)
{
    const Bytes good = FakeCard::reply_to(0x00, 1);  // EB 5F 00 02 FA 01 5C
    struct Case {
        const char *name;
        oklsim::ReplyFault kind;
        long arg;
        std::function<void(const Bytes &)> check;
    } cases[] = {
        {"silence", oklsim::ReplyFault::silence, 0, [](const Bytes &r) { EXPECT_TRUE(r.empty()); }},
        {"bad status", oklsim::ReplyFault::status, 0xF5,
         [&](const Bytes &r) {
             Bytes expect = good;
             expect[4] = 0xF5;
             EXPECT_EQ(r, expect);
         }},
        {"noise", oklsim::ReplyFault::noise, 40,
         [&](const Bytes &r) {
             ASSERT_EQ(r.size(), good.size() + 40);
             for (size_t i = 0; i < 40; ++i)
                 EXPECT_NE(r[i], 0xEB) << "noise must leave the frame findable";
             EXPECT_EQ(Bytes(r.begin() + 40, r.end()), good);
         }},
        {"0xEB inside", oklsim::ReplyFault::eb, 0,
         [&](const Bytes &r) {
             ASSERT_EQ(r.size(), good.size() + 1);
             EXPECT_EQ(r[0], 0xEB);
             EXPECT_EQ(std::count(r.begin() + 1, r.end(), 0xEB), 1);
         }},
        {"over-long", oklsim::ReplyFault::overlong, 300,
         [&](const Bytes &r) {
             ASSERT_EQ(r.size(), good.size() + 300);
             EXPECT_EQ(r[3], 0xFF) << "com_len grows up to its limit";
             EXPECT_EQ(r.back(), good.back());
         }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        build(kChassis);
        power_all_on();
        open_pipe(1);
        c->faults(1).set(k.kind, k.arg, 1);
        k.check(exchange(kBoardAttr));
        EXPECT_EQ(exchange(kBoardAttr), good) << "count 1: the next reply is whole again";
    }
}

TEST_F(Uart, FaultsCombineAndCountDown)
{
    power_all_on();
    open_pipe(1);
    c->faults(1).set(oklsim::ReplyFault::status, 0xF1, 2);
    c->faults(1).set(oklsim::ReplyFault::delay, 20, -1);
    for (int i = 0; i < 3; ++i) {
        send(kBoardAttr);
        EXPECT_TRUE(out().empty());
        now += 20000;
        Bytes r = out();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[4], i < 2 ? 0xF1 : 0xFA) << i;
    }
    c->faults(1).clear();
    EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 1));
}

TEST_F(Uart, WhatACardSendsOnItsOwnIsLostUnlessItIsRouted)
{
    power_all_on();
    Bytes done{0xEB, 0x5F, 0x20, 0x02, 0xFA, 0x09, 0x23};
    fake(2)->send_on_tick = done;
    c->tick(now);
    EXPECT_TRUE(out().empty());
    open_pipe(2);
    fake(2)->send_on_tick = done;
    c->tick(now);
    EXPECT_EQ(out(), done);
    wr(0x110, 0x05);  // slot 2 loses power: it stays silent
    fake(2)->send_on_tick = done;
    c->tick(now);
    EXPECT_TRUE(out().empty());
}

TEST_F(Uart, PacingTakesTenBitTimesPerByteEachWay)
{
    build(kChassis, true);
    long baud = 19200;
    c->set_baud_source([&] { return baud; });
    const uint64_t byte_us = 521;  // 10 bits at 19200 baud, rounded
    power_all_on();
    open_pipe(1);
    uint64_t t0 = now;
    send(kBoardAttr);
    now = t0 + 6 * byte_us - 1;
    EXPECT_TRUE(out().empty());
    EXPECT_TRUE(fake(1)->frames.empty());
    now = t0 + 6 * byte_us;
    EXPECT_TRUE(out().empty()) << "the reply's first byte is still on the line";
    EXPECT_EQ(fake(1)->frames.size(), 1u);
    now += byte_us;
    EXPECT_EQ(out().size(), 1u);
    now += 5 * byte_us;
    EXPECT_EQ(out().size(), 5u);
    now += byte_us;
    EXPECT_EQ(out().size(), 1u);
    EXPECT_EQ(c->next_due_us(), UINT64_MAX);
    // The line follows the port's speed.
    baud = 115200;
    t0 = now;
    send(kBoardAttr);
    now = t0 + 13 * oklsim::byte_time_us(115200);
    EXPECT_EQ(out(), FakeCard::reply_to(0x00, 1));
}

TEST_F(Uart, RemovedCardsFallSilentAtOnce)
{
    power_all_on();
    open_pipe(1);
    c->faults(1).set(oklsim::ReplyFault::delay, 10, -1);
    send(kBoardAttr);
    std::string err;
    ASSERT_TRUE(c->remove(1, now, err)) << err;
    now += 20000;
    EXPECT_TRUE(out().empty());
    EXPECT_TRUE(exchange(kBoardAttr).empty());
    Json::Value card(Json::objectValue);
    card["kind"] = "fake";
    ASSERT_TRUE(c->insert(1, card, now, err)) << err;
    EXPECT_TRUE(c->faults(1).empty()) << "faults belong to the card that was removed";
    EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 1));
}

}  // namespace
