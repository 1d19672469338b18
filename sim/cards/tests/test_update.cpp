// Firmware update as the card lives it: boot mode, file information, raw packets and
// their acknowledgements, the unsolicited restart and completion reports, the sub-chip
// path with its speed and packet-size negotiation.
#include <gtest/gtest.h>

#include "card_test_util.h"

using namespace cardtest;

namespace {

void put_split(Bytes &f, uint32_t v, int bytes)
{
    // Works from the highest byte down and sends each one as high nibble in place, then low
    // nibble: 0x45 becomes 40 05. No byte made this way can equal the start byte EB, whatever the
    // number.
    for (int i = bytes - 1; i >= 0; --i) {
        uint8_t b = static_cast<uint8_t>(v >> (8 * i));
        f.push_back(b & 0xF0);
        f.push_back(b & 0x0F);
    }
}

Bytes file_info(uint32_t size, uint16_t checksum, uint32_t address)
{
    // The length 0x15 = 21 is the sub-command plus 8 bytes of size, 4 of checksum and 8 of
    // address, each number doubled by the split.
    Bytes f{0xEB, 0x5F, 0x20, 0x15, 0x01};
    put_split(f, size, 4);
    put_split(f, checksum, 2);
    put_split(f, address, 4);
    f.push_back(0xA5);
    return f;
}

// id (big-endian), payload padded with zeros to `size`, sum of the payload.
Bytes packet(uint32_t id, const Bytes &image, size_t size)
{
    // A raw packet has no start byte and no length, so sender and card must agree on its size
    // beforehand. It is always size + 5 bytes: 512 for 507 and 4101 for 4096. An id past the end
    // of the image gives an all-zero payload with a correct sum.
    Bytes p{static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
            static_cast<uint8_t>(id)};
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) {
        size_t at = id * size + i;
        uint8_t b = at < image.size() ? image[at] : 0;
        p.push_back(b);
        sum += b;
    }
    p.push_back(static_cast<uint8_t>(sum));
    return p;
}

std::string ack(uint8_t status, uint32_t id)
{
    // The packet number is sent as four plain bytes here, not split into nibbles as in the file
    // information.
    return hex(with_check(Bytes{0xEB, 0x5F, 0x2F, 0x05, status, static_cast<uint8_t>(id >> 24),
                                static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                                static_cast<uint8_t>(id)}));
}

std::string tick(oklsim::Card &c, uint64_t now)
{
    // Unsolicited frames appear only when time is advanced. An empty string means that nothing was
    // due at that moment.
    Bytes out;
    c.tick(now, out);
    return hex(out);
}

// 837 bytes whose 16-bit sum is 0x1F2, with start bytes inside.
Bytes image837()
{
    // EB + EB + 1C = 0x1F2. The start bytes sit at the front of the payload, where a receiver
    // still looking for frames would stumble over them.
    Bytes img(837, 0x00);
    img[0] = 0xEB;
    img[1] = 0xEB;
    img[2] = 0x1C;
    return img;
}

// The short delays let the tests check the exact millisecond: the restart report comes 200 ms
// after the last data, and the reboot takes 500 ms.
const char *kIapCard = R"({"kind":"output","firmware_update":true,"update":{"restart_ms":200,"reboot_ms":500}})";
const char *kAttr = "EB 5F 00 01 01 A5";

