// Decoding of card measurement replies: point count, signs, status bits and the rule of
// the environment board asked as 205.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "okl_xbar_card_measure.h"

namespace {

using okl_xbar::measure::decode_temperature;
using okl_xbar::measure::decode_voltage_point;
using okl_xbar::measure::voltage_point_count;

// The expected counts fit (len - 7) / 6 rounded down, six bytes being one point: 26 gives 19 / 6 =
// 3, while 18 gives 11 / 6 = 1, so a point cut short by one byte is dropped.
TEST(CardMeasure, PointCountOfAReply)
{
    struct Case {
        int len, points;
    };
    for (const Case &c : {Case{26, 3}, Case{19, 2}, Case{18, 1}, Case{13, 1}, Case{12, 0}, Case{7, 0}})
        EXPECT_EQ(c.points, voltage_point_count(c.len)) << c.len;
}

struct VoltageCase {
    const char *what;
    // Bit 0 of the first byte makes the measured value negative; then come nominal and measured as
    // whole volts and hundredths, and a status byte. {0x01, 3, 30, 1, 25, 0x00} reads as 3.30
    // nominal and -1.25 measured.
    std::array<u8, 6> bytes;
    u32 slot;
    double nominal, measured;
    int status;
};

TEST(CardMeasure, VoltagePoints)
{
    // Status bit 0x80 gives -1 and beats 0x02, which gives 1. Slot 205 also gives -1 for a
    // measured value under 1.5, sign included, but the warning bit beats that rule: 0.00 with 0x02
    // stays 1.
    const std::vector<VoltageCase> table = {
        {"plain", {0x00, 5, 0, 5, 2, 0x01}, 2, 5.00, 5.02, 0},
        {"negative", {0x01, 3, 30, 1, 25, 0x00}, 2, 3.30, -1.25, 0},
        {"warning", {0x00, 12, 0, 10, 0, 0x02}, 7, 12.00, 10.00, 1},
        {"unknown wins over warning", {0x00, 12, 0, 10, 0, 0x82}, 7, 12.00, 10.00, -1},
        {"unknown", {0x00, 12, 0, 12, 5, 0x80}, 205, 12.00, 12.05, -1},
        {"205 rail off", {0x00, 48, 0, 0, 0, 0x01}, 205, 48.00, 0.00, -1},
        {"205 just below 1.5", {0x00, 1, 50, 1, 49, 0x00}, 205, 1.50, 1.49, -1},
        {"205 at 1.5", {0x00, 1, 50, 1, 50, 0x00}, 205, 1.50, 1.50, 0},
        {"205 negative", {0x01, 5, 0, 5, 0, 0x00}, 205, 5.00, -5.00, -1},
        {"205 warning", {0x00, 48, 0, 0, 0, 0x02}, 205, 48.00, 0.00, 1},
        {"board as slot 20, rail off", {0x00, 48, 0, 0, 0, 0x01}, 20, 48.00, 0.00, 0},
        {"controller as 0", {0x00, 3, 30, 3, 29, 0x01}, 0, 3.30, 3.29, 0},
        {"controller as 203", {0x00, 1, 20, 0, 0, 0x00}, 203, 1.20, 0.00, 0},
    };
    for (const VoltageCase &c : table) {
        const OKL_XBAR_OBJ_EMNT_BASE p = decode_voltage_point(c.bytes.data(), c.slot);
        EXPECT_EQ(static_cast<int>(c.slot), p.slot_id) << c.what;
        EXPECT_NEAR(c.nominal, p.std_value, 1e-9) << c.what;
        EXPECT_NEAR(c.measured, p.act_value, 1e-9) << c.what;
        EXPECT_EQ(c.status, p.act_status) << c.what;
    }
}

TEST(CardMeasure, TemperaturePoint)
{
    // The point starts at byte 7 of the whole frame: limit 80, then 40 and 50 hundredths for 40.5,
    // then the status.
    std::array<u8, 11> reply = {0xEB, 0x5F, 0x80, 0x06, 0x01, 0x00, 0x7D, 80, 40, 50, 0x02};
    OKL_XBAR_OBJ_EMNT_BASE p = decode_temperature(reply.data(), 20);
    EXPECT_EQ(20, p.slot_id);
    EXPECT_DOUBLE_EQ(80.0, p.std_value);
    EXPECT_DOUBLE_EQ(40.5, p.act_value);
    EXPECT_EQ(em_card_alarm_warn, p.act_status);
    reply[10] = 0x01;
    reply[8] = 0;
    // Hundredths are a number, not decimal digits, so 0 and 4 mean 0.04 and not 0.4.
    reply[9] = 4;
    p = decode_temperature(reply.data(), 3);
    EXPECT_EQ(3, p.slot_id);
    EXPECT_DOUBLE_EQ(0.04, p.act_value);
    EXPECT_EQ(em_card_alarm_normal, p.act_status);
}

}  // namespace
