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

// Runs fake cards in a simulated chassis and checks which of them hear the controller's bytes and
// which replies get back. A test sets power and routing, sends a request, moves the clock `now`
// (microseconds) by hand and collects with out() what has arrived by then. Faults are set per slot
// on the chassis, and the loops over independent cases build a new chassis each time so that
// neither faults nor heard frames carry over.
const char *kChassis = R"({"ports": 34, "slots": {"1": {"kind": "fake"}, "2": {"kind": "fake"},
  "3": {"kind": "fake"}, "19": {"kind": "fake"}}})";

class Uart : public ChassisTest {
protected:
    void SetUp() override { build(kChassis); }
    // Gives a full reply only without pacing or a delay fault. With either, the clock has to move
    // between send() and out(), and an empty result may just mean that nothing has arrived yet.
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
        // Bit 0 is slot 1, so 0x07 powers slots 1 to 3. 0xFF also covers slot 5, which kChassis
        // leaves empty: that case stays silent for want of a card, not of power.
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
    // The first open_pipe() finds nothing waiting, hence the test for empty. Clearing after the
    // send keeps the frame from going out twice if one route change makes several routing writes.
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
    // The clock has not moved since send(). The route change itself hands the bytes in flight to
    // slot 1 as a complete frame, so they are neither lost nor heard by slot 3.
    open_pipe(3);
    EXPECT_EQ(fake(1)->frames.size(), 1u);
    EXPECT_TRUE(fake(3)->frames.empty());
}

TEST_F(Uart, AReplyGetsBackOnlyWhileItsCardIsStillRouted)
{
    power_all_on();
    open_pipe(1);
    // The delay is in milliseconds while `now` counts microseconds; a count of -1 keeps the fault
    // on for every reply.
    c->faults(1).set(oklsim::ReplyFault::delay, 50, -1);
    EXPECT_TRUE(exchange(kBoardAttr).empty());
    close_pipes();
    // 60 ms is past the 50 ms delay, so the reply came due with the route closed. It is dropped,
    // not kept: the last out() of this test holds one reply, not two.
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
        // A failed ASSERT_ returns only from the lambda it stands in, so the loop still goes on to
        // the next fault.
        std::function<void(const Bytes &)> check;
    } cases[] = {
        {"silence", oklsim::ReplyFault::silence, 0, [](const Bytes &r) { EXPECT_TRUE(r.empty()); }},
        {"bad status", oklsim::ReplyFault::status, 0xF5,
         [&](const Bytes &r) {
             // Only the status at index 4 changes. The check byte is expected to stay 0x5C,
             // although the new bytes add up to 0x57.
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
             // 7 + 300 = 307 bytes. The length byte would need 2 + 300 = 302, more than a byte
             // holds, so it stops at 0xFF and no longer tells where the frame ends.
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
    // Each fault keeps its own count. Replies 0 and 1 use up the status fault, reply 2 carries
    // 0xFA again, and all three come 20 ms late.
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
    // The card's own output is picked up by tick(), without a request. Unrouted, it is thrown
    // away: the out() after routing holds one copy of `done`, not two.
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
    // The request is 6 bytes, so the card has the whole frame at 6 * 521 = 3126 us and not a
    // microsecond earlier. The 7 reply bytes complete one by one from 3647 us to 6773 us, and the
    // out() calls collect them as 1, 5 and 1.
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
    // Neither power nor route is set again after insert(): both belong to the slot and outlast the
    // swap of cards.
    EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 1));
}

