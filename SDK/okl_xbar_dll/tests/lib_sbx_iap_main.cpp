// Main-processor firmware update against the simulated cards: packets and padding as the
// card counts them, resends, progress as another process reads it, the start and end
// events at the core, and an empty image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xbar_iap_main_fixture.h"

namespace {

using namespace xbartest::iapmain;
using xbartest::Agent;

TEST_F(MainCpuUpdate, WholePacketsWithProgressSeenFromAnotherProcess)
{
    bring_up();
    const int k = 3;
    const std::string path = put_image("main_k.bin", image(k * kPayload));
    // The card's update counter is compared as a difference, so earlier updates of the same card
    // do not matter.
    const int updates_before = update_status(kSlot)["updates"].asInt();
    Agent panel("okl_panel");
    ASSERT_EQ("ok", panel.ask("open").substr(0, 2));

    // Marks the end of the card's log, so that packets() returns only what this update sends.
    const size_t from = heard_count(kSlot);
    // Sent without waiting for the answer: the panel has to watch while the ferry is updating, and
    // its line is collected only afterwards.
    panel.send("watch " + std::to_string(kSlot) + " 60000");
    EXPECT_EQ("0", ferry_->ask("iapmain " + std::to_string(kSlot) + " " + path + " " + std::to_string(kType) + " 0", 60s));
    const std::string watched = panel.read_line(10s);

    const Json::Value st = update_status(kSlot);
    EXPECT_EQ(k, st["packets"].asInt());
    EXPECT_EQ(k, st["expected_packets"].asInt());
    EXPECT_EQ(k * kPayload, st["received"].asInt());
    EXPECT_EQ("updated", st["last_result"].asString());
    EXPECT_EQ(updates_before + 1, st["updates"].asInt());
    EXPECT_FALSE(st["boot"].asBool());
    const auto pk = packets(kSlot, from);
    ASSERT_EQ(static_cast<size_t>(k), pk.size());
    for (int i = 0; i < k; ++i) {
        EXPECT_EQ(i, pk[i]["packet"].asInt());
        // Each packet is 5 bytes longer than its payload; the first four bytes are the packet id,
        // high byte first, as the padding test below shows.
        EXPECT_EQ(kPayload + 5, pk[i]["len"].asInt());
    }

    // The reader saw this slot only, climbing from 0 through 70, 80, 90, never above 100.
    EXPECT_NE(std::string::npos, watched.find("slots=2, ")) << watched;
    const auto pcts = xbartest::watched_pcts(watched);
    ASSERT_FALSE(pcts.empty()) << watched;
    EXPECT_EQ(0, pcts.front()) << watched;
    // Strictly rising, so a repeated or falling percentage fails as well.
    for (size_t i = 1; i < pcts.size(); ++i)
        EXPECT_LT(pcts[i - 1], pcts[i]) << watched;
    for (int want : {70, 80, 90, 100})
        EXPECT_NE(pcts.end(), std::find(pcts.begin(), pcts.end(), want)) << want << " " << watched;
    // The percentage stays at 100 after the update, while the two fields behind it are back to 0.
    EXPECT_EQ("100 0 0", ferry_->ask("progress " + std::to_string(kSlot)));

    // Start and end reach the core as bit 0x800: slot | 0x8000, then the slot.
    EXPECT_EQ((std::vector<std::string>{"800 " + kStart, "800 2"}), core_events());
}
TEST_F(MainCpuUpdate, LastPacketPaddedAndThreeRejectionsResent)
{
    Json::Value upd;
    // Packet id 1 is refused three times. The setting belongs to the card, so the test needs a
    // fresh one.
    upd["reject"]["1"] = 3;
    fresh_card(upd);
    const int k = 2;
    // One byte more than two full payloads forces a third packet that is nearly all padding.
    const std::vector<u8> img = image(k * kPayload + 1);
    const std::string path = put_image("main_k1.bin", img);
    const size_t from = heard_count(kSlot);

    EXPECT_EQ("0", ferry_->ask("iapforce " + std::to_string(kSlot) + " " + path, 60s));

    const Json::Value st = update_status(kSlot);
    EXPECT_EQ(k + 1, st["packets"].asInt());
    // The card counts image bytes here, without the padding of the last packet.
    EXPECT_EQ(k * kPayload + 1, st["received"].asInt());
    EXPECT_EQ(3, st["rejected"].asInt());
    EXPECT_EQ("updated", st["last_result"].asString());
    const auto pk = packets(kSlot, from);
    // Three packets and three resends make six entries, with ids 0, 1, 1, 1, 1, 2; the loop below
    // checks positions 1 to 4.
    ASSERT_EQ(static_cast<size_t>(k + 1 + 3), pk.size()) << "packet 1 heard four times";
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(1, pk[i]["packet"].asInt());
    // The last packet: id 2, the image's last byte, then zeros to the full 507.
    const Json::Value &last = pk.back();
    EXPECT_EQ(k, last["packet"].asInt());
    EXPECT_EQ(kPayload + 5, last["len"].asInt());
    char want[64];
    // The text covers 16 bytes: four of packet id, one image byte and eleven zeros. The length
    // check above covers the rest of the packet only by size.
    std::snprintf(want, sizeof(want), "00 00 00 02 %02X 00 00 00 00 00 00 00 00 00 00 00", img.back());
    EXPECT_EQ(want, last["hex"].asString());
}
TEST_F(MainCpuUpdate, EmptyImageGoesStraightToTheRestart)
{
    bring_up();
    const std::string path = put_image("main_empty.bin", {});
    const size_t from = heard_count(kSlot);
    EXPECT_EQ("0", ferry_->ask("iapmain " + std::to_string(kSlot) + " " + path + " " + std::to_string(kType) + " 0", 60s));
    // With no data there is no packet at all, yet the card still reports "updated" and the
    // progress ends at 100.
    EXPECT_TRUE(packets(kSlot, from).empty());
    const Json::Value st = update_status(kSlot);
    EXPECT_EQ(0, st["size"].asInt());
    EXPECT_EQ("updated", st["last_result"].asString());
    EXPECT_EQ("100 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
}

}  // namespace
