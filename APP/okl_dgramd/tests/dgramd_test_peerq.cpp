// The per-peer queues of okl_dgramd: a peer's budget in bytes, the bound of the whole and
// who gives way when it is reached, serving in turn, and drops told once per burst.
#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_dgramd_peerq.h"

using okl_dgramd::PeerDrops;
using okl_dgramd::PeerQueues;

namespace {

constexpr size_t kCost = PeerQueues::kDatagramCost;
constexpr size_t kBudget = 3000;
constexpr size_t kLargest = 2048;  // the most a datagram pushed holds

sockaddr_in peer(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

std::string dgram(size_t size, int tag)
{
    std::string d = std::to_string(tag) + ":";
    d.resize(size, '.');
    return d;
}

// Everything waiting, in serving order.
std::vector<std::string> pop_all(PeerQueues &q, std::vector<int> *ports = nullptr)
{
    std::vector<std::string> out;
    sockaddr_in from{};
    std::string d;
    while (q.pop(from, d)) {
        out.push_back(d);
        if (ports != nullptr)
            ports->push_back(ntohs(from.sin_port));
    }
    return out;
}

size_t told_for(const std::vector<PeerDrops> &drops, int port)
{
    size_t n = 0;
    for (const PeerDrops &d : drops)
        if (ntohs(d.addr.sin_port) == port)
            n += d.count;
    return n;
}

}  // namespace

// One peer alone: it keeps what its budget in bytes holds, each datagram charged its bytes
// and the fixed cost, whatever their count; the excess (the newest) is dropped and told once
// its queue has run empty.
TEST(PeerQueues, APeerKeepsWhatItsBudgetInBytesHolds)
{
    struct Case {
        size_t size;
        int pushed;
        int kept;
    };
    const Case cases[] = {
        {0, 20, static_cast<int>(kBudget / kCost)},  // empty datagrams still cost
        {10, 200, static_cast<int>(kBudget / (10 + kCost))},
        {kBudget / 3 - kCost, 5, 3},                  // exactly three fill the budget
        {kBudget / 3 - kCost + 1, 5, 2},
        {kBudget - kCost, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        PeerQueues q(kBudget, kLargest);
        int kept = 0;
        for (int i = 0; i < c.pushed; ++i)
            kept += q.push(peer(1000), dgram(c.size, i), 0) ? 1 : 0;
        EXPECT_EQ(c.kept, kept);
        EXPECT_EQ(static_cast<size_t>(c.kept), q.waiting(peer(1000)));
        EXPECT_LE(q.charged(), q.limit());
        if (c.kept > 0) {
            EXPECT_EQ(c.kept * (c.size + kCost) + PeerQueues::kPeerCost, q.charged());
        }
        std::vector<std::string> want;
        for (int i = 0; i < c.kept; ++i)
            want.push_back(dgram(c.size, i));
        EXPECT_TRUE(q.take_drops().empty()) << "told before the burst ended";
        EXPECT_EQ(want, pop_all(q)) << "the first ones kept, in order";
        EXPECT_EQ(0u, q.charged());
        const std::vector<PeerDrops> drops = q.take_drops();
        if (c.pushed > c.kept) {
            ASSERT_EQ(1u, drops.size());
            EXPECT_EQ(1000, ntohs(drops[0].addr.sin_port));
            EXPECT_EQ(static_cast<size_t>(c.pushed - c.kept), drops[0].count);
            EXPECT_FALSE(drops[0].still_sending);
            EXPECT_FALSE(drops[0].gave_way) << "its own excess told as given up for others";
        } else {
            EXPECT_TRUE(drops.empty());
        }
        EXPECT_TRUE(q.take_drops().empty()) << "told twice";
    }
    // A buffer too small for one datagram of the largest size is taken as that.
    EXPECT_EQ(kLargest + kCost, PeerQueues(100, kLargest).budget());
    EXPECT_EQ(PeerQueues::kShares * (kLargest + kCost), PeerQueues(100, kLargest).limit());
}

// A burst of 200 short commands is kept whole with the budget of the usual socket buffer.
TEST(PeerQueues, ABurstOfTwoHundredCommandsFitsTheUsualBudget)
{
    PeerQueues q(212992, kLargest);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(q.push(peer(1000), "#VID " + std::to_string(i % 16 + 1) + ">17\r", 0)) << i;
    EXPECT_EQ(200u, pop_all(q).size());
    EXPECT_TRUE(q.take_drops().empty());
}

// Peers are served one datagram each in turn, in the order they first had one waiting; each
// peer's own in the order sent.
TEST(PeerQueues, PeersAreServedInTurn)
{
    PeerQueues q(kBudget, kLargest);
    const std::vector<std::pair<int, std::string>> pushed = {{1, "a1"}, {1, "a2"}, {1, "a3"}, {2, "b1"},
                                                             {3, "c1"}, {3, "c2"}};
    for (const auto &p : pushed)
        ASSERT_TRUE(q.push(peer(p.first), p.second, 0));
    std::vector<int> ports;
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "a3"}), pop_all(q, &ports));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 3, 1}), ports);
    // A peer that comes back after its queue ran empty goes behind the others.
    ASSERT_TRUE(q.push(peer(1), "a4", 0));
    ASSERT_TRUE(q.push(peer(2), "b2", 0));
    sockaddr_in from{};
    std::string d;
    ASSERT_TRUE(q.pop(from, d));
    ASSERT_TRUE(q.push(peer(1), "a5", 0));
    EXPECT_EQ((std::vector<std::string>{"b2", "a5"}), pop_all(q));
    EXPECT_EQ("a4", d);
}

