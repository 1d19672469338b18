// The EPLD register map as the board functions drive it.
#include "chassis_fixture.h"

#include <algorithm>
#include <vector>

using oklsimtest::ChassisTest;

namespace {

const char *kChassis = R"({"ports": 34, "backboard_version": 129, "controller_version": 3,
  "slots": {"1": {"kind": "fake"}, "3": {"kind": "fake"}, "9": {"kind": "fake"},
            "17": {"kind": "fake"}, "18": {"kind": "fake"}, "19": {"kind": "fake"}}})";

class Epld : public ChassisTest {
protected:
    void SetUp() override { build(kChassis); }
    std::vector<int> routed() { return c->epld().routed_slots(); }
    uint32_t board_req()
    {
        uint32_t b0 = rd(0x300), b1 = rd(0x310), b2 = rd(0x320);
        return ~(b0 | b1 << 8 | b2 << 16) & 0x1FFFF;
    }
};

TEST_F(Epld, PresenceIsActiveLowPerSlotBit)
{
    EXPECT_EQ(rd(0x210), 0xFA);  // slots 1 and 3
    EXPECT_EQ(rd(0x220), 0xFE);  // slot 9
    EXPECT_EQ(rd(0x230), 0xF8);  // slots 17, 18, 19
    auto empty = oklsimtest::make_chassis(R"({"ports": 16})");
    for (uint16_t a : {0x210, 0x220, 0x230})
        EXPECT_EQ(empty->reg_access(oklsim::kRegOpRead, a, 0, 0).value, 0xFF);
}

TEST_F(Epld, HotPlugChangesPresenceAndRaisesARequest)
{
    EXPECT_EQ(board_req(), 0u) << "cards present at power-up raise no request";
    std::string err;
    EXPECT_FALSE(c->insert(2, Json::Value(), now, err)) << "a card must be an object";
    Json::Value card(Json::objectValue);
    card["kind"] = "fake";
    ASSERT_TRUE(c->insert(2, card, now, err)) << err;
    EXPECT_EQ(rd(0x210), 0xF8);
    EXPECT_EQ(board_req(), 0x2u);
    ASSERT_TRUE(c->remove(2, now, err)) << err;
    EXPECT_EQ(rd(0x210), 0xFA);
    EXPECT_EQ(board_req(), 0u);
    EXPECT_FALSE(c->remove(2, now, err));
    EXPECT_FALSE(c->insert(1, card, now, err)) << "slot 1 is occupied";
}

TEST_F(Epld, InterruptRequestsFollowTheMaskAndClearWhenTheSlotIsRouted)
{
    std::string err;
    Json::Value on(Json::objectValue);
    ASSERT_TRUE(c->set_port_state(false, 1, true, on, err)) << err;   // slot 1
    ASSERT_TRUE(c->set_port_state(true, 18, true, on, err)) << err;   // port 18: slot 9
    ASSERT_TRUE(c->set_port_state(false, 33, false, on, err)) << err; // slot 17
    EXPECT_EQ(board_req(), (1u << 0) | (1u << 8) | (1u << 16));
    // A mask list {1, 9, 17} writes 0xFE three times: those slots are masked.
    wr(0xB30, 0xFE), wr(0xB40, 0xFE), wr(0xB50, 0xFE);
    EXPECT_EQ(board_req(), 0u);
    EXPECT_EQ(rd(0x300), 0xFF);
    // An empty list writes 0xFF three times: all requests show again.
    wr(0xB30, 0xFF), wr(0xB40, 0xFF), wr(0xB50, 0xFF);
    EXPECT_EQ(board_req(), (1u << 0) | (1u << 8) | (1u << 16));
    open_pipe(9);
    EXPECT_EQ(board_req(), (1u << 0) | (1u << 16));
}

TEST_F(Epld, SlotPowerFollowsThePowerRegisters)
{
    // Power-up: only the network-switch board (slot 18); 19 and 20 have no switch.
    EXPECT_FALSE(c->epld().powered(1));
    EXPECT_TRUE(c->epld().powered(18));
    EXPECT_TRUE(c->epld().powered(19));
    EXPECT_TRUE(c->epld().powered(20));
    // Slot 3 off after a restored {0xFF, 0xFF, 0x02}: 0xFB to 0x110.
    wr(0x110, 0xFF);
    EXPECT_TRUE(fake(1)->powered);
    EXPECT_TRUE(fake(3)->powered);
    wr(0x110, 0xFB);
    EXPECT_TRUE(c->epld().powered(1));
    EXPECT_FALSE(c->epld().powered(3));
    EXPECT_FALSE(fake(3)->powered);
    EXPECT_EQ(fake(3)->power_events, 3) << "creation, on, off";
    // Slot 18 off writes 0x00 to 0x130; slot 17 on afterwards writes 0x03.
    wr(0x130, 0x00);
    EXPECT_FALSE(c->epld().powered(18));
    EXPECT_FALSE(fake(18)->powered);
    wr(0x130, 0x03);
    EXPECT_TRUE(c->epld().powered(17));
    EXPECT_TRUE(c->epld().powered(18));
    // The network-switch board also follows its own power register.
    wr(0x150, 0);
    EXPECT_FALSE(c->epld().powered(18));
    wr(0x150, 1);
    EXPECT_TRUE(c->epld().powered(18));
    // All off: 0x00, 0x00, 0x02.
    wr(0x110, 0), wr(0x120, 0), wr(0x130, 2);
    for (int s : {1, 3, 9, 17})
        EXPECT_FALSE(c->epld().powered(s)) << s;
    EXPECT_TRUE(c->epld().powered(18));
}

