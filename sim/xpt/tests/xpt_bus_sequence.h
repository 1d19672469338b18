// EPLD register traffic that drives the switch-chip bus, built the way the controller
// bit-bangs it, and a feeder that plays it into the model.
#ifndef OKL_SIM_XPT_TEST_BUS_SEQUENCE_H
#define OKL_SIM_XPT_TEST_BUS_SEQUENCE_H

#include <cstdint>
#include <vector>

#include "xpt_model.h"

namespace xpttest {

// Builds lists of register accesses that clock bytes into and out of the switch chips, and runs
// them against the model. Single accesses form bus cycles, two cycles form a paged access, and
// these chain with operator+ into a whole chip reset. Everything up to play() is plain data, so a
// test can compare, cut or alter a sequence before the model sees it. Equality skips the value of
// a read, which carries no meaning.
struct Access {
    bool read;
    uint16_t addr;
    uint8_t value;  // written value; ignored for reads
    bool operator==(const Access &o) const {
        return read == o.read && addr == o.addr && (read || value == o.value);
    }
};
using Seq = std::vector<Access>;

struct ChipLines {
    uint16_t clock, cs, wr, adb_w, adb_r, reset, outputen, inputen, configsel, burst;
};
constexpr ChipLines kChip[2] = {
    {0x440, 0x430, 0x450, 0x4C0, 0x4D0, 0x4B0, 0x490, 0x4A0, 0x470, 0x460},
    {0x520, 0x510, 0x530, 0x590, 0x4E0, 0x580, 0x560, 0x570, 0x550, 0x540},
};
constexpr uint16_t kChipPower = 0x140;
constexpr uint16_t kGlobalMode = 0x480;

inline Access W(uint16_t a, uint8_t v) { return {false, a, v}; }
inline Access R(uint16_t a) { return {true, a, 0}; }

inline Seq operator+(Seq a, const Seq &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The address is on the lines at the first rising clock and the data at the second, with write
// select low throughout. The last clock pulse comes after chip select has gone high.
inline Seq bus_write(int chip, uint8_t addr, uint8_t data) {
    const ChipLines &c = kChip[chip];
    return {W(c.cs, 0),     W(c.wr, 0),    W(c.clock, 0), W(c.adb_w, addr), W(c.clock, 1), W(c.clock, 0),
            W(c.adb_w, data), W(c.clock, 1), W(c.cs, 1),    W(c.clock, 0),    W(c.clock, 1)};
}

// Write select is low for the address strobe and goes high before the next one, which makes this a
// read. The value is fetched after a further falling clock, while the chip is still selected.
inline Seq bus_read(int chip, uint8_t addr) {
    const ChipLines &c = kChip[chip];
    return {W(c.clock, 1), W(c.cs, 0),    W(c.wr, 0), W(c.clock, 0), W(c.adb_w, addr),
            W(c.clock, 1), W(c.wr, 1),    W(c.clock, 0), W(c.clock, 1), W(c.clock, 0),
            R(c.adb_r),    W(c.cs, 1),    W(c.clock, 0), W(c.clock, 1)};
}

// Register 0xFF picks the page and is reached on any page. The choice outlasts the cycle, so a
// later plain bus_read() still uses it.
inline Seq paged_write(int chip, uint8_t page, uint8_t addr, uint8_t value) {
    return bus_write(chip, 0xFF, page) + bus_write(chip, addr, value);
}

inline Seq paged_read(int chip, uint8_t page, uint8_t addr) {
    return bus_write(chip, 0xFF, page) + bus_read(chip, addr);
}

struct ModeWrite {
    uint8_t page, addr, value;
};

// 16 ports decide first, so board_class then has no effect; any class other than 12 gets the last
// list.
inline std::vector<ModeWrite> mode_list(int ports, int board_class) {
    if (ports == 16)
        return {{0, 0x03, 0x8C}, {0, 0x04, 0x00}, {0, 0x05, 0x40}, {0, 0x06, 0x80}, {0, 0x07, 0x00},
                {0, 0x08, 0xC0}, {0, 0x09, 0x30}, {0, 0x0A, 0x00}, {0, 0x0B, 0x30}, {0x21, 0xA0, 0x01}};
    if (board_class == 12)
        return {{0, 0x03, 0x04}, {0, 0x04, 0x00}, {0, 0x05, 0x00}, {0, 0x07, 0x14}, {0, 0x08, 0x92},
                {0, 0x09, 0x00}, {0, 0x0C, 0x89}, {0, 0x0D, 0x00}, {0, 0x95, 0x00}};
    return {{0, 0x03, 0x88}, {0, 0x04, 0x00}, {0, 0x05, 0x40}, {0, 0x06, 0x80}, {0, 0x07, 0x00},
            {0, 0x08, 0xE8}, {0, 0x09, 0x30}, {0, 0x0A, 0x00}, {0, 0x0B, 0x04}, {0, 0x0C, 0xC0},
            {0x21, 0x08, 0x00}, {0x21, 0x09, 0x83}, {0x21, 0xA2, 0x10}, {0x21, 0xA3, 0x01}};
}

// One chip's reset after the chip power is on: pulse, enables, soft reset, mode
// registers, release.
inline Seq chip_reset(int chip, int ports, int board_class) {
    const ChipLines &c = kChip[chip];
    Seq s = {W(c.reset, 1), W(c.reset, 0), W(c.reset, 1),
             W(c.outputen, 1), W(c.inputen, 1), W(kGlobalMode, 0), W(c.burst, 0)};
    // Every value needs its own full cycles, page select included: 2 * 11 = 22 accesses each.
    s = s + paged_write(chip, 0, 0, 0x00) + paged_write(chip, 0, 0, 0xAA) + paged_write(chip, 0, 0, 0x00);
    for (const auto &m : mode_list(ports, board_class))
        s = s + paged_write(chip, m.page, m.addr, m.value);
    return s + Seq{W(c.configsel, 0), W(c.outputen, 0), W(c.inputen, 0)};
}

inline Seq full_reset(int ports, int board_class) {
    Seq s = {W(kChipPower, 1)};
    for (int chip = 0; chip < (ports == 16 ? 2 : 1); ++chip)
        s = s + chip_reset(chip, ports, board_class);
    return s;
}

// Plays a sequence; returns the values answered on the read-back registers.
inline std::vector<uint8_t> play(oklsim::XptModel &m, const Seq &s) {
    std::vector<uint8_t> got;
    for (const auto &a : s) {
        if (a.read) {
            // Differs from 0xFF so that a read the model claims without storing a value can be
            // told from an unanswered one.
            uint8_t v = 0xEE;
            if (!m.on_read(a.addr, &v))
                v = 0xFF;  // what an unanswered EPLD register reads
            got.push_back(v);
        } else {
            m.on_write(a.addr, a.value);
        }
    }
    return got;
}

}  // namespace xpttest

#endif
