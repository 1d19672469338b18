// Sub-chip firmware update against the simulated output card of slot 12: the faster card
// UART and its return to 19200 on both sides, large packets, the two completion waits,
// busy and refused handshakes, the work file, and the hardware lock held throughout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"
#include "xbar_card_setup.h"
#include "xbar_iap_commands.h"

namespace {

using xbartest::Agent;
using namespace std::chrono_literals;

constexpr int kSlot = 12;  // output card, type 3
constexpr int kType = 3;
constexpr int kDir = 1;
constexpr u32 kChipAddr = 0x80;
const std::string kWorkFile = "/nandflash/.update_subchip_tmp";

void put_be(std::vector<u8> &b, u32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// A segmented update file: program size, one descriptor block (64 fixed bytes with the chip
// address and the completion count n, one custom segment, last-block flag), the program data.
std::string put_update_file(const std::string &name, u16 n, size_t data_len)
{
    std::vector<u8> f;
    put_be(f, static_cast<u32>(data_len + 100), 4);
    const u8 block_len = 64 + 4 + 1;
    f.push_back(block_len);
    std::vector<u8> fixed(64);
    for (size_t i = 0; i < fixed.size(); ++i)
        fixed[i] = static_cast<u8>(i + 1);
    for (int i = 0; i < 4; ++i)
        fixed[14 + i] = static_cast<u8>(kChipAddr >> (24 - 8 * i));
    fixed[18] = static_cast<u8>(n >> 8);
    fixed[19] = static_cast<u8>(n);
    f.insert(f.end(), fixed.begin(), fixed.end());
    f.insert(f.end(), {3, 0x11, 0x22, 0x33, 0});
    put_be(f, static_cast<u32>(data_len), 4);
    for (size_t i = 0; i < data_len; ++i)
        f.push_back(static_cast<u8>(i * 13 + 5));
    const std::string dev = "/tmp/" + name;
    okltest::write_file(okltest::path(dev), std::string(f.begin(), f.end()));
    return dev;
}

Json::Value card_status(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]; }
int controller_baud() { return okltest::simctl({"status"})["uart"]["baud"].asInt(); }
bool work_file_exists() { return access(okltest::path(kWorkFile).c_str(), F_OK) == 0; }

// Frames the card heard after its first `from`, as hex texts (packets as "P id len").
std::vector<std::string> heard_since(int slot, size_t from)
{
    std::vector<std::string> out;
    const auto all = xbartest::heard(slot);
    for (size_t i = from; i < all.size(); ++i)
        out.push_back(all[i].isMember("packet") ? "P " + all[i]["packet"].asString() + " " + all[i]["len"].asString()
                                                : all[i]["hex"].asString());
    return out;
}
size_t count_of(const std::vector<std::string> &v, const std::string &x) { return std::count(v.begin(), v.end(), x); }

class SubChipUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
        ferry_ = std::make_unique<Agent>("okl_ferry");
        ASSERT_EQ("ok", ferry_->ask("open").substr(0, 2));
    }
    // A fresh card in slot 12 with quick reports and the given update settings on top.
    void fresh_card(const Json::Value &more = Json::Value(Json::objectValue))
    {
        Json::Value upd;
        upd["subchip"] = true;
        upd["restart_ms"] = 50;
        upd["complete_ms"] = 1500;
        for (const auto &k : more.getMemberNames())
            upd[k] = more[k];
        Json::Value extra;
        extra["update"] = upd;
        ASSERT_TRUE(xbartest::replace_card(kSlot, xbartest::chassis_card(kSlot, extra)));
        ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
        // The direction events of the bring-up.
        while (core_->ask("fromapp 100").substr(0, 1) == "1") {
        }
        from_ = xbartest::heard(kSlot).size();
    }
    std::string update(const std::string &path, std::chrono::seconds t = 60s)
    {
        return ferry_->ask("iapsub " + std::to_string(kSlot) + " " + path + " " + std::to_string(kType) + " " +
                               std::to_string(kDir),
                           t);
    }
    // Runs the update while another process watches the progress; the watch answer.
    std::string update_watched(const std::string &path, std::string *rc)
    {
        Agent panel("okl_panel");
        EXPECT_EQ("ok", panel.ask("open").substr(0, 2));
        panel.send("watch " + std::to_string(kSlot) + " 60000");
        *rc = update(path);
        return panel.read_line(10s);
    }

    std::unique_ptr<Agent> core_;
    std::unique_ptr<Agent> ferry_;
    size_t from_ = 0;
};

