// Input and output cards: signal and display reports in both layouts, EDIDs, factory
// reset, output delay and switch-ready.
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

// The 4 reply frames of an EDID read, each 135 bytes.
std::vector<Bytes> split_frames(const Bytes &b, size_t size)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i + size <= b.size(); i += size) {
        out.emplace_back(b.begin() + i, b.begin() + i + size);
    }
    EXPECT_EQ(b.size() % size, 0u);
    return out;
}

// Bytes 8 to 127 equal their own position, so a lost or shifted byte shows up. The sum is 1530 +
// 8100 = 9630, 158 modulo 256, so this serves to test transport and is not an EDID with a valid
// checksum.
std::string edid128()
{
    std::string s = "00 FF FF FF FF FF FF 00";
    for (int i = 8; i < 128; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, " %02X", i);
        s += buf;
    }
    return s;
}

TEST(Signals, OldLayoutOneBytePerPort)
{
    auto c = card(1, R"({"kind":"input","signals":[{"hdmi":true,"hdcp":0,"cs":2},false]})");
    // The port with a signal reads A1 and the one without reads 00. The check is the plain sum 5F
    // + 12 + 02 + A1 = 114, cut to 14; it is not an EB sent as 14.
    EXPECT_EQ(ask(*c, "EB 5F 12 01 01 73"), "EB 5F 12 02 A1 00 14");
    std::string err;
    ASSERT_TRUE(c->set_signal(1, true, json(R"({"hdmi":false,"hdcp":1,"cs":1})"), err)) << err;
    // Port indexes start at 0. Switching port 0 off needs no fields, so a null value is passed.
    ASSERT_TRUE(c->set_signal(0, false, Json::Value(), err)) << err;
    // Port 2: DVI with HDCP 1.4, YUV444 (old code 2).
    EXPECT_EQ(ask(*c, "EB 5F 12 01 01 73"), hex(with_check(hex("EB 5F 12 02 00 92"))));
}

TEST(Signals, TlvLayoutCarriesSignalScdcAndResolution)
{
    auto c = card(1, R"({"kind":"input","layout":"tlv","signals":[
        {"hdmi":true,"hdcp":2,"tmds":1,"cs":5,"cd":2,"scdc":768,"width":3840,"height":2160}, false]})");
    std::string reply = ask(*c, "EB 5F 12 01 01 73");
    // Port 1's item is the signal example: HDMI, HDCP 2, TMDS rate 1, colour space 5, depth 2.
    EXPECT_EQ(reply.substr(0, 3 * 12 - 1), "EB 5F 12 1B 04 01 05 00 E9 85 82 22");
    // The resolution is packed seven bits to a byte: 1E 00 is 30 * 128 = 3840 and 10 70 is 16 *
    // 128 + 112 = 2160, so none of these bytes can reach 0xEB. SCDC 768 is 03 00. Port 2 has no
    // signal and sends just its signal item, four zero bytes after the port index.
    EXPECT_EQ(reply, hex(with_check(hex("EB 5F 12 1B 04 01 05 00 E9 85 82 22 02 03 00 03 00 "
                                        "04 05 00 1E 00 10 70 01 05 01 00 00 00 00"))));
}

TEST(Displays, OldAndTlvLayouts)
{
    auto old = card(9, R"({"kind":"output","displays":[false,{"hdmi":true,"hdcp":1,"cs":3}]})");
    EXPECT_EQ(ask(*old, "EB 5F 02 01 01 A5"), "EB 5F 02 02 00 E3 46");
    // A sink of 6 is 2 for 4K60 plus 4 for 8K. An item is tag, length, port index and four data
    // bytes, so two of them and the leading byte give the length 1 + 2 * 7 = 0F.
    auto tlv = card(9, R"({"kind":"output","layout":"tlv",
        "displays":[false,{"hdmi":true,"hdcp":0,"sink":6,"cs":0,"cd":0}]})");
    // Port 2: HDMI, no HDCP, sink abilities 4K60 and 8K.
    EXPECT_EQ(ask(*tlv, "EB 5F 02 01 01 A5"),
              hex(with_check(hex("EB 5F 02 0F 04 01 05 00 00 00 00 00 01 05 01 C6 00 00 00"))));
}