TEST(MainCpuUpdate, WholeRun)
{
    auto c = card(12, kIapCard);
    EXPECT_EQ(ask(*c, "EB 5F 20 02 00 01 A5", 1000), "EB 5F 20 03 00 FA 01 7D");
    EXPECT_EQ(ask(*c, kAttr, 1100), "");  // the boot loader knows only the update order
    // Size 837, sum 0x1F2, start address 0x80.
    const std::string info = "EB 5F 20 15 01 00 00 00 00 00 03 40 05 00 01 F0 02 00 00 00 00 00 00 80 00 A5";
    ASSERT_EQ(hex(file_info(837, 0x1F2, 0x80)), info);
    EXPECT_EQ(ask(*c, info, 4000), "EB 5F 20 02 01 FA 7C");

    const Bytes img = image837();
    Bytes p0 = packet(0, img, 507);
    ASSERT_EQ(p0.size(), 512u);
    EXPECT_EQ(p0.back(), 0xF2);
    Bytes out;
    // Feeds the packet in pieces of 100 bytes, the last one 12 bytes long. The check at the top of
    // each round proves that no acknowledgement leaves before the packet is complete.
    for (size_t at = 0; at < p0.size(); at += 100) {
        EXPECT_TRUE(out.empty());
        c->receive(p0.data() + at, std::min<size_t>(100, p0.size() - at), out, 4100);
    }
    EXPECT_EQ(hex(out), ack(0xFA, 0));
    EXPECT_EQ(ack(0xFA, 0), "EB 5F 2F 05 FA 00 00 00 00 8D");
    EXPECT_EQ(hex(ask_bytes(*c, packet(1, img, 507), 4200)), "EB 5F 2F 05 FA 00 00 00 01 8E");
    Json::Value st = c->status()["update"];
    // Counts image bytes only: the second packet carries 330 of them and 177 bytes of padding,
    // which are left out.
    EXPECT_EQ(st["received"].asUInt(), 837u);
    EXPECT_EQ(st["packets"].asUInt(), 2u);
    EXPECT_EQ(st["percent"].asInt(), 100);

    // The last packet came at 4200, so the restart report is due at 4400 and not a millisecond
    // sooner.
    EXPECT_EQ(tick(*c, 4399), "");
    EXPECT_EQ(tick(*c, 4400), "EB 5F 20 03 02 FA 00 7E");
    EXPECT_EQ(tick(*c, 4500), "");  // sent once
    EXPECT_EQ(c->status()["update"]["phase"].asString(), "await_reset");
    // The reset order gets no reply. The status shows the update as done at once, but the card
    // stays silent until 4600 + 500 = 5100.
    EXPECT_EQ(ask(*c, "EB 5F 20 02 03 00 A5", 4600), "");
    st = c->status()["update"];
    EXPECT_EQ(st["updates"].asInt(), 1);
    EXPECT_EQ(st["last_result"].asString(), "updated");
    EXPECT_FALSE(st["boot"].asBool());
    EXPECT_EQ(ask(*c, kAttr, 5000), "");   // restarting
    EXPECT_NE(ask(*c, kAttr, 5100), "");
}

TEST(MainCpuUpdate, WrongChecksumIsReportedInTheRestartFrame)
{
    auto c = card(12, kIapCard);
    ask(*c, "EB 5F 20 02 00 01 A5");
    // The announced sum is 0x1234 while ten bytes of 1 add up to 10. The packet's own sum is
    // right, so it is acknowledged, and the mismatch shows only in the restart report as F5
    // instead of FA.
    EXPECT_EQ(ask(*c, hex(file_info(10, 0x1234, 0))), "EB 5F 20 02 01 FA 7C");
    EXPECT_EQ(hex(ask_bytes(*c, packet(0, Bytes(10, 1), 507))), ack(0xFA, 0));
    EXPECT_EQ(tick(*c, 1200), "EB 5F 20 03 02 F5 00 79");
}

TEST(MainCpuUpdate, EmptyImageGoesStraightToTheRestartReport)
{
    auto c = card(12, kIapCard);
    ask(*c, "EB 5F 20 02 00 01 A5");
    // With size 0 no packet is awaited, so the 200 ms run from the file information itself: 2000 +
    // 200 = 2200.
    EXPECT_EQ(ask(*c, hex(file_info(0, 0, 0)), 2000), "EB 5F 20 02 01 FA 7C");
    EXPECT_EQ(tick(*c, 2200), "EB 5F 20 03 02 FA 00 7E");
}

