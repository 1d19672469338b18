// Frame reassembly, check bytes, malformed input, broadcast and power as every card
// sees them.
#include <gtest/gtest.h>

#include <random>

#include "card_test_util.h"
#include "link_frame.h"

using namespace cardtest;

namespace {

// The board of the attribute example: type 0x2A, version 1.3, build 5, dual link,
// processor code 2, one parameter (14).
const char *kExampleCard =
    R"({"kind":"input","type":42,"version":"1.3","build":5,"link":"dual","chip":1,"parameters":{"14":0}})";
const char *kAttrRequest = "EB 5F 00 01 01 A5";
// 42 is 2A, version 1.3 is 13, build 5 is 05 and parameter 14 is 0E; the bytes from 5F to 0E sum
// to B9.
const char *kAttrReply = "EB 5F 00 06 01 2A 13 03 05 0E B9";

TEST(LinkCheck, SumsBytesAfterTheStartByte)
{
    EXPECT_EQ(oklsim::link_check(hex("EB 5F 14 01 01").data(), 5), 0x75);
    // 5F + 8C = EB: sent as 14.
    EXPECT_EQ(oklsim::link_check(hex("EB 5F 8C 00 00").data(), 5), 0x14);
    // Without a start byte the first byte counts too.
    EXPECT_EQ(oklsim::link_check(hex("01 02 03 04").data(), 4), 0x0A);
    // Three bytes are too few for a check, so the result is 0 and not the sum 5F.
    EXPECT_EQ(oklsim::link_check(hex("EB 5F 00").data(), 3), 0);
    EXPECT_EQ(oklsim::link_check(nullptr, 8), 0);
}

TEST(LinkCheck, NibblesAndHex)
{
    oklsim::Bytes b;
    // Each byte travels as its high digit in place and then its low digit. Neither half can be
    // 0xEB, so any value may be sent without looking like a start byte.
    oklsim::put_nibbles(b, 0xEB);
    EXPECT_EQ(hex(b), "E0 0B");
    EXPECT_EQ(hex(oklsim::take_nibbles(hex("E0 0B 10 01").data(), 4)), "EB 11");
    oklsim::Bytes parsed;
    EXPECT_TRUE(oklsim::from_hex("eb5f-00 01", parsed));
    EXPECT_EQ(hex(parsed), "EB 5F 00 01");
    // An odd digit or a letter outside hex is refused; the spaces, dash and lower case above are
    // accepted.
    EXPECT_FALSE(oklsim::from_hex("EB 5", parsed));
    EXPECT_FALSE(oklsim::from_hex("XY", parsed));
}

TEST(Reassembly, WholeFrameIsAnswered)
{
    auto c = card(3, kExampleCard);
    EXPECT_EQ(ask(*c, kAttrRequest), kAttrReply);
}

TEST(Reassembly, FrameInChunksIsAnsweredOnceComplete)
{
    const Bytes req = hex(kAttrRequest);
    // Six bytes give five places to cut; a fresh card for each keeps one case from helping the
    // next.
    for (size_t cut = 1; cut < req.size(); ++cut) {
        auto c = card(3, kExampleCard);
        Bytes out;
        c->receive(req.data(), cut, out, 10);
        EXPECT_TRUE(out.empty()) << "cut at " << cut;
        c->receive(req.data() + cut, req.size() - cut, out, 20);
        EXPECT_EQ(hex(out), kAttrReply) << "cut at " << cut;
    }
    auto c = card(3, kExampleCard);
    Bytes out;
    for (uint8_t b : req) {
        c->receive(&b, 1, out, 10);
    }
    EXPECT_EQ(hex(out), kAttrReply);
}

TEST(Reassembly, SeveralFramesInOneChunk)
{
    auto c = card(3, kExampleCard);
    EXPECT_EQ(ask(*c, std::string(kAttrRequest) + " " + kAttrRequest), std::string(kAttrReply) + " " + kAttrReply);
}

TEST(Reassembly, StartByteRestartsTheFrame)
{
    struct Case {
        const char *what;
        const char *bytes;
        const char *reply;
    };
    // An 0xEB restarts the frame wherever it arrives, which is why the second and third rows still
    // get one reply. 8C is 140, one above the longest length. A broken frame is met with silence,
    // not with a refusal code.
    const Case cases[] = {
        {"noise before the frame", "00 11 5F 22 EB 5F 00 01 01 A5", kAttrReply},
        {"frame cut by a new start", "EB 5F 12 EB 5F 00 01 01 A5", kAttrReply},
        {"start inside the payload", "EB 5F 80 03 EB 5F 00 01 01 A5", kAttrReply},
        {"second byte not 5F", "EB 50 00 01 01 A5", ""},
        {"length 0", "EB 5F 00 00 A5", ""},
        {"length above 139", "EB 5F 00 8C 01", ""},
        {"wrong check byte", "EB 5F 00 01 01 77", ""},
        {"trailing junk", "EB 5F 00 01 01 A5 00 FF 5F", kAttrReply},
    };
    for (const Case &k : cases) {
        auto c = card(3, kExampleCard);
        EXPECT_EQ(ask(*c, k.bytes), k.reply) << k.what;
        // Whatever came before, the next good frame is answered.
        EXPECT_EQ(ask(*c, kAttrRequest), kAttrReply) << k.what;
    }
}

TEST(Reassembly, SummedAndConstantCheckBytesAreBothAccepted)
{
    auto c = card(3, kExampleCard);
    // EB 5F 00 01 01 with its summed check 0x61.
    EXPECT_EQ(ask(*c, "EB 5F 00 01 01 61"), kAttrReply);
    // 5F + 00 + 01 + 01 is 61; A5 is accepted although it is not the sum.
    EXPECT_EQ(ask(*c, "EB 5F 00 01 01 A5"), kAttrReply);
}

TEST(Heard, RecordsFramesWithTimeAndMarksBadChecks)
{
    auto c = card(3, kExampleCard);
    ask(*c, kAttrRequest, 1234);
    // The check 77 is neither the sum 61 nor A5. The frame goes unanswered but is still recorded
    // and counted.
    ask(*c, "EB 5F 00 01 01 77", 1300);
    Json::Value h = c->heard();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0]["t_ms"].asUInt64(), 1234u);
    EXPECT_EQ(h[0]["hex"].asString(), kAttrRequest);
    EXPECT_FALSE(h[0]["broadcast"].asBool());
    EXPECT_FALSE(h[0].isMember("bad_check"));
    EXPECT_TRUE(h[1]["bad_check"].asBool());
    EXPECT_EQ(c->status()["frames_heard"].asUInt(), 2u);
}

