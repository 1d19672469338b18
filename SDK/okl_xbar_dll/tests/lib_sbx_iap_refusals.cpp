// Main-processor firmware update refused or cut short: a packet rejected four times, an
// acknowledgement of the wrong form, the target check, bad arguments and files, and a
// hardware lock that cannot be taken.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "xbar_iap_main_fixture.h"

namespace {

using namespace xbartest::iapmain;
using xbartest::Agent;

TEST_F(MainCpuUpdate, FourthRejectionAbortsAndLeavesBootMode)
{
    Json::Value upd;
    upd["reject"]["0"] = 4;
    fresh_card(upd);
    const std::string path = put_image("main_rej.bin", image(kPayload));
    const size_t from = heard_count(kSlot);

    EXPECT_EQ("-21", ferry_->ask("iapforce " + std::to_string(kSlot) + " " + path, 60s));

    EXPECT_EQ(4u, packets(kSlot, from).size()) << "sent once and resent three times";
    EXPECT_TRUE(heard_frame(kSlot, "EB 5F 20 02 00 03 A5")) << "boot mode left";
    const Json::Value st = update_status(kSlot);
    EXPECT_FALSE(st["boot"].asBool());
    EXPECT_EQ("aborted", st["last_result"].asString());
    const std::string pr = ferry_->ask("progress " + std::to_string(kSlot));
    EXPECT_EQ(" 0 0", pr.substr(pr.find(' '))) << "flag cleared, no update running";
    EXPECT_EQ((std::vector<std::string>{"800 " + kStart, "800 2"}), core_events());
}
// An acknowledgement that does not read 5F 2F 05 ends the transfer at once, without resends
// (the handshake replies still pass: their checked bytes come first).
TEST_F(MainCpuUpdate, MalformedAcknowledgementAbortsAtOnce)
{
    fresh_card(Json::Value(Json::objectValue));
    const std::string path = put_image("main_ack.bin", image(3 * kPayload));
    const size_t from = heard_count(kSlot);
    okltest::simctl({"fault", std::to_string(kSlot), "overlong", "1"});
    const std::string rc = ferry_->ask("iapforce " + std::to_string(kSlot) + " " + path, 60s);
    okltest::simctl({"fault", std::to_string(kSlot), "clear"});
    EXPECT_EQ("-21", rc);
    EXPECT_EQ(1u, packets(kSlot, from).size());
    EXPECT_TRUE(heard_frame(kSlot, "EB 5F 20 02 00 03 A5")) << "boot mode left";
}
// A target that passes the check goes on to the file, which does not exist (-20); one that
// fails stops at the check (-3). Nothing reaches a card either way.
TEST_F(MainCpuUpdate, TargetCheck)
{
    bring_up();
    struct Case {
        int slot, type, dir, want;
    } cases[] = {
        {19, 0x30, 3, -20}, {19, 0x30, 0, -3}, {19, 0x35, 3, -3},  // controller board
        {18, 0xFF, 3, -20}, {18, 0x30, 3, -3}, {18, 0xFF, 1, -3},  // network switch
        {20, 0x35, 3, -20}, {20, 0x35, 1, -3}, {20, 0xFF, 3, -3},  // fan and environment board
        {2, kType, 0, -20}, {2, kType, 1, -3}, {2, 3, 0, -3},      // normal card with updates
        {9, 3, 1, -3},                                             // normal card without updates
        {4, 3, 0, -3},                                             // empty slot
        {1, 3, 0, -3},                                             // normal card without updates (old layout)
    };
    std::map<int, size_t> before;
    for (int slot : {2, 9, 18, 19, 20})
        before[slot] = xbartest::heard(slot).size();
    for (const auto &c : cases) {
        const std::string args = std::to_string(c.slot) + " /tmp/no-such-image " + std::to_string(c.type) + " " +
                                 std::to_string(c.dir);
        EXPECT_EQ(std::to_string(c.want), ferry_->ask("iapmain " + args)) << args;
        EXPECT_EQ(std::to_string(c.want), ferry_->ask("iapsub " + args)) << args;
    }
    for (const auto &b : before)
        EXPECT_EQ(b.second, xbartest::heard(b.first).size()) << "slot " << b.first << " heard nothing";
    EXPECT_TRUE(core_events(200).empty()) << "no update started";
}
TEST_F(MainCpuUpdate, BadArgumentsAndFiles)
{
    const std::string path = put_image("main_ok.bin", image(10));
    mkdir(okltest::path("/tmp/main_dir.bin").c_str(), 0755);
    struct Case {
        std::string cmd, want;
    } cases[] = {
        {"iapforce 0 " + path, "-2"},
        {"iapforce 25 " + path, "-2"},
        {"iapforce 2 -", "-2"},
        {"iapmain 0 " + path + " 54 0", "-2"},
        {"iapmain 25 " + path + " 54 0", "-2"},
        {"iapsub 0 " + path + " 54 0", "-2"},
        {"iapsub 25 " + path + " 54 0", "-2"},
        {"iapsub 2 - 54 0", "-2"},
        {"iapforce 2 /tmp/no-such-image", "-20"},
        {"iapforce 2 /tmp/main_dir.bin", "-20"},
        {"progress 0", "-2 0 -2"},
        {"progress 25", "-2 0 -2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, ferry_->ask(c.cmd)) << c.cmd;
    EXPECT_TRUE(core_events(200).empty()) << "nothing started";
}
// The mend: without the hardware lock nothing is sent; the start is undone.
TEST_F(MainCpuUpdate, NoHardwareLockNoUpdate)
{
    bring_up();
    okltest::simctl({"fault", "clear"});
    const size_t heard_before = xbartest::heard(kSlot).size();
    const std::string path = put_image("main_nolock.bin", image(kPayload));
    EXPECT_EQ("-5", ferry_->ask("nolock iapforce " + std::to_string(kSlot) + " " + path, 30s));
    EXPECT_EQ(heard_before, xbartest::heard(kSlot).size()) << "the card heard nothing";
    const std::string pr = ferry_->ask("progress " + std::to_string(kSlot));
    EXPECT_EQ(" 0 0", pr.substr(pr.find(' ')));
    EXPECT_EQ((std::vector<std::string>{"800 " + kStart, "800 2"}), core_events());
}

}  // namespace
