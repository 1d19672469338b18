// Builds a chassis with fake cards for the unit tests, and drives its register map the
// way the board functions do.
#ifndef OKL_SIM_TEST_CHASSIS_FIXTURE_H
#define OKL_SIM_TEST_CHASSIS_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "chassis.h"
#include "chassis_file.h"
#include "fake_card.h"

namespace oklsimtest {

// Failed expectations are recorded without ending the test, so a chassis that could not be created
// comes back as a null pointer.
inline std::unique_ptr<oklsim::Chassis> make_chassis(const std::string &json, bool pace = false)
{
    oklsim::ChassisConfig cfg;
    std::string err;
    EXPECT_TRUE(oklsim::parse_chassis(json, cfg, err)) << err;
    oklsim::Factories f;
    f.card = make_fake_card;
    auto c = oklsim::Chassis::create(cfg, f, pace, err);
    EXPECT_TRUE(c) << err;
    return c;
}

class ChassisTest : public ::testing::Test {
protected:
    void build(const std::string &json, bool pace = false) { c = make_chassis(json, pace); }

    uint8_t rd(uint16_t addr) { return c->reg_access(oklsim::kRegOpRead, addr, 0, now).value; }
    void wr(uint16_t addr, uint8_t v) { ASSERT_EQ(c->reg_access(oklsim::kRegOpWrite, addr, v, now).status, 0); }
    void wr_all(uint16_t addr, std::initializer_list<uint8_t> vs)
    {
        for (uint8_t v : vs)
            wr(addr, v);
    }
    // Null when the slot's card is not a FakeCard, or when there is no card to cast.
    FakeCard *fake(int slot) { return dynamic_cast<FakeCard *>(c->card(slot)); }

    // The board functions' register sequences.
    void close_pipes() { wr(0x70, 0), wr(0x30, 0xFF), wr(0x50, 0xFF), wr(0x60, 0xFF); }
    // Selects are active low. Closing everything first keeps two slots from being selected between
    // the writes. Slot 10 gives i = 9, so p[1] loses bit 1 and 0x50 gets 0xFD; slot 19 gives i =
    // 18, so 0x70 gets 1 and 0x60 gets 0xFB.
    void open_pipe(int slot)
    {
        close_pipes();
        int i = slot - 1;
        wr(0x70, i == 18 ? 1 : 0);
        uint8_t p[3] = {0xFF, 0xFF, 0xFF};
        p[i >> 3] = static_cast<uint8_t>(p[i >> 3] & ~(1u << (i & 7)));
        wr(0x30, p[0]), wr(0x50, p[1]), wr(0x60, p[2]);
    }
    // Takes a one bit for each wanted slot and inverts it: f0 = 0x03 writes 0xFC to 0x30, which
    // selects slots 1 and 2. Only bit 0 of f2 counts, so slot 17 is the highest that can be
    // reached.
    void open_broadcast(uint8_t f0, uint8_t f1, uint8_t f2)
    {
        close_pipes();
        wr(0x70, 0);
        wr(0x30, static_cast<uint8_t>(~f0)), wr(0x50, static_cast<uint8_t>(~f1)),
            wr(0x60, static_cast<uint8_t>(~(f2 & 1)));
    }
    void power_all_on() { wr(0x110, 0xFF), wr(0x120, 0xFF), wr(0x130, 0xFF); }

    void send(const oklsim::Bytes &b) { c->card_uart_in(b.data(), b.size(), now); }
    oklsim::Bytes out() { return c->card_uart_out(now); }

    std::unique_ptr<oklsim::Chassis> c;
    // Handed to each register and UART call above; time stands still until a test moves it.
    uint64_t now = 1000000;  // microseconds
};

const oklsim::Bytes kBoardAttr{0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

}  // namespace oklsimtest

#endif