TEST(PortApi, SignalAndDisplayChangesAreChecked)
{
    auto in = card(1, R"({"kind":"input"})");
    auto out = card(9, R"({"kind":"output"})");
    struct Case {
        const char *what;
        oklsim::Card *card;
        bool signal;
        int port;
        const char *fields;
        bool ok;
    };
    // Ports run from 0 to 1, so -1 and 2 lie just outside, and hdcp 3 is one above the top value.
    // The card kind is checked as well as the fields: even {} is refused by the wrong setter.
    const Case cases[] = {
        {"good signal", in.get(), true, 0, R"({"hdcp":2,"width":1280,"height":720})", true},
        {"third port", in.get(), true, 2, "{}", false},
        {"negative port", in.get(), true, -1, "{}", false},
        {"unknown field", in.get(), true, 1, R"({"colour":1})", false},
        {"hdcp out of range", in.get(), true, 1, R"({"hdcp":3})", false},
        {"fields not an object", in.get(), true, 1, "[1,2]", false},
        {"display on an input card", in.get(), false, 0, "{}", false},
        {"signal on an output card", out.get(), true, 0, "{}", false},
        {"good display", out.get(), false, 1, R"({"hdmi":false,"sink":1})", true},
        {"short display edid", out.get(), false, 1, R"({"edid":"00 FF"})", false},
    };
    for (const Case &k : cases) {
        std::string err;
        bool ok = k.signal ? k.card->set_signal(k.port, true, json(k.fields), err)
                           : k.card->set_display(k.port, true, json(k.fields), err);
        EXPECT_EQ(ok, k.ok) << k.what << ": " << err;
        EXPECT_EQ(err.empty(), k.ok) << k.what;
    }
    // Read after all rows have run, so the good changes must have survived the refusals that
    // followed them, one of which names the same display port.
    Json::Value st = in->status();
    EXPECT_TRUE(st["signals"][0]["on"].asBool());
    EXPECT_EQ(st["signals"][0]["hdcp"].asInt(), 2);
    EXPECT_EQ(st["signals"][0]["width"].asInt(), 1280);
    EXPECT_EQ(out->status()["displays"][1]["sink"].asInt(), 1);
}

TEST(Factory, BothCardKindsAcceptAndRestoreDefaults)
{
    // The value, the default and the number set over the wire all differ (50, 60, 33), so a reset
    // that went back to the described value instead of the default would show.
    auto in = card(1, R"({"kind":"input","parameters":{"81":{"value":50,"default":60}}})");
    EXPECT_EQ(ask(*in, "EB 5F 80 04 01 00 51 21 A5"), hex(with_check(hex("EB 5F 80 03 FA 00 51"))));
    EXPECT_EQ(in->status()["parameters"]["81"][0].asInt(), 33);
    EXPECT_EQ(ask(*in, "EB 5F 14 01 01 75"), "EB 5F 14 01 FA 6E");
    Json::Value st = in->status();
    EXPECT_EQ(st["factory_mode"].asInt(), 1);
    EXPECT_EQ(st["factory_resets"].asInt(), 1);
    EXPECT_EQ(st["parameters"]["81"][0].asInt(), 60);
    // Mode 1 is taken, mode 2 is answered F2; an order the card kind does not take gets F1
    // instead.
    EXPECT_EQ(ask(*in, "EB 5F 14 01 02 76"), "EB 5F 14 01 F2 66");
    // The output factory order is not an input card's.
    EXPECT_EQ(ask(*in, "EB 5F 04 01 01 A5"), "EB 5F 04 01 F1 55");

    auto out = card(9, R"({"kind":"output"})");
    EXPECT_EQ(ask(*out, "EB 5F 05 02 00 07 A5"), "EB 5F 05 01 FA 5F");
    EXPECT_EQ(ask(*out, "EB 5F 04 01 01 A5"), "EB 5F 04 01 FA 5E");
    EXPECT_EQ(out->status()["output_delay"][0].asInt(), 0);
}