TEST(Broadcast, HeardButNeverAnswered)
{
    auto c = card(3, kExampleCard);
    Bytes req = hex(kAttrRequest);
    // There is no output parameter here, so the frame is looked for in the heard list.
    c->receive_broadcast(req.data(), req.size(), 50);
    Json::Value h = c->heard();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0]["broadcast"].asBool());
    EXPECT_EQ(h[0]["hex"].asString(), kAttrRequest);
    // A broadcast frame half heard does not leak an answer into the next exchange.
    c->receive_broadcast(req.data(), 3, 60);
    EXPECT_EQ(ask(*c, kAttrRequest), kAttrReply);
}

TEST(Power, UnpoweredCardHearsNothingAndBootsSilently)
{
    auto c = card(3, R"({"kind":"input","boot_ms":300})");
    c->power(false, 100);
    EXPECT_EQ(ask(*c, kAttrRequest, 110), "");
    EXPECT_EQ(c->heard().size(), 0u);
    EXPECT_FALSE(c->status()["powered"].asBool());
    c->power(true, 200);
    // Power came on at 200 and boot_ms is 300, so at 400 the card is 200 ms in and silent, while
    // 500 is exactly the end of the start time and already gets an answer.
    EXPECT_EQ(ask(*c, kAttrRequest, 400), "");       // still starting
    EXPECT_NE(ask(*c, kAttrRequest, 500), "");       // started
}

TEST(Power, HalfFrameIsForgottenOverAPowerCycle)
{
    auto c = card(3, kExampleCard);
    Bytes req = hex(kAttrRequest);
    Bytes out;
    // Four of the six bytes arrive before the cut. If they were kept, the last two would complete
    // the frame and produce a reply.
    c->receive(req.data(), 4, out, 10);
    c->power(false, 20);
    c->power(true, 30);
    c->receive(req.data() + 4, req.size() - 4, out, 40);
    EXPECT_TRUE(out.empty());
}

TEST(Robustness, RandomBytesNeverCrashAnyKind)
{
    const char *kinds[] = {
        R"({"kind":"input","layout":"tlv","generation":1,"network":1,"firmware_update":true})",
        R"({"kind":"output","seamless":true,"firmware_update":true})",
        R"({"kind":"netswitch"})",
        R"({"kind":"controller"})",
        R"({"kind":"monitor"})",
    };
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(20240531);
    for (const char *k : kinds) {
        auto c = card(5, k);
        Bytes out;
        uint64_t now = 0;
        for (int round = 0; round < 3000; ++round) {
            // A chunk has 0 to 39 bytes, so empty writes are tried too.
            Bytes chunk(rng() % 40);
            for (uint8_t &b : chunk) {
                // Lean towards bytes that start and shape frames.
                uint32_t r = rng() % 8;
                // About one byte in eight is EB, one is 5F, one is a small number that can serve
                // as a length or port, and the other five are arbitrary.
                b = r == 0 ? 0xEB : r == 1 ? 0x5F : r == 2 ? static_cast<uint8_t>(rng() % 8) : static_cast<uint8_t>(rng());
            }
            if (rng() % 3 == 0) {
                // A well-formed frame of a known order with arbitrary contents.
                static const uint8_t orders[] = {0x00, 0x01, 0x02, 0x04, 0x05, 0x0D, 0x11, 0x12,
                                                 0x14, 0x1A, 0x20, 0x22, 0x80, 0x2F, 0x33};
                Bytes f{0xEB, 0x5F, orders[rng() % sizeof orders]};
                size_t n = 1 + rng() % 24;
                f.push_back(static_cast<uint8_t>(n));
                for (size_t i = 0; i < n; ++i) {
                    uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 12 : rng());
                    // A start byte inside the contents would cut the frame short, so it becomes
                    // 00; the A5 below passes the check for any contents.
                    f.push_back(b == 0xEB ? 0x00 : b);
                }
                f.push_back(0xA5);
                chunk.insert(chunk.end(), f.begin(), f.end());
            }
            // Time moves on by 0 to 49 ms, never back; about one chunk in ten is sent as a
            // broadcast.
            now += rng() % 50;
            if (rng() % 10 == 0) {
                c->receive_broadcast(chunk.data(), chunk.size(), now);
            } else {
                c->receive(chunk.data(), chunk.size(), out, now);
            }
            c->tick(now, out);
        }
        Json::Value st = c->status();
        // The replies in out are not examined: the test is that the card still reports its status
        // and has recorded frames.
        EXPECT_TRUE(st.isObject());
        EXPECT_GT(c->heard().size(), 0u) << k;
    }
}

}  // namespace