TEST(Packets, RefusedPacketsAreSentAgain)
{
    // The configuration makes the card refuse packet 1 three times before taking it.
    auto c = card(12, R"({"kind":"output","firmware_update":true,"update":{"reject":{"1":3}}})");
    ask(*c, "EB 5F 20 02 00 01 A5");
    Bytes img(1014, 0x11);
    ASSERT_EQ(ask(*c, hex(file_info(1014, static_cast<uint16_t>(1014 * 0x11), 0))), "EB 5F 20 02 01 FA 7C");
    Bytes p0 = packet(0, img, 507);
    Bytes bad = p0;
    bad.back() ^= 0x01;
    // A wrong payload sum gives F5. The card still waits for the same packet, so the correct copy
    // is accepted next.
    EXPECT_EQ(hex(ask_bytes(*c, bad)), "EB 5F 2F 05 F5 00 00 00 00 88");
    EXPECT_EQ(hex(ask_bytes(*c, p0)), ack(0xFA, 0));
    EXPECT_EQ(hex(ask_bytes(*c, p0)), ack(0xFA, 0));  // a repeat is acknowledged, not counted
    // Packet 5 has a correct sum for its zero payload, so F2 is for the number being out of turn.
    EXPECT_EQ(hex(ask_bytes(*c, packet(5, img, 507))), ack(0xF2, 5));
    Bytes p1 = packet(1, img, 507);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hex(ask_bytes(*c, p1)), "EB 5F 2F 05 F2 00 00 00 01 86") << i;
    }
    EXPECT_EQ(hex(ask_bytes(*c, p1)), ack(0xFA, 1));
    Json::Value st = c->status()["update"];
    EXPECT_EQ(st["received"].asUInt(), 1014u);
    // One bad sum, one wrong number and three configured refusals make five. The repeated packet 0
    // adds to neither count.
    EXPECT_EQ(st["rejected"].asUInt(), 5u);
    EXPECT_EQ(tick(*c, 2000), "EB 5F 20 03 02 FA 00 7E");
    Json::Value h = c->heard();
    EXPECT_EQ(h[h.size() - 1]["packet"].asUInt(), 1u);
    EXPECT_EQ(h[h.size() - 1]["len"].asUInt(), 512u);
}

TEST(Packets, PartialPacketIsDroppedAfterAPause)
{
    auto c = card(12, kIapCard);
    ask(*c, "EB 5F 20 02 00 01 A5", 100);
    ask(*c, hex(file_info(507, 0, 0)), 200);
    Bytes p0 = packet(0, Bytes(507, 0), 507);
    Bytes out;
    c->receive(p0.data(), 300, out, 300);
    // The whole packet is sent again 1700 ms after the first 300 bytes. Had those been kept, the
    // card would have joined them to the new data and read the wrong bytes as number and sum.
    c->receive(p0.data(), p0.size(), out, 2000);
    EXPECT_EQ(hex(out), ack(0xFA, 0));
}

TEST(BootMode, LeavingAtAPacketBoundaryEndsTheTransfer)
{
    auto c = card(12, kIapCard);
    ask(*c, "EB 5F 20 02 00 01 A5");
    ask(*c, hex(file_info(837, 0x1F2, 0)));
    ask_bytes(*c, packet(0, image837(), 507));
    // Value 03 leaves boot mode, and the last reply byte 00 shows that it is off. One of two
    // packets had arrived, so the transfer ends as aborted and the card's normal firmware answers
    // again.
    EXPECT_EQ(ask(*c, "EB 5F 20 02 00 03 A5"), "EB 5F 20 03 00 FA 00 7C");
    Json::Value st = c->status()["update"];
    EXPECT_EQ(st["phase"].asString(), "idle");
    EXPECT_EQ(st["last_result"].asString(), "aborted");
    EXPECT_NE(ask(*c, kAttr), "");
}

