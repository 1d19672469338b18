// What the switch chips make of their reset sequence.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "xpt_bus_sequence.h"

using namespace xpttest;
using oklsim::XptModel;

namespace {

// One chassis to model. The port count also fixes how many switch chips there are: two for 16
// ports, one for 34.
struct Class {
    int ports;
    int board_class;
};
const Class kClasses[] = {{34, 12}, {34, 6}, {16, 12}, {16, 6}};

// Asks the model again on each call, so it gives the state after the latest play; chip counts from
// 0.
std::string state(const XptModel &m, int chip) { return m.chips()[chip]["reset"]["state"].asString(); }

TEST(XptReset, ProperResetForEveryChassisAndClass) {
    for (const Class &c : kClasses) {
        XptModel m(c.ports, c.board_class);
        for (const auto &chip : m.chips())
            EXPECT_EQ(chip["reset"]["state"].asString(), "none");
        play(m, full_reset(c.ports, c.board_class));
        const Json::Value chips = m.chips();
        ASSERT_EQ(chips.size(), c.ports == 16 ? 2u : 1u);
        for (const auto &chip : chips) {
            EXPECT_EQ(chip["reset"]["state"].asString(), "proper") << c.ports << "/" << c.board_class;
            // The count advances on each falling edge of the reset line, so 1 means the chip was
            // pulsed once.
            EXPECT_EQ(chip["reset"]["count"].asInt(), 1);
            EXPECT_EQ(chip["reset"]["problems"].size(), 0u) << chip["reset"]["problems"].toStyledString();
            EXPECT_TRUE(chip["powered"].asBool());
        }
        EXPECT_TRUE(m.errors().empty()) << m.errors().front();
    }
}

TEST(XptReset, ResetClearsRegistersAndModeRegistersRemain) {
    XptModel m(34, 12);
    // Feeds output 2 lane 0 from input 1 lane 0. The reset line has not been driven low yet, so
    // the chip takes the write without a reset.
    play(m, Seq{W(kChipPower, 1)} + paged_write(0, 0x03, 0x8A, 0x1E));
    ASSERT_EQ(m.routes()[1]["input"].asInt(), 1);
    play(m, full_reset(34, 12));
    EXPECT_EQ(m.routes()[1]["input"].asInt(), 0);
    // The falling reset edge empties the register map, so page 0x03 is gone altogether, while the
    // mode register at 0x08 was written after the edge and stays.
    const Json::Value regs = m.chips()[0]["registers"];
    EXPECT_EQ(regs["0x00"]["0x08"].asInt(), 0x92);
    EXPECT_TRUE(regs["0x03"].isNull());
    EXPECT_EQ(state(m, 0), "proper");
    // A second reset is counted and judged on its own.
    play(m, chip_reset(0, 34, 12));
    // The count runs on over resets, whereas the recorded writes and problems start empty at each
    // falling edge.
    EXPECT_EQ(m.chips()[0]["reset"]["count"].asInt(), 2);
    EXPECT_EQ(state(m, 0), "proper");
}

TEST(XptReset, ResetUnderWayIsNotProperYet) {
    XptModel m(34, 6);
    Seq s = full_reset(34, 6);
    // The three dropped accesses write 0 to configsel, outputen and inputen. Without them
    // finish_reset never gives a verdict.
    s.resize(s.size() - 3);  // stop before configsel/enables are released
    play(m, s);
    EXPECT_EQ(state(m, 0), "configuring");
    play(m, Seq{W(kChipPower, 1), W(kChip[0].reset, 1), W(kChip[0].reset, 0)});
    EXPECT_EQ(state(m, 0), "held");
}

// One faulty sequence. seq is called inside the test body, so the accesses are built only when the
// case runs.
struct BadReset {
    const char *name;
    int ports;
    int board_class;
    std::function<Seq()> seq;
};

void PrintTo(const BadReset &b, std::ostream *os) { *os << b.name; }

// Removes the first match only, and returns the sequence unchanged if there is none. For the reset
// pulse 1, 0, 1 this takes away the leading 1 and leaves the closing one.
Seq without(Seq s, const Access &a) {
    for (auto it = s.begin(); it != s.end(); ++it)
        if (*it == a) {
            s.erase(it);
            break;
        }
    return s;
}

// Reset with one mode register write changed.
Seq wrong_mode(int ports, int board_class) {
    // Everything here must come before the first bus cycle, because the chip checks the enables,
    // global mode and burst at that moment.
    Seq s = {W(kChipPower, 1), W(kChip[0].reset, 1), W(kChip[0].reset, 0), W(kChip[0].reset, 1),
             W(kChip[0].outputen, 1), W(kChip[0].inputen, 1), W(kGlobalMode, 0), W(kChip[0].burst, 0)};
    s = s + paged_write(0, 0, 0, 0) + paged_write(0, 0, 0, 0xAA) + paged_write(0, 0, 0, 0);
    auto modes = mode_list(ports, board_class);
    // Flipping the low bit gives a value that differs from the expected one whatever it was. The
    // list needs at least three entries.
    modes[2].value ^= 0x01;
    for (const auto &w : modes)
        s = s + paged_write(0, w.page, w.addr, w.value);
    return s + Seq{W(kChip[0].configsel, 0), W(kChip[0].outputen, 0), W(kChip[0].inputen, 0)};
}

Seq drop_soft_reset_arm(int ports, int board_class) {
    Seq s = full_reset(ports, board_class);
    Seq arm = paged_write(0, 0, 0, 0xAA);
    // Compares whole runs of accesses, since a single one could also belong to another cycle.
    // Adding arm.size() on the left keeps the unsigned comparison from wrapping when s is shorter
    // than arm.
    for (size_t i = 0; i + arm.size() <= s.size(); ++i)
        if (Seq(s.begin() + i, s.begin() + i + arm.size()) == arm) {
            s.erase(s.begin() + i, s.begin() + i + arm.size());
            break;
        }
    return s;
}

const BadReset kBad[] = {
    {"no chip power", 34, 12, [] { return without(full_reset(34, 12), W(kChipPower, 1)); }},
    {"pulse not starting high", 34, 12, [] { return without(full_reset(34, 12), W(kChip[0].reset, 1)); }},
    {"outputs not enabled", 34, 6, [] { return without(full_reset(34, 6), W(kChip[0].outputen, 1)); }},
    {"global mode not cleared", 16, 12, [] { return without(full_reset(16, 12), W(kGlobalMode, 0)); }},
    {"burst not cleared", 34, 12, [] { return without(full_reset(34, 12), W(kChip[0].burst, 0)); }},
    {"wrong mode value", 34, 12, [] { return wrong_mode(34, 12); }},
    {"mode list of the other class", 34, 12,
     [] { return Seq{W(kChipPower, 1)} + chip_reset(0, 34, 6); }},
    {"soft reset not armed", 16, 6, [] { return drop_soft_reset_arm(16, 6); }},
    {"enables cleared before configsel", 34, 12,
     [] {
         // After the swap both enables fall before the configuration is selected. Neither release
         // is credited, so the state stays "configuring" with two problems recorded.
         Seq s = full_reset(34, 12);
         std::swap(s[s.size() - 3], s[s.size() - 1]);  // inputen 0 before configsel 0
         return s;
     }},
};

class XptBadReset : public ::testing::TestWithParam<BadReset> {};

TEST_P(XptBadReset, IsRecordedAsImproper) {
    const BadReset &b = GetParam();
    XptModel m(b.ports, b.board_class);
    play(m, b.seq());
    const Json::Value reset = m.chips()[0]["reset"];
    // Not compared with "improper", because a sequence that never completes its releases gets no
    // verdict at all.
    EXPECT_NE(reset["state"].asString(), "proper") << b.name;
    EXPECT_GE(reset["problems"].size(), 1u) << b.name;
    EXPECT_FALSE(m.errors().empty()) << b.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, XptBadReset, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadReset> &i) {
                             std::string n = i.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no chip power" becomes "no_chip_power".
                             for (auto &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(XptReset, SecondChipJudgedOnItsOwn) {
    XptModel m(16, 12);
    // Chip 1 never sees inputen at 1, which its check before the first cycle reports. Chip 0 keeps
    // its own problem list and stays proper.
    Seq s = Seq{W(kChipPower, 1)} + chip_reset(0, 16, 12) + without(chip_reset(1, 16, 12), W(kChip[1].inputen, 1));
    play(m, s);
    EXPECT_EQ(state(m, 0), "proper");
    EXPECT_EQ(state(m, 1), "improper");
}

TEST(XptReset, BusCyclesWhileHeldInResetAreIgnored) {
    XptModel m(34, 12);
    play(m, Seq{W(kChipPower, 1), W(kChip[0].reset, 1), W(kChip[0].reset, 0)} + paged_write(0, 0x03, 0x8A, 0x1E));
    EXPECT_FALSE(m.errors().empty());
    // Releasing the line does not replay the write dropped while the chip was held, so output 2
    // remains without an input.
    play(m, Seq{W(kChip[0].reset, 1)});
    EXPECT_EQ(m.routes()[1]["input"].asInt(), 0);
}

TEST(XptReset, PowerOffForgetsTheReset) {
    XptModel m(34, 12);
    play(m, full_reset(34, 12));
    ASSERT_EQ(state(m, 0), "proper");
    play(m, Seq{W(kChipPower, 0)});
    EXPECT_EQ(state(m, 0), "none");
    EXPECT_FALSE(m.chips()[0]["powered"].asBool());
    // Losing power clears the registers and the state but leaves the count of resets.
    EXPECT_EQ(m.chips()[0]["reset"]["count"].asInt(), 1);
}

}  // namespace