TEST(OutputDelay, StoredPerPortAndCheckedTo15)
{
    auto c = card(9, R"({"kind":"output"})");
    EXPECT_EQ(ask(*c, "EB 5F 05 02 01 05 A5"), "EB 5F 05 01 FA 5F");
    // 10 is 16, one above the limit, and the next frame names port index 2. Both get F2 and port 1
    // keeps its 5.
    EXPECT_EQ(ask(*c, "EB 5F 05 02 01 10 A5"), "EB 5F 05 01 F2 57");
    EXPECT_EQ(ask(*c, "EB 5F 05 02 02 01 A5"), "EB 5F 05 01 F2 57");
    Json::Value st = c->status();
    EXPECT_EQ(st["output_delay"][0].asInt(), 0);
    EXPECT_EQ(st["output_delay"][1].asInt(), 5);
}

TEST(SwitchReady, StandardFormIsRememberedPerOutput)
{
    auto c = card(9, R"({"kind":"output"})");
    EXPECT_EQ(ask(*c, "EB 5F 0D 02 01 01 A5", 777), "EB 5F 0D 01 FA 67");
    Json::Value st = c->status()["switch_ready"];
    EXPECT_TRUE(st[0].isNull());
    EXPECT_EQ(st[1]["form"].asString(), "standard");
    EXPECT_EQ(st[1]["hdcp_mode"].asInt(), 1);
    EXPECT_EQ(st[1]["t_ms"].asUInt64(), 777u);
    EXPECT_FALSE(st[1]["broadcast"].asBool());
    EXPECT_EQ(st[1]["hex"].asString(), "EB 5F 0D 02 01 01 A5");
}

TEST(SwitchReady, ExtendedFormMovesTheSeamlessBuffer)
{
    auto c = card(10, R"({"kind":"output","layout":"tlv","seamless":true})");
    // After the port each item starts with one byte, tag in the high digit and length in the low:
    // 11 02 is HDCP version 2, 22 20 03 is the SCDC pair, 32 01 02 is seamless signal 1 at
    // position 2. Together that is 1 + 2 + 3 + 3 = 9 bytes.
    EXPECT_EQ(ask(*c, "EB 5F 0D 09 00 11 02 22 20 03 32 01 02 A5"), "EB 5F 0D 01 FA 67");
    Json::Value st = c->status();
    Json::Value s0 = st["switch_ready"][0];
    EXPECT_EQ(s0["form"].asString(), "extended");
    EXPECT_EQ(s0["hdcp_version"].asInt(), 2);
    EXPECT_EQ(s0["scdc"].asString(), "20 03");
    EXPECT_EQ(s0["seamless_signal"].asInt(), 1);
    EXPECT_EQ(s0["seamless_position"].asInt(), 2);
    EXPECT_EQ(st["seamless"]["showing"].asInt(), 0);
    EXPECT_EQ(st["seamless"]["signal"].asInt(), 1);

    // This message is for output 1, yet it changes the same showing value: the seamless state
    // belongs to the card and not to a port.
    EXPECT_EQ(ask(*c, "EB 5F 0D 09 01 11 00 22 20 00 32 00 01 A5"), "EB 5F 0D 01 FA 67");
    EXPECT_EQ(c->status()["seamless"]["showing"].asInt(), 1);
    // Without the seamless item the shown buffer stays.
    EXPECT_EQ(ask(*c, "EB 5F 0D 06 00 11 02 22 20 03 A5"), "EB 5F 0D 01 FA 67");
    st = c->status();
    EXPECT_EQ(st["seamless"]["showing"].asInt(), 1);
    // A new message replaces the whole record of its output, so the position from the first one is
    // gone.
    EXPECT_FALSE(st["switch_ready"][0].isMember("seamless_position"));
}

TEST(SwitchReady, MalformedFormsAreRefused)
{
    auto c = card(9, R"({"kind":"output"})");
    // In the second row 15 announces five bytes and two follow; in the third 32 announces two and
    // one follows.
    const char *bad[] = {
        "EB 5F 0D 02 02 01 A5",           // third port
        "EB 5F 0D 04 00 15 02 00 A5",     // item longer than the frame
        "EB 5F 0D 04 00 20 32 01 A5",     // no HDCP item... and a cut seamless item
    };
    for (const char *b : bad) {
        EXPECT_EQ(ask(*c, b), "EB 5F 0D 01 F2 5F") << b;
    }
    // The last two frames name a valid output, so null here means that a form with a bad item
    // leaves no partial record.
    Json::Value st = c->status()["switch_ready"];
    EXPECT_TRUE(st[0].isNull());
    EXPECT_TRUE(st[1].isNull());
    // An input card does not take switch-ready.
    auto in = card(1, R"({"kind":"input"})");
    EXPECT_EQ(ask(*in, "EB 5F 0D 02 01 01 A5"), "EB 5F 0D 01 F1 5E");
}