// What a card sent is lost the moment its pipe closes: it never holds the line for the card
// routed next (a reply that the controller abandoned, or a backlog of replies).
TEST_F(Uart, PacedBytesOfACardNoLongerRoutedAreDroppedAtOnce)
{
    // One reply of 4007 bytes needs about 2.1 s at 521 us a byte; 30 replies of 107 bytes need
    // about 1.7 s. Left on the line, either would push slot 2's exchange past the 1 s limit
    // checked below.
    struct Case {
        const char *name;
        int requests;   // sent to slot 1 back to back
        long overlong;  // bytes added to each of its replies
    } cases[] = {
        {"one long reply abandoned", 1, 4000},
        {"replies still queued", 30, 100},
    };
    const uint64_t byte_us = oklsim::byte_time_us(19200);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        build(kChassis, true);
        power_all_on();
        open_pipe(1);
        c->faults(1).set(oklsim::ReplyFault::overlong, k.overlong, -1);
        for (int i = 0; i < k.requests; ++i)
            send(kBoardAttr);
        // Six byte times for each request and ten more. With one request the reply starts after
        // the sixth, so ten of its bytes are out and the route changes in mid-frame.
        now += (6 * k.requests + 10) * byte_us;
        Bytes got = out();
        ASSERT_FALSE(got.empty()) << "slot 1 is sending";
        ASSERT_EQ(got[0], 0xEB);

        open_pipe(2);
        EXPECT_EQ(c->next_due_us(), UINT64_MAX) << "nothing of slot 1 is left on the line";
        uint64_t t0 = now;
        send(kBoardAttr);
        Bytes reply;
        while (reply.size() < 7 && now < t0 + 5000000) {
            // These 1 ms steps are why the limit below allows 1000 us on top of the 13 byte times.
            now += 1000;
            Bytes b = out();
            reply.insert(reply.end(), b.begin(), b.end());
        }
        EXPECT_EQ(reply, FakeCard::reply_to(0x00, 2));
        EXPECT_LT(now - t0, 1000000u) << "the exchange with slot 2 waited for slot 1's bytes";
        EXPECT_LE(now - t0, 13 * byte_us + 1000) << "its own 13 bytes on the line";
        EXPECT_GT(c->status_json()["uart"]["bytes_cut"].asUInt64(), static_cast<uint64_t>(k.overlong / 2));
    }
}

TEST_F(Uart, ADelayedReplyDueAfterItsRouteClosedNeverTakesTheLine)
{
    build(kChassis, true);
    power_all_on();
    open_pipe(1);
    // The request is heard at 6 * 521 = 3126 us, so the reply is due at about 8126 us. The route
    // moves at 5210 us and the clock then passes the due time, where 4007 bytes would otherwise
    // start to fill the line.
    c->faults(1).set(oklsim::ReplyFault::delay, 5, -1);
    c->faults(1).set(oklsim::ReplyFault::overlong, 4000, -1);
    send(kBoardAttr);
    now += 10 * oklsim::byte_time_us(19200);  // heard; the reply is not due yet
    open_pipe(2);
    now += 10000;
    EXPECT_TRUE(out().empty());
    EXPECT_EQ(c->next_due_us(), UINT64_MAX);
    send(kBoardAttr);
    now += 13 * oklsim::byte_time_us(19200);
    EXPECT_EQ(out(), FakeCard::reply_to(0x00, 2));
}

// Appends the sum, modulo 256, of all bytes after the first. For EB 5F 00 01 FA that is 5F + 00 +
// 01 + FA = 15A, so 5A is added.
oklsim::Bytes with_check(oklsim::Bytes f)
{
    uint8_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i)
        sum = static_cast<uint8_t>(sum + f[i]);
    f.push_back(sum == 0xEB ? 0x14 : sum);
    return f;
}