TEST_F(Epld, RoutingOpensOneSlotAndSlot19NeedsTheModeRegister)
{
    EXPECT_TRUE(routed().empty());
    struct Case {
        int slot;
        uint8_t mode;
    } cases[] = {{1, 0}, {8, 0}, {9, 0}, {17, 0}, {18, 0}, {19, 1}, {20, 0}, {24, 0}};
    for (const auto &k : cases) {
        open_pipe(k.slot);
        EXPECT_EQ(rd(0x70), k.mode) << k.slot;
        EXPECT_EQ(routed(), std::vector<int>{k.slot}) << k.slot;
    }
    close_pipes();
    EXPECT_TRUE(routed().empty());
    // Slot 19's pipe bit without the mode register reaches nobody; the mode register
    // without the pipe bit neither.
    wr(0x60, 0xFB);
    EXPECT_TRUE(routed().empty());
    wr(0x60, 0xFF), wr(0x70, 1);
    EXPECT_TRUE(routed().empty());
    // In mode 1 only slot 19 can be reached.
    wr(0x30, 0xFE), wr(0x60, 0xFB);
    EXPECT_EQ(routed(), std::vector<int>{19});
}

TEST_F(Epld, BroadcastOpensEverySelectedSlot)
{
    // board_flag {0x05, 0x01, 0x03}: the third byte is cut to its bit 0.
    open_broadcast(0x05, 0x01, 0x03);
    EXPECT_EQ(rd(0x30), 0xFA);
    EXPECT_EQ(rd(0x60), 0xFE);
    EXPECT_EQ(routed(), (std::vector<int>{1, 3, 9, 17}));
}

TEST_F(Epld, SyncFreezeLatchesTheShiftedPorts)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<int> frozen;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x40}, {1}},
        {{0x80, 0x00, 0x00, 0x00, 0x00}, {34}},
        {{0x00, 0x00, 0x00, 0x00, 0x80}, {2}},
        {{0x00, 0x00, 0x00, 0x00, 0xC0}, {1, 2}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [] {
             std::vector<int> all;
             for (int p = 1; p <= 34; ++p)
                 all.push_back(p);
             return all;
         }()},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, {}},
    };
    for (const auto &k : cases) {
        wr(0xB10, 0);
        for (uint8_t b : k.bytes)
            wr(0xB00, b);
        EXPECT_EQ(c->epld().frozen_outputs(), std::vector<int>()) << "not before the latch";
        wr(0xB10, 1);
        EXPECT_EQ(c->epld().frozen_outputs(), k.frozen);
        // Ready flags: port p at register (p-1)>>3, bit (p-1)&7.
        for (int p = 1; p <= 34; ++p) {
            bool flag = (rd(static_cast<uint16_t>(0xC00 + 0x10 * ((p - 1) >> 3))) >> ((p - 1) & 7)) & 1;
            bool expect = std::find(k.frozen.begin(), k.frozen.end(), p) != k.frozen.end();
            EXPECT_EQ(flag, expect) << "port " << p;
        }
        // Freezing one latched set and releasing it again leaves the next one clean.
        wr(0xB10, 0);
        for (int i = 0; i < 5; ++i)
            wr(0xB00, 0);
        wr(0xB10, 1);
    }
}

TEST_F(Epld, IdentityRegistersAndUnansweredRegisters)
{
    EXPECT_EQ(rd(0xE30), 1);
    EXPECT_EQ(rd(0xF90), 3);
    EXPECT_EQ(rd(0xFF0), 129);
    EXPECT_EQ(rd(0xFE0), 0x5A);
    bool answered = true;
    EXPECT_EQ(c->read_register(0x1234, &answered), 0xFF);
    EXPECT_FALSE(answered);
    wr(0xE40, 1);
    EXPECT_EQ(rd(0xE40), 1) << "lamps keep what was written";
    // Read-only registers ignore writes.
    wr(0xE30, 7);
    wr(0x210, 0);
    EXPECT_EQ(rd(0xE30), 1);
    EXPECT_EQ(rd(0x210), 0xFA);

    auto sixteen = oklsimtest::make_chassis(R"({"ports": 16})");
    EXPECT_EQ(sixteen->reg_access(oklsim::kRegOpRead, 0xE30, 0, 0).value, 0);
    // The chassis file can pin any register, presence included.
    auto pinned = oklsimtest::make_chassis(
        R"({"ports": 34, "device_type_code": 3, "epld": {"0x210": "0xFF", "0x1234": 7}, "slots": {"1": {"kind": "fake"}}})");
    EXPECT_EQ(pinned->reg_access(oklsim::kRegOpRead, 0xE30, 0, 0).value, 3);
    EXPECT_EQ(pinned->reg_access(oklsim::kRegOpRead, 0x210, 0, 0).value, 0xFF);
    EXPECT_EQ(pinned->reg_access(oklsim::kRegOpRead, 0x1234, 0, 0).value, 7);
}

