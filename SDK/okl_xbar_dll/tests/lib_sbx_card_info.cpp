// Card records against the simulated chassis: the EPLD interrupt mask that follows the
// stored records, the fastest UART speed of a card, and the voltages and temperatures of
// cards and boards as the card models report them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace {

using xbartest::Agent;

// ---- agent commands ---------------------------------------------------------------------

std::string point_text(const OKL_XBAR_OBJ_EMNT_BASE &p)
{
    char b[96];
    std::snprintf(b, sizeof(b), "%d:%.2f:%.2f:%d", p.slot_id, p.std_value, p.act_value,
                  static_cast<int>(p.act_status));
    return b;
}

// cardset SLOT STATE IRQ: stores a plain input-card record.
xbartest::AgentCommand cmd_cardset("cardset", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    int state = 0, irq = 0;
    in >> slot >> state >> irq;
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = slot;
    okl_xbar_set_cardObj_default(&c);
    c.card_status = static_cast<EM_MATRIX_CARD_STATE>(state);
    c.type_id = 3;
    c.io_dir = em_matrix_in;
    c.inner_irq_support = static_cast<EM_MATRIX_CARD_IRQ>(irq);
    return std::to_string(okl_xbar_set_card_information(h, slot, &c));
});

xbartest::AgentCommand cmd_uartmax("uartmax", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    return std::to_string(okl_xbar_get_card_uart_maxspeed(h, slot));
});

// volt SLOT -> "RC N POINT..."
xbartest::AgentCommand cmd_volt("volt", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    OKL_XBAR_OBJ_CARD_VOLTAGE v{};
    const int rc = okl_xbar_get_card_voltage(h, slot, &v);
    if (rc != 0)
        return std::to_string(rc);
    std::string out = "0 " + std::to_string(v.voltage_obj_len);
    for (int i = 0; i < v.voltage_obj_len; ++i)
        out += " " + point_text(v.card_voltage_obj_array[i]);
    std::free(v.card_voltage_obj_array);
    return out;
});

// temp SLOT -> "RC POINT"
xbartest::AgentCommand cmd_temp("temp", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    OKL_XBAR_OBJ_CARD_TEMPERATURE t{};
    const int rc = okl_xbar_get_card_temperature(h, slot, &t);
    if (rc != 0)
        return std::to_string(rc);
    const std::string out = "0 " + point_text(*t.card_temperature_obj);
    std::free(t.card_temperature_obj);
    return out;
});

xbartest::AgentCommand cmd_p48("p48", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int on = 0;
    in >> on;
    return std::to_string(okl_xbar_set_power_48V(h, static_cast<u8>(on)));
});

// ---- helpers ----------------------------------------------------------------------------

int reg(const char *addr) { return okltest::simctl({"reg", addr})["value"].asInt(); }

int frames_heard(int slot)
{
    return static_cast<int>(okltest::simctl({"frames", std::to_string(slot)})["frames"].size());
}

std::string last_frame(int slot)
{
    const Json::Value f = okltest::simctl({"frames", std::to_string(slot)})["frames"];
    return f.empty() ? "" : f[f.size() - 1]["hex"].asString();
}

class CardInfoSbx : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        okltest::simctl({"fault", "clear"});
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
        ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
    }
    void TearDown() override
    {
        okltest::simctl({"fault", "clear"});
        for (const char *slot : {"4", "13"})
            okltest::simctl({"remove", slot});
    }
    std::unique_ptr<Agent> core_;
};

// ---- tests ------------------------------------------------------------------------------

TEST_F(CardInfoSbx, InterruptMaskFollowsTheStoredRecords)
{
    // Only the cards in slots 2 and 11 raise interrupt requests (mask bit high = enabled);
    // empty slots and slots 18 to 24 are left out of the list.
    EXPECT_EQ(0x02, reg("0xB30"));
    EXPECT_EQ(0x04, reg("0xB40"));
    EXPECT_EQ(0xFE, reg("0xB50"));
    EXPECT_TRUE(okltest::simctl({"status", "2"})["irq_enabled"].asBool());
    EXPECT_FALSE(okltest::simctl({"status", "3"})["irq_enabled"].asBool());

    // The boards' records leave the mask alone.
    okltest::simctl({"writes", "clear"});
    for (const char *slot : {"18", "19", "20"})
        EXPECT_EQ("0", core_->ask(std::string("cardset ") + slot + " 2 1"));
    for (const char *addr : {"0xB30", "0xB40", "0xB50"})
        EXPECT_EQ(0u, okltest::simctl({"writes", addr})["writes"].size()) << addr;

    // A card slot's record rewrites it.
    EXPECT_EQ("0", core_->ask("cardset 3 2 1"));
    EXPECT_EQ(1u, okltest::simctl({"writes", "0xB30"})["writes"].size());
    EXPECT_EQ(0x06, reg("0xB30"));
    // A card that leaves the normal state is stored without its abilities.
    EXPECT_EQ("0", core_->ask("cardset 2 1 1"));
    EXPECT_EQ(0x04, reg("0xB30"));
    EXPECT_EQ(0x04, reg("0xB40"));
}