TEST(SwitchReady, BroadcastIsRecordedWithoutAnswer)
{
    auto a = card(9, R"({"kind":"output"})");
    auto b = card(11, R"({"kind":"output"})");
    Bytes f = hex("EB 5F 0D 02 00 01 A5");
    for (auto *c : {a.get(), b.get()}) {
        c->receive_broadcast(f.data(), f.size(), 321);
        Json::Value s = c->status()["switch_ready"][0];
        EXPECT_TRUE(s["broadcast"].asBool());
        EXPECT_EQ(s["hdcp_mode"].asInt(), 1);
        EXPECT_TRUE(c->heard()[0]["broadcast"].asBool());
    }
}

TEST(SwitchReady, ForgottenOnPowerLossWhileSettingsStay)
{
    auto c = card(9, R"({"kind":"output"})");
    ask(*c, "EB 5F 0D 02 00 01 A5");
    ask(*c, "EB 5F 05 02 00 03 A5");
    c->power(false, 2000);
    c->power(true, 2100);
    Json::Value st = c->status();
    EXPECT_TRUE(st["switch_ready"][0].isNull());
    EXPECT_EQ(st["output_delay"][0].asInt(), 3);
}

TEST(Edid, InputEdidReadInFourFrames)
{
    auto c = card(1, std::string(R"({"kind":"input","edid":[")") + edid128() + R"(", null]})");
    Bytes reply = ask_bytes(*c, hex("EB 5F 1A 01 00 7A"));
    auto frames = split_frames(reply, 135);
    ASSERT_EQ(frames.size(), 4u);
    for (uint8_t block = 0; block < 4; ++block) {
        const Bytes &f = frames[block];
        // 82 is 130: two bytes, the second being the block number, then 64 EDID bytes as 128
        // halves. With four bytes before and the check after, that makes 135.
        EXPECT_EQ(hex(Bytes(f.begin(), f.begin() + 6)), hex(Bytes{0xEB, 0x5F, 0x1A, 0x82, 0x00, block}));
        EXPECT_EQ(f.back(), with_check(Bytes(f.begin(), f.end() - 1)).back());
    }
    // The EDID header 00 FF FF .. 00 nibble-split.
    EXPECT_EQ(hex(Bytes(frames[0].begin() + 6, frames[0].begin() + 22)),
              "00 00 F0 0F F0 0F F0 0F F0 0F F0 0F F0 0F 00 00");
    // A 128-byte EDID is padded with 0xFF: blocks 2 and 3 are F0 0F pairs.
    for (int block = 2; block < 4; ++block) {
        // Pairs run from byte 6 to 133, after the header and before the check byte.
        for (size_t i = 6; i < 134; i += 2) {
            ASSERT_EQ(frames[block][i], 0xF0);
            ASSERT_EQ(frames[block][i + 1], 0x0F);
        }
    }
    // Port 3 does not exist.
    EXPECT_EQ(ask(*c, "EB 5F 1A 01 02 7C"), "EB 5F 1A 01 F2 6C");
}

TEST(Edid, WriteInFourFramesThenReadBack)
{
    auto c = card(1, R"({"kind":"input"})");
    Bytes edid = hex(edid128());
    // The rest is filled with FF to reach the four blocks of 64 that a write needs.
    edid.resize(256, 0xFF);
    Bytes wire;
    for (uint8_t block = 0; block < 4; ++block) {
        Bytes f{0xEB, 0x5F, 0x11, 0x82, 0x01, block};
        for (int i = 0; i < 64; ++i) {
            uint8_t b = edid[block * 64 + i];
            f.push_back(b & 0xF0);
            f.push_back(b & 0x0F);
        }
        f = with_check(f);
        ASSERT_EQ(f.size(), 135u);
        // Each block in two chunks.
        Bytes out;
        c->receive(f.data(), 70, out, 10);
        c->receive(f.data() + 70, f.size() - 70, out, 11);
        // Each block is acknowledged with its own number, but the write counts only once all four
        // are in: after block 1 the counter is still 0.
        EXPECT_EQ(hex(out), hex(with_check(Bytes{0xEB, 0x5F, 0x11, 0x02, 0xFA, block})));
        if (block == 1) {
            EXPECT_EQ(c->status()["edid_writes"].asInt(), 0);
        }
    }
    Json::Value st = c->status();
    EXPECT_EQ(st["edid_writes"].asInt(), 1);
    EXPECT_EQ(st["edid"][1].asString(), hex(edid));
    // Port index 1 was written, so port 0 must not have taken the new EDID.
    EXPECT_NE(st["edid"][0].asString(), hex(edid));
    auto frames = split_frames(ask_bytes(*c, hex("EB 5F 1A 01 01 7B")), 135);
    ASSERT_EQ(frames.size(), 4u);
    Bytes back;
    for (const Bytes &f : frames) {
        for (size_t i = 6; i < 134; i += 2) {
            // OR joins the two halves again: F0 and 0F give FF.
            back.push_back(static_cast<uint8_t>(f[i] | f[i + 1]));
        }
    }
    EXPECT_EQ(hex(back), hex(edid));
}

TEST(Edid, IncompleteWriteChangesNothing)
{
    auto c = card(1, R"({"kind":"input"})");
    std::string before = c->status()["edid"][0].asString();
    // Block 2 is left out. The arrival of the last block must not be enough to store the EDID, nor
    // may three blocks replace part of it.
    for (uint8_t block : {0, 1, 3}) {
        Bytes f{0xEB, 0x5F, 0x11, 0x82, 0x00, block};
        f.resize(134, 0x00);
        ask_bytes(*c, with_check(f));
    }
    EXPECT_EQ(c->status()["edid"][0].asString(), before);
    EXPECT_EQ(c->status()["edid_writes"].asInt(), 0);
}

TEST(Edid, DisplayEdidOnlyWithADisplay)
{
    auto c = card(9, std::string(R"({"kind":"output","displays":[{"edid":")") + edid128() + R"("}, false]})");
    auto frames = split_frames(ask_bytes(*c, hex("EB 5F 01 01 00 A5")), 135);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3][2], 0x01);
    // The card command tool's example: the same order with one more data byte.
    EXPECT_EQ(ask_bytes(*c, hex("EB 5F 01 02 00 00 A5")).size(), 4u * 135);
    EXPECT_EQ(ask(*c, "EB 5F 01 01 01 A5"), "EB 5F 01 01 F2 53");
    std::string err;
    // Switched on with no fields given, the output still has an EDID to return, so the read
    // refused a moment ago now yields four frames.
    ASSERT_TRUE(c->set_display(1, true, Json::Value(), err));
    EXPECT_EQ(ask_bytes(*c, hex("EB 5F 01 01 01 A5")).size(), 4u * 135);
}

TEST(Edid, DefaultEdidsHaveValidChecksums)
{
    auto in = card(1, R"({"kind":"input"})");
    auto out = card(9, R"({"kind":"output"})");
    for (const std::string &h : {in->status()["edid"][0].asString(), out->status()["displays"][0]["edid"].asString()}) {
        Bytes e = hex(h);
        ASSERT_EQ(e.size(), 256u);
        EXPECT_EQ(hex(Bytes(e.begin(), e.begin() + 8)), "00 FF FF FF FF FF FF 00");
        // An EDID block is 128 bytes whose last byte makes the sum a multiple of 256; the two
        // blocks are summed separately so that an error in one cannot cancel out in the other.
        for (int block = 0; block < 2; ++block) {
            unsigned sum = 0;
            for (int i = 0; i < 128; ++i) {
                sum += e[block * 128 + i];
            }
            EXPECT_EQ(sum % 256, 0u) << "block " << block;
        }
    }
}

}  // namespace