TEST_F(Epld, AudioCrosspointRegistersDecodeToRoutes)
{
    auto port = [&](int p) { return c->epld().audio().port_json(p); };
    wr_all(0x810, {0x80, 0x04});  // output 33 <- input 5
    EXPECT_EQ(port(33)["direction"].asString(), "out");
    EXPECT_EQ(port(33)["input"].asInt(), 5);
    wr_all(0x7F0, {0x80, 0x00});  // output 32 <- input 1
    EXPECT_EQ(port(32)["input"].asInt(), 1);
    wr_all(0x820, {0x80, 0x21});  // output 34 <- input 34
    EXPECT_EQ(port(34)["input"].asInt(), 34);
    wr_all(0x620, {0x80, 0x01});
    wr_all(0x620, {0xFF, 0xFF});  // output 3 disconnected
    EXPECT_EQ(port(3)["direction"].asString(), "out");
    EXPECT_EQ(port(3)["input"].asInt(), 0);
    wr_all(0x600, {0x7F, 0xFF});  // port 1 is an input
    EXPECT_EQ(port(1)["direction"].asString(), "in");
    EXPECT_TRUE(port(2)["direction"].isNull());
    // Malformed pairs change nothing and do not shift later pairs.
    wr_all(0x810, {0x80, 0x40});  // input 65
    wr_all(0x810, {0x12, 0x34});
    wr_all(0x810, {0x80, 0x02});
    EXPECT_EQ(port(33)["input"].asInt(), 3);
    // Register 0x800 is no audio port.
    wr_all(0x800, {0x80, 0x01});
    EXPECT_EQ(port(33)["input"].asInt(), 3);
    // A lone first byte expires.
    wr(0x630, 0x80);
    now += 2000000;
    wr_all(0x630, {0x80, 0x06});
    EXPECT_EQ(port(4)["input"].asInt(), 7);
}

TEST_F(Epld, RegisterFailuresAndMalformedRequestsAnswerNonZeroStatus)
{
    c->register_faults().set(0x210, 2);
    EXPECT_EQ(c->reg_access(oklsim::kRegOpRead, 0x210, 0, now).status, oklsim::kRegFailed);
    EXPECT_EQ(c->reg_access(oklsim::kRegOpWrite, 0x210, 0, now).status, oklsim::kRegFailed);
    EXPECT_EQ(c->reg_access(oklsim::kRegOpRead, 0x210, 0, now).status, oklsim::kRegOk);
    c->register_faults().set(-1, -1);
    EXPECT_EQ(c->reg_access(oklsim::kRegOpWrite, 0x110, 0xFF, now).status, oklsim::kRegFailed);
    EXPECT_FALSE(c->epld().powered(1)) << "a failed write is not applied";
    c->register_faults().clear();
    EXPECT_EQ(c->reg_access(0, 0x210, 0, now).status, oklsim::kRegMalformed);
    EXPECT_EQ(c->reg_access(3, 0x210, 0, now).status, oklsim::kRegMalformed);
}

TEST_F(Epld, StatusCountsRegisterReadsWritesAndFailures)
{
    auto counters = [&] { return c->status_json()["registers"]; };
    Json::Value before = counters();
    EXPECT_EQ(before["reads"].asUInt64(), 0u);
    rd(0x210), rd(0x4321), rd(0xE30);
    wr(0x30, 0xFE), wr(0x1000, 1);
    c->register_faults().set(0x1000, 1);
    c->reg_access(oklsim::kRegOpWrite, 0x1000, 2, now);
    c->reg_access(7, 0x1000, 2, now);  // malformed: not an operation
    c->read_register(0x210);           // okl_simctl reg: not a controller access
    c->write_register(0x1000, 3, now);
    Json::Value v = counters();
    EXPECT_EQ(v["reads"].asUInt64(), 3u);
    EXPECT_EQ(v["writes"].asUInt64(), 3u);
    EXPECT_EQ(v["failed"].asUInt64(), 1u);
}

TEST_F(Epld, WriteLogKeepsEveryWriteWithItsTime)
{
    c->epld().clear_writes();
    wr(0x30, 0xFE);
    now += 5000;
    wr(0xE30, 9);  // ignored, still logged
    const auto &w = c->epld().writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].addr, 0x30);
    EXPECT_EQ(w[0].value, 0xFE);
    EXPECT_EQ(w[1].addr, 0xE30);
    EXPECT_EQ(w[1].t_us - w[0].t_us, 5000u);
    for (size_t i = 0; i < oklsim::Epld::kWriteLogMax + 10; ++i)
        wr(0x1000, static_cast<uint8_t>(i));
    EXPECT_EQ(c->epld().writes().size(), oklsim::Epld::kWriteLogMax);
    EXPECT_EQ(c->epld().writes_dropped(), 12u);
}

}  // namespace