TEST_F(CardInfoSbx, FastestUartSpeed)
{
    // Slot 12 lists speed id 6; a card without it, or without firmware update, stays at
    // 19200.
    EXPECT_EQ("230400", core_->ask("uartmax 12"));
    EXPECT_EQ("20", last_frame(12).substr(6, 2)) << last_frame(12);
    const Json::Value st = okltest::simctl({"status"});
    EXPECT_EQ(0u, st["uart"]["routed"].size()) << "no route left open after the lock";

    okltest::simctl({"insert", "13",
                     R"({"kind":"output","type":3,"firmware_update":true,"update":{"speeds":[2,5]}})"});
    ASSERT_EQ("0", core_->ask("cardup 13"));
    const int heard = frames_heard(13);
    EXPECT_EQ("19200", core_->ask("uartmax 13"));
    EXPECT_EQ(heard + 1, frames_heard(13));
    EXPECT_EQ("19200", core_->ask("uartmax 1")) << "card refuses the request";
    okltest::simctl({"fault", "12", "silence", "count", "1"});
    EXPECT_EQ("19200", core_->ask("uartmax 12")) << "no answer";

    EXPECT_EQ("-2", core_->ask("uartmax 8")) << "empty slot";
    EXPECT_EQ("-2", core_->ask("uartmax 0"));
    EXPECT_EQ("-2", core_->ask("uartmax 18"));
}

TEST_F(CardInfoSbx, VoltagesOfBoardsAndCards)
{
    EXPECT_EQ("0 2 0:3.30:3.29:0 0:1.20:1.21:0", core_->ask("volt 0"));
    EXPECT_EQ("0 2 203:3.30:3.29:0 203:1.20:1.21:0", core_->ask("volt 203"));
    EXPECT_EQ("0 3 205:12.00:12.05:0 205:12.00:11.96:0 205:48.00:48.20:0", core_->ask("volt 205"));
    EXPECT_EQ("0 2 2:5.00:5.02:0 2:3.30:3.31:0", core_->ask("volt 2"));
    EXPECT_EQ("EB 5F 80 03 00 00 7E A5", last_frame(2));

    // With the 48 V supply off its rail reads 0 V: unknown for the monitor's view (205),
    // a plain reading for slot 20.
    ASSERT_EQ("0", core_->ask("p48 0"));
    EXPECT_EQ("0 3 205:12.00:12.05:0 205:12.00:11.96:0 205:48.00:0.00:-1", core_->ask("volt 205"));
    EXPECT_EQ("0 3 20:12.00:12.05:0 20:12.00:11.96:0 20:48.00:0.00:0", core_->ask("volt 20"));
    ASSERT_EQ("0", core_->ask("p48 1"));

    // Short replies: whole points only; fewer than 13 bytes is an error.
    // A 19-byte reply ends in its check byte where the second point's status byte was:
    // two points, the second one's status is whatever that byte says.
    okltest::simctl({"fault", "2", "short", "19", "count", "1"});
    EXPECT_EQ("0 2 2:5.00:5.02:0 2:3.30:3.31:", core_->ask("volt 2").substr(0, 30));
    okltest::simctl({"fault", "2", "short", "18", "count", "1"});
    EXPECT_EQ("0 1 2:5.00:5.02:0", core_->ask("volt 2"));
    okltest::simctl({"fault", "2", "short", "12", "count", "1"});
    EXPECT_EQ("-3", core_->ask("volt 2"));
    okltest::simctl({"fault", "2", "silence", "count", "1"});
    EXPECT_EQ("-3", core_->ask("volt 2"));
}

TEST_F(CardInfoSbx, WarningsSignsAndCardsNotNormal)
{
    okltest::simctl({"insert", "4", R"({"kind":"input","type":3,
        "voltages":[{"nominal":5.0,"value":4.5,"state":2},{"nominal":3.3,"value":-1.25,"state":1}],
        "temperature":{"limit":70,"value":71.25,"flags":2}})"});
    // Not stored as normal yet: nothing is asked.
    const int heard = frames_heard(4);
    EXPECT_EQ("-1", core_->ask("volt 4"));
    EXPECT_EQ("-1", core_->ask("temp 4"));
    EXPECT_EQ(heard, frames_heard(4));
    EXPECT_EQ("-1", core_->ask("volt 8")) << "empty slot";

    ASSERT_EQ("0", core_->ask("cardup 4"));
    EXPECT_EQ("0 2 4:5.00:4.50:1 4:3.30:-1.25:0", core_->ask("volt 4"));
    EXPECT_EQ("0 4:70.00:71.25:1", core_->ask("temp 4"));
    EXPECT_EQ("EB 5F 80 03 00 00 7D A5", last_frame(4));
}

TEST_F(CardInfoSbx, Temperatures)
{
    EXPECT_EQ("0 19:85.00:47.25:0", core_->ask("temp 0"));
    EXPECT_EQ("0 19:85.00:47.25:0", core_->ask("temp 203"));
    EXPECT_EQ("0 20:70.00:35.50:0", core_->ask("temp 205"));
    EXPECT_EQ("0 2:80.00:40.50:0", core_->ask("temp 2"));
    okltest::simctl({"fault", "2", "short", "10", "count", "1"});
    EXPECT_EQ("-3", core_->ask("temp 2"));
    okltest::simctl({"fault", "2", "silence", "count", "1"});
    EXPECT_EQ("-3", core_->ask("temp 2"));
}

}  // namespace