TEST(BootMode, CardsWithoutUpdateSupportRefuse)
{
    auto c = card(9, R"({"kind":"output"})");
    // The order itself is answered with FA, and only the 00 after it tells that boot mode was not
    // entered. A sender has to look at that byte, not just at the status.
    EXPECT_EQ(ask(*c, "EB 5F 20 02 00 01 A5"), "EB 5F 20 03 00 FA 00 7C");
    EXPECT_EQ(ask(*c, "EB 5F 20 02 04 00 A5"), "EB 5F 20 01 F1 71");
    EXPECT_EQ(ask(*c, hex(file_info(10, 0, 0))), "EB 5F 20 02 01 F1 73");
    EXPECT_NE(ask(*c, kAttr), "");  // still running its own firmware
    EXPECT_EQ(ask(*c, "EB 5F 20 02 05 00 A5"), "EB 5F 20 03 05 FA 02 83");
    EXPECT_EQ(ask(*c, "EB 5F 20 02 0A 00 A5"), "EB 5F 20 02 0A F1 7C");  // speed stays 19200

    auto iap = card(12, kIapCard);
    Bytes info = ask_bytes(*iap, hex("EB 5F 20 02 04 00 A5"));
    ASSERT_GE(info.size(), 8u);
    // The refusal above has a length of 1, a lone F1, so a longer payload is what marks update
    // support.
    EXPECT_GT(info[3], 1);  // more than one payload byte: updates supported
}

TEST(BootMode, BusyFileInformationThenAccepted)
{
    // The first two file informations are answered with F9 for busy, and the same frame sent a
    // third time is accepted.
    auto c = card(12, R"({"kind":"output","firmware_update":true,"update":{"busy_fileinfo":2}})");
    ask(*c, "EB 5F 20 02 00 01 A5");
    const std::string info = hex(file_info(0, 0, 0));
    EXPECT_EQ(ask(*c, info), "EB 5F 20 02 01 F9 7B");
    EXPECT_EQ(ask(*c, info), "EB 5F 20 02 01 F9 7B");
    EXPECT_EQ(ask(*c, info), "EB 5F 20 02 01 FA 7C");
}

TEST(SubChipUpdate, NegotiationDescriptorsPacketsAndCompletion)
{
    auto c = card(2, R"({"kind":"input","layout":"tlv","generation":1,"firmware_update":true,
                         "update":{"speeds":[2,6],"sizes":[0,2],"restart_ms":100,"complete_ms":1000}})");
    // The speed query returns the current code first and then the supported ones, so after setting
    // 06 only the first of them changes. Code 09 is not in the list and is refused.
    EXPECT_EQ(ask(*c, "EB 5F 20 02 0A 00 A5"), hex(with_check(hex("EB 5F 20 05 0A 00 02 02 06"))));
    EXPECT_EQ(ask(*c, "EB 5F 20 03 0A 01 06 A5"), "EB 5F 20 02 0A FA 85");
    EXPECT_EQ(ask(*c, "EB 5F 20 02 0A 00 A5"), hex(with_check(hex("EB 5F 20 05 0A 00 06 02 06"))));
    EXPECT_EQ(ask(*c, "EB 5F 20 03 0A 01 09 A5"), "EB 5F 20 02 0A F1 7C");
    // Size code 02 selects 4096-byte payloads. This must come before the data, because raw packets
    // do not carry their own length.
    EXPECT_EQ(ask(*c, "EB 5F 20 03 08 01 02 A5"), "EB 5F 20 02 08 FA 83");
    EXPECT_EQ(c->status()["update"]["packet_size"].asUInt(), 4096u);
    EXPECT_EQ(c->status()["update"]["uart_speed"].asUInt(), 230400u);

    // The descriptor frame holds 128 data bytes, and length 0x81 = 129 counts the sub-command too.
    // It is sent before the file information, which is refused on this path without it.
    Bytes desc{0xEB, 0x5F, 0x20, 0x81, 0x05};
    for (int i = 0; i < 128; ++i) {
        desc.push_back(static_cast<uint8_t>(i < 64 ? i : 0));
    }
    desc.push_back(0xA5);
    EXPECT_EQ(hex(ask_bytes(*c, desc)), "EB 5F 20 03 05 FA 01 82");
    EXPECT_EQ(ask(*c, "EB 5F 20 02 06 00 A5"), "EB 5F 20 03 06 FA 00 82");

    Bytes img(5000);
    unsigned sum = 0;
    for (size_t i = 0; i < img.size(); ++i) {
        img[i] = static_cast<uint8_t>(i * 7);
        sum += img[i];
    }
    // The 5000 bytes need two packets, 4096 and then 904 plus padding. The announced checksum is
    // the byte sum cut to 16 bits.
    EXPECT_EQ(ask(*c, hex(file_info(5000, static_cast<uint16_t>(sum), 0x80)), 3000), "EB 5F 20 02 01 FA 7C");
    Bytes p0 = packet(0, img, 4096);
    ASSERT_EQ(p0.size(), 4101u);
    EXPECT_EQ(hex(ask_bytes(*c, p0, 3100)), ack(0xFA, 0));
    EXPECT_EQ(hex(ask_bytes(*c, packet(1, img, 4096), 3200)), ack(0xFA, 1));
    // Boot mode was not entered for this path, so the attributes are still answered in the middle
    // of the transfer.
    EXPECT_NE(ask(*c, kAttr, 3250), "");  // the main processor keeps running
    EXPECT_EQ(tick(*c, 3300), "EB 5F 20 03 02 FA 00 7E");

    // This reset order carries the start address 0x80 in split form and gets no direct reply.
    // Until the work is done, status query 06 returns 01. After 1000 ms, at 4400, the card sends
    // the same frame with 00 unasked.
    EXPECT_EQ(ask(*c, "EB 5F 20 09 03 00 00 00 00 00 00 80 00 A5", 3400), "");
    EXPECT_EQ(ask(*c, "EB 5F 20 02 06 00 A5", 3500), "EB 5F 20 03 06 FA 01 83");
    EXPECT_EQ(tick(*c, 4399), "");
    EXPECT_EQ(tick(*c, 4400), "EB 5F 20 03 06 FA 00 82");
    Json::Value st = c->status()["update"];
    EXPECT_EQ(st["updates"].asInt(), 1);
    EXPECT_EQ(st["last_result"].asString(), "subchip updated");
    EXPECT_EQ(st["path"].asString(), "subchip");
    EXPECT_EQ(st["descriptors"].asInt(), 1);
    EXPECT_EQ(ask(*c, "EB 5F 20 03 0A 01 02 A5", 4500), "EB 5F 20 02 0A FA 85");
}