TEST_F(SubChipUpdate, FastUartLargePacketsAndThreeLongPolls)
{
    Json::Value more;
    more["complete_ms"] = 2500;  // after the first one-second poll, whatever the load
    fresh_card(more);
    const std::string path = put_update_file("sub30.bin", 30, 10000);
    Agent panel("okl_panel");
    ASSERT_EQ("ok", panel.ask("open").substr(0, 2));
    panel.send("watch " + std::to_string(kSlot) + " 60000");
    ferry_->send("iapsub " + std::to_string(kSlot) + " " + path + " 3 1");
    // While it runs, the controller's side of the card UART is at 230400.
    EXPECT_TRUE(okltest::eventually([] { return controller_baud() == 230400; }, 20s));
    EXPECT_EQ("0", ferry_->read_line(60s));
    const std::string watched = panel.read_line(10s);

    const auto frames = heard_since(kSlot, from_);
    EXPECT_EQ(1u, count_of(frames, "EB 5F 20 03 0A 01 06 A5")) << "card asked for 230400";
    EXPECT_EQ(1u, count_of(frames, "EB 5F 20 03 08 01 02 A5")) << "card asked for 4096-byte packets";
    EXPECT_EQ(1u, count_of(frames, "EB 5F 20 03 0A 01 02 A5")) << "card asked back to 19200";
    for (const char *p : {"P 0 4101", "P 1 4101", "P 2 4101"})
        EXPECT_EQ(1u, count_of(frames, p)) << p;
    const Json::Value st = card_status(kSlot);
    EXPECT_EQ(19200, st["update"]["uart_speed"].asInt());
    EXPECT_EQ(4096, st["update"]["packet_size"].asInt());
    EXPECT_EQ(10000, st["update"]["received"].asInt());
    EXPECT_EQ(kChipAddr, st["update"]["start_address"].asUInt());
    EXPECT_EQ("subchip updated", st["update"]["last_result"].asString());
    EXPECT_EQ(19200, controller_baud());
    EXPECT_FALSE(work_file_exists());

    // n = 30: polls announced as 70, 80, 90 (one second each); the report came after the first.
    const auto pcts = xbartest::watched_pcts(watched);
    EXPECT_NE(pcts.end(), std::find(pcts.begin(), pcts.end(), 70)) << watched;
    EXPECT_NE(pcts.end(), std::find(pcts.begin(), pcts.end(), 80)) << watched;
    EXPECT_EQ(pcts.end(), std::find(pcts.begin(), pcts.end(), 71)) << watched;
    for (int p : pcts)
        EXPECT_LE(p, 100) << watched;
    EXPECT_EQ("100 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
}

TEST_F(SubChipUpdate, LongCompletionCountPollsShortAndClimbsByOne)
{
    fresh_card();
    const std::string path = put_update_file("sub31.bin", 31, 3000);
    std::string rc;
    const std::string watched = update_watched(path, &rc);
    EXPECT_EQ("0", rc);
    // k = 31 / 30 = 1: 70, 71, 72, ... one per 200 ms poll, never 80 after 7.5 polls.
    const auto pcts = xbartest::watched_pcts(watched);
    EXPECT_NE(pcts.end(), std::find(pcts.begin(), pcts.end(), 71)) << watched;
    EXPECT_NE(pcts.end(), std::find(pcts.begin(), pcts.end(), 72)) << watched;
    EXPECT_EQ(pcts.end(), std::find(pcts.begin(), pcts.end(), 80)) << watched;
    for (int p : pcts)
        EXPECT_LE(p, 100) << watched;
    EXPECT_EQ("100 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
    EXPECT_EQ("subchip updated", card_status(kSlot)["update"]["last_result"].asString());
}

// The mend: with n = 31 the last short poll would announce 70 + 30 = 100 before the card has
// finished; it stays at 99. A card that never reports leaves the percent there.
TEST_F(SubChipUpdate, ProgressNeverPassesOneHundred)
{
    Json::Value more;
    more["complete_ms"] = 60000;
    fresh_card(more);
    const std::string path = put_update_file("sub31never.bin", 31, 1000);
    std::string rc;
    const std::string watched = update_watched(path, &rc);
    EXPECT_EQ("-22", rc);
    const auto pcts = xbartest::watched_pcts(watched);
    ASSERT_FALSE(pcts.empty()) << watched;
    EXPECT_EQ(99, pcts.back()) << watched;
    for (int p : pcts)
        EXPECT_LT(p, 100) << watched;
    EXPECT_EQ("99 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
    EXPECT_FALSE(work_file_exists());
    EXPECT_EQ(19200, controller_baud());
}

TEST_F(SubChipUpdate, BusyFileInformationIsAskedAgain)
{
    Json::Value more;
    more["busy_fileinfo"] = 1;
    fresh_card(more);
    EXPECT_EQ("0", update(put_update_file("subbusy.bin", 30, 600)));
    const auto frames = heard_since(kSlot, from_);
    size_t file_info = 0;
    for (const auto &f : frames)
        file_info += f.rfind("EB 5F 20 15 01 ", 0) == 0;
    EXPECT_EQ(2u, file_info) << "refused busy once, then accepted";
    EXPECT_EQ("subchip updated", card_status(kSlot)["update"]["last_result"].asString());
}

TEST_F(SubChipUpdate, NoSubChipSupport)
{
    Json::Value more;
    more["subchip"] = false;
    fresh_card(more);
    EXPECT_EQ("-26", update(put_update_file("subnone.bin", 30, 600)));
    EXPECT_EQ("100 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
    const auto frames = heard_since(kSlot, from_);
    EXPECT_EQ(0u, count_of(frames, "P 0 4101")) << "no packet sent";
    EXPECT_EQ(1u, count_of(frames, "EB 5F 20 03 0A 01 02 A5")) << "card asked back to 19200";
    EXPECT_EQ(19200, card_status(kSlot)["update"]["uart_speed"].asInt());
    EXPECT_EQ(19200, controller_baud());
    EXPECT_FALSE(work_file_exists());
}

TEST_F(SubChipUpdate, AnotherProcessWaitsForTheWholeUpdate)
{
    fresh_card();
    Agent other("okl_hub");
    ASSERT_EQ("ok", other.ask("open").substr(0, 2));
    ferry_->send("iapsub " + std::to_string(kSlot) + " " + put_update_file("sublock.bin", 30, 8000) + " 3 1");
    // Wait until the update holds the lock: the card has heard the request for a faster UART
    // (a record that stays, unlike the controller's speed, which a short update may have
    // already set back by the time a busy machine looks).
    ASSERT_TRUE(okltest::eventually(
        [this] { return count_of(heard_since(kSlot, from_), "EB 5F 20 03 0A 01 06 A5") > 0; }, 20s))
        << "the update never asked for the faster UART";
    other.send("lock 0");
    std::string update_rc;
    bool other_first = false;
    while (update_rc.empty()) {
        const std::string r = ferry_->read_line(50ms);
        if (r != "<timeout>") {
            update_rc = r;
            break;
        }
        if (other.read_line(1ms) != "<timeout>")
            other_first = true;
        ASSERT_TRUE(ferry_->alive());
    }
    EXPECT_EQ("0", update_rc);
    EXPECT_FALSE(other_first) << "the other process got the lock during the update";
    if (!other_first) {
        EXPECT_EQ("0", other.read_line(10s));
    }
    EXPECT_EQ("0", other.ask("unlock"));
}

TEST_F(SubChipUpdate, MalformedFileAndNoLock)
{
    fresh_card();
    // Too short to hold a descriptor block: refused before anything starts.
    okltest::write_file(okltest::path("/tmp/subbad.bin"), std::string("\x00\x00\x00\x50\x10", 5));
    EXPECT_EQ("-20", update("/tmp/subbad.bin"));
    EXPECT_FALSE(work_file_exists());
    EXPECT_EQ("0 0 0", ferry_->ask("progress " + std::to_string(kSlot)));
    EXPECT_EQ("0 0 0 0 0", core_->ask("fromapp 300")) << "no start event";

    // The mend: no hardware lock, nothing sent, flag cleared, end event, no work file.
    EXPECT_EQ("-5", ferry_->ask("nolock iapsub " + std::to_string(kSlot) + " " +
                                put_update_file("subnolock.bin", 30, 600) + " 3 1"));
    EXPECT_TRUE(heard_since(kSlot, from_).empty());
    EXPECT_FALSE(work_file_exists());
    EXPECT_EQ(" 0 0", ferry_->ask("progress " + std::to_string(kSlot)).substr(1));
    std::vector<std::string> events;
    for (std::string e; (e = core_->ask("fromapp 500")).substr(0, 1) == "1";) {
        std::istringstream in(e);
        std::string rc, src, tid, param, bits;
        in >> rc >> src >> tid >> param >> bits;
        if (bits == "800")
            events.push_back(param);
    }
    EXPECT_EQ((std::vector<std::string>{std::to_string(0x8000 | kSlot), std::to_string(kSlot)}), events);
}

}  // namespace