// Flooders fill the whole: a quiet peer's command is kept, the peer holding the most giving
// way (its newest goes, told as given up for others); a flooder that holds the most itself
// loses its own (told as its own excess), and nobody gives way for a datagram that would not
// fit all the same.
TEST(PeerQueues, WhenTheWholeIsFullThePeerHoldingTheMostGivesWay)
{
    PeerQueues q(kBudget, kLargest);
    const size_t size = kBudget / 3 - kCost;  // three fill a budget
    auto waiting = [&] {
        std::vector<size_t> w;
        for (int f = 0; f < 12; ++f)
            w.push_back(q.waiting(peer(100 + f)));
        return w;
    };
    // Twelve flooders take turns, five datagrams each: the whole cannot hold them.
    size_t pushed = 0, refused = 0;
    for (int round = 0; round < 5; ++round)
        for (int f = 0; f < 12; ++f) {
            const std::vector<size_t> before = waiting();
            ++pushed;
            if (!q.push(peer(100 + f), dgram(size, round), 0)) {
                ++refused;
                EXPECT_EQ(before, waiting()) << "somebody gave way for a datagram dropped all the same";
            }
            ASSERT_LE(q.charged(), q.limit());
        }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(q.charged() + PeerQueues::kPeerCost + 2 + kCost, q.limit()) << "the whole is not full";
    // The quiet peer's command is kept; a flooder holding the most loses its newest.
    const std::vector<size_t> before = waiting();
    ++pushed;
    EXPECT_TRUE(q.push(peer(7), "#\r", 0)) << "the quiet peer's command was dropped";
    EXPECT_EQ(1u, q.waiting(peer(7)));
    const std::vector<size_t> after = waiting();
    size_t lost = 0;
    for (size_t f = 0; f < after.size(); ++f) {
        EXPECT_LE(after[f], before[f]);
        if (after[f] < before[f]) {
            EXPECT_EQ(*std::max_element(before.begin(), before.end()), before[f]) << "not the one holding the most";
        }
        lost += before[f] - after[f];
    }
    EXPECT_EQ(1u, lost);
    EXPECT_LE(q.charged(), q.limit());
    // The quiet peer sends more while it holds less than the biggest; then its own go.
    int kept = 1;
    while (++pushed, q.push(peer(7), dgram(size, kept), 0))
        ++kept;
    ++refused;
    EXPECT_LE(static_cast<size_t>(kept) * (size + kCost), kBudget);
    EXPECT_LE(q.charged(), q.limit());
    // Every datagram either comes out or is told as dropped, once: those refused as their
    // peer's own excess, those given up after they were kept as given up for others.
    const size_t served = pop_all(q).size();
    size_t own = 0, for_others = 0;
    for (const PeerDrops &d : q.take_drops()) {
        (d.gave_way ? for_others : own) += d.count;
        if (d.gave_way) {
            EXPECT_NE(7, ntohs(d.addr.sin_port)) << "the quiet peer gave way";
        }
    }
    EXPECT_EQ(refused, own);
    EXPECT_EQ(pushed - refused - served, for_others);
    EXPECT_LE(lost, for_others);
    EXPECT_EQ(0u, q.charged());
    EXPECT_EQ(0u, q.peers());
}

// Each peer kept is charged besides its datagrams: many peers with a datagram each stay
// within the bound of the whole; those that find no room are told together.
TEST(PeerQueues, ThePeersKeptAreBounded)
{
    PeerQueues q(kBudget, kLargest);
    const size_t most = q.limit() / (PeerQueues::kPeerCost + kCost);
    size_t kept = 0;
    for (int p = 1; p <= 1000; ++p)
        kept += q.push(peer(p), "", 0) ? 1 : 0;
    EXPECT_EQ(most, kept);
    EXPECT_EQ(most, q.peers());
    EXPECT_LE(q.charged(), q.limit());
    EXPECT_TRUE(q.take_drops().empty());
    EXPECT_EQ(most, pop_all(q).size());
    const std::vector<PeerDrops> drops = q.take_drops();
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(0, drops[0].addr.sin_port);
    EXPECT_EQ(1000 - most, drops[0].count);
}

// A flood that never lets its queue run empty is told once a minute meanwhile.
TEST(PeerQueues, AFloodThatNeverEndsIsToldOnceAMinute)
{
    PeerQueues q(kBudget, kLargest);
    sockaddr_in from{};
    std::string d;
    size_t dropped = 0;
    std::vector<PeerDrops> told;
    // 150 s of a datagram every 10 ms, one served for every two sent.
    for (u64 t = 0; t <= 150000; t += 10) {
        dropped += q.push(peer(1000), dgram(100, 0), t) ? 0 : 1;
        if (t % 20 == 0)
            q.pop(from, d);
        for (const PeerDrops &p : q.take_drops())
            told.push_back(p);
    }
    ASSERT_EQ(2u, told.size());
    EXPECT_TRUE(told[0].still_sending && told[1].still_sending);
    pop_all(q);
    for (const PeerDrops &p : q.take_drops())
        told.push_back(p);
    ASSERT_EQ(3u, told.size());
    EXPECT_FALSE(told[2].still_sending);
    EXPECT_EQ(dropped, told_for(told, 1000));
}