TEST(SubChipUpdate, FileInformationNeedsDescriptorsFirst)
{
    auto c = card(2, R"({"kind":"input","firmware_update":true})");
    // Neither boot mode nor descriptors came first, so the card has no path for the file and
    // answers F1.
    EXPECT_EQ(ask(*c, hex(file_info(10, 0, 0x80))), "EB 5F 20 02 01 F1 73");
}

TEST(UpdatePower, PowerLossForgetsTheUpdate)
{
    auto c = card(2, R"({"kind":"input","firmware_update":true})");
    // Changes the speed, enters boot mode and stops after one of two packets, so that the power
    // cut has something to clear in each of them. Unlike parameter values, none of this is kept:
    // the card comes back idle at 19200 and runs its normal firmware.
    ask(*c, "EB 5F 20 03 0A 01 06 A5");
    ask(*c, "EB 5F 20 02 00 01 A5");
    ask(*c, hex(file_info(837, 0x1F2, 0)));
    ask_bytes(*c, packet(0, image837(), 507));
    c->power(false, 3000);
    c->power(true, 3100);
    Json::Value st = c->status()["update"];
    EXPECT_EQ(st["phase"].asString(), "idle");
    EXPECT_FALSE(st["boot"].asBool());
    EXPECT_EQ(st["uart_speed"].asUInt(), 19200u);
    EXPECT_NE(ask(*c, kAttr, 3200), "");
}

TEST(UpdatePower, NoUnsolicitedFrameWithoutPower)
{
    auto c = card(12, kIapCard);
    ask(*c, "EB 5F 20 02 00 01 A5");
    ask(*c, hex(file_info(0, 0, 0)), 1000);
    // The restart report would be due at 1200, and the power goes 100 ms earlier. The report must
    // be dropped and not just held back, so nothing may appear after power returns either.
    c->power(false, 1100);
    EXPECT_EQ(tick(*c, 2000), "");
    c->power(true, 2100);
    EXPECT_EQ(tick(*c, 3000), "");
}

}  // namespace