TEST_F(Uart, ShortFaultCutsTheReplyToAWellFormedFrame)
{
    // The fake card answers EB 5F 00 02 FA 01 5C.
    struct Case {
        // Total length wanted, check byte included. 6 drops the parameter 01 and lowers the length
        // byte to 1; 5 drops the status too. 7 and 200 are not below the reply's own 7 bytes, so
        // it passes whole.
        long n;
        long status;  // -1: no status fault
        Bytes expect;
    } cases[] = {
        {6, -1, with_check({0xEB, 0x5F, 0x00, 0x01, 0xFA})},
        {5, -1, with_check({0xEB, 0x5F, 0x00, 0x00})},
        {6, 0xF1, with_check({0xEB, 0x5F, 0x00, 0x01, 0xF1})},
        {7, -1, FakeCard::reply_to(0x00, 1)},
        {200, -1, FakeCard::reply_to(0x00, 1)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        build(kChassis);
        power_all_on();
        open_pipe(1);
        // With both faults set, the check byte covers the changed status: 5F + 00 + 01 + F1 ends
        // in 51. The status fault alone leaves the old check byte.
        c->faults(1).set(oklsim::ReplyFault::short_frame, k.n, 1);
        if (k.status >= 0)
            c->faults(1).set(oklsim::ReplyFault::status, k.status, 1);
        EXPECT_EQ(exchange(kBoardAttr), k.expect);
        EXPECT_EQ(exchange(kBoardAttr), FakeCard::reply_to(0x00, 1)) << "count 1";
    }
    // A check sum of 0xEB travels as 0x14, as the card would send it.
    EXPECT_EQ(with_check({0xEB, 0x5F, 0x8C}).back(), 0x14);
}

TEST_F(Uart, MatchLimitsAFaultToRepliesOfOneRequest)
{
    const Bytes get14{0xEB, 0x5F, 0x80, 0x03, 0x00, 0x01, 0x0E, 0xA5};
    const Bytes get14_port2{0xEB, 0x5F, 0x80, 0x03, 0x00, 0x02, 0x0E, 0xA5};
    const Bytes get15{0xEB, 0x5F, 0x80, 0x03, 0x00, 0x01, 0x0F, 0xA5};
    const Bytes set14{0xEB, 0x5F, 0x80, 0x04, 0x01, 0x01, 0x0E, 0x02, 0xA5};
    const Bytes list{0xEB, 0x5F, 0x80, 0x02, 0x06, 0x01, 0xA5};
    oklsim::FaultMatch m;
    std::string err;
    // Order 0x80, then parameters 0x00, anything, 14 (0x0E). get15 fails on the third parameter,
    // set14 and list on the first, kBoardAttr on the order; get14_port2 passes through the
    // wildcard.
    ASSERT_TRUE(oklsim::parse_fault_match("0x80,0x00,*,14", m, err)) << err;
    power_all_on();
    open_pipe(1);
    c->faults(1).set(oklsim::ReplyFault::silence, 0, 2, m);
    struct Step {
        const Bytes *request;
        bool silenced;
    } steps[] = {
        {&kBoardAttr, false}, {&get15, false}, {&set14, false}, {&list, false},
        {&get14, true},       {&get15, false}, {&get14_port2, true},
        {&get14, false},  // the count of 2 was used by matching replies only
    };
    for (const auto &st : steps) {
        Bytes r = exchange(*st.request);
        EXPECT_EQ(r.empty(), st.silenced) << oklsim::hex_bytes(*st.request);
    }
    EXPECT_TRUE(c->faults(1).empty());

    // Two requests in one write: only the reply to the matching one is touched.
    ASSERT_TRUE(oklsim::parse_fault_match("0x80", m, err)) << err;
    c->faults(1).set(oklsim::ReplyFault::status, 0xF7, -1, m);
    Bytes both = kBoardAttr;
    both.insert(both.end(), list.begin(), list.end());
    // Both replies are 7 bytes, so the second status sits at 7 + 4. Each reply is matched against
    // its own request, not against the latest one.
    Bytes r = exchange(both);
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(r[4], 0xFA) << "reply to order 0x00";
    EXPECT_EQ(r[7 + 4], 0xF7) << "reply to order 0x80";

    // What the card sends on its own counts as answering the last request it heard.
    fake(1)->send_on_tick = FakeCard::reply_to(0x20, 1);
    c->tick(now);
    EXPECT_EQ(out()[4], 0xF7) << "last heard: order 0x80";
    exchange(kBoardAttr);
    fake(1)->send_on_tick = FakeCard::reply_to(0x20, 1);
    c->tick(now);
    EXPECT_EQ(out()[4], 0xFA) << "last heard: order 0x00";
}

TEST(FaultMatch, ParsesOrderAndBytesAndRefusesTheRest)
{
    oklsim::FaultMatch m;
    std::string err;
    ASSERT_TRUE(oklsim::parse_fault_match("0x80,0,*,0x0e", m, err)) << err;
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.text(), "0x80,0x00,*,0x0E");
    ASSERT_TRUE(oklsim::parse_fault_match("34", m, err)) << err;
    EXPECT_EQ(m.text(), "0x22");
    // `*` is refused as the order though allowed for later bytes, each number must fit in a byte,
    // and no field may be empty.
    for (const char *bad : {"", "*", "0x80,", ",1", "256", "0x80,0x100", "0x80,x", "0x80,**", "-1"}) {
        oklsim::FaultMatch keep;
        EXPECT_FALSE(oklsim::parse_fault_match(bad, keep, err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
        EXPECT_FALSE(keep.active) << bad;
    }
    std::string many = "0x80";
    for (int i = 0; i < 140; ++i)
        many += ",1";
    EXPECT_FALSE(oklsim::parse_fault_match(many, m, err));
    // A request shorter than the bytes asked for never matches, nor does no request.
    ASSERT_TRUE(oklsim::parse_fault_match("0x80,0x06,0x01,0xA5", m, err));
    // The match asks for three parameters and the length byte here says 2. The 0xA5 that follows
    // would fit, but it is the check byte.
    const Bytes list{0xEB, 0x5F, 0x80, 0x02, 0x06, 0x01, 0xA5};
    EXPECT_FALSE(m.matches(&list)) << "the check byte takes no part";
    EXPECT_FALSE(m.matches(nullptr));
}

}  // namespace
