// Bus cycles of the switch chips as seen through EPLD register traffic.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "xpt_bus_sequence.h"

using namespace xpttest;
using oklsim::XptModel;

namespace {

// Checks that the model turns register traffic into bus cycles: proper ones store or return a
// register, broken ones are logged and change nothing. Sequences from the shared builders are
// played into a model, and the outcome is read from the values returned, the register dump of
// chips() and the error list. The malformed cases are one good write cycle with a single step
// altered, each followed by a good cycle to show that the bus has recovered. This function also
// makes the keys for looking up pages and registers in the dump.
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

// Register value from chips(), -1 when absent.
int chip_reg(const XptModel &m, int chip, int page, int addr) {
    const Json::Value chips = m.chips();
    for (const auto &c : chips)
        if (c["chip"].asInt() == chip) {
            const Json::Value &r = c["registers"][hex(page)][hex(addr)];
            return r.isNull() ? -1 : r.asInt();
        }
    // A missing chip gives -2, so a test that expects -1 for an unwritten register cannot pass
    // merely because the chip is not in the dump.
    return -2;
}

TEST(XptBusCycle, WriteCycleAsElevenEpldWrites) {
    // Chip 0: address 0x8A then data 0x1E.
    const Seq literal = {W(0x430, 0), W(0x450, 0), W(0x440, 0), W(0x4C0, 0x8A), W(0x440, 1), W(0x440, 0),
                         W(0x4C0, 0x1E), W(0x440, 1), W(0x430, 1), W(0x440, 0), W(0x440, 1)};
    // Pins the builder to the spelled-out accesses. The other tests rely on bus_write(), so a slip
    // there would otherwise shift them all unnoticed.
    ASSERT_EQ(bus_write(0, 0x8A, 0x1E), literal);

    XptModel m(34, 12);
    play(m, literal);
    EXPECT_EQ(chip_reg(m, 0, 0, 0x8A), 0x1E);
    EXPECT_TRUE(m.errors().empty());
    EXPECT_EQ(m.chips()[0]["cycles"]["writes"].asInt(), 1);
}

TEST(XptBusCycle, ReadCycleAnswersOnReadBackRegister) {
    const Seq literal = {W(0x440, 1), W(0x430, 0), W(0x450, 0), W(0x440, 0), W(0x4C0, 0x8A),
                         W(0x440, 1), W(0x450, 1), W(0x440, 0), W(0x440, 1), W(0x440, 0),
                         R(0x4D0),    W(0x430, 1), W(0x440, 0), W(0x440, 1)};
    ASSERT_EQ(bus_read(0, 0x8A), literal);

    XptModel m(34, 12);
    play(m, paged_write(0, 0x03, 0x8A, 0x1E));
    // The page stays selected: a plain read cycle sees page 3.
    std::vector<uint8_t> got = play(m, literal);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 0x1E);
    EXPECT_TRUE(m.errors().empty());
}

TEST(XptBusCycle, RegistersArePerPageAndPageRegisterReadsBack) {
    XptModel m(34, 6);
    play(m, paged_write(0, 0x03, 0x8A, 0x1E) + paged_write(0, 0x0C, 0x8A, 0x89));
    EXPECT_EQ(play(m, paged_read(0, 0x03, 0x8A)), std::vector<uint8_t>{0x1E});
    EXPECT_EQ(play(m, paged_read(0, 0x0C, 0x8A)), std::vector<uint8_t>{0x89});
    // Never written: reads 0.
    EXPECT_EQ(play(m, paged_read(0, 0x00, 0x8A)), std::vector<uint8_t>{0x00});
    // 0xFF answers with the selected page itself and, as the check below shows, leaves no entry
    // among the registers of page 0.
    EXPECT_EQ(play(m, bus_write(0, 0xFF, 0x21) + bus_read(0, 0xFF)), std::vector<uint8_t>{0x21});
    EXPECT_EQ(chip_reg(m, 0, 0x03, 0x8A), 0x1E);
    EXPECT_EQ(chip_reg(m, 0, 0x0C, 0x8A), 0x89);
    EXPECT_EQ(chip_reg(m, 0, 0x00, 0x8A), -1);
    EXPECT_EQ(chip_reg(m, 0, 0x00, 0xFF), -1) << "page select is not a paged register";
    EXPECT_TRUE(m.errors().empty());
}

TEST(XptBusCycle, TwoChipsOnSmallChassisAreIndependent) {
    XptModel m(16, 12);
    play(m, paged_write(0, 0x01, 0x10, 0x0F) + paged_write(1, 0x01, 0x10, 0x14));
    EXPECT_EQ(chip_reg(m, 0, 0x01, 0x10), 0x0F);
    EXPECT_EQ(chip_reg(m, 1, 0x01, 0x10), 0x14);
    EXPECT_EQ(play(m, paged_read(1, 0x01, 0x10) + paged_read(0, 0x01, 0x10)),
              (std::vector<uint8_t>{0x14, 0x0F}));
    EXPECT_EQ(m.chips().size(), 2u);
    EXPECT_TRUE(m.errors().empty());
}

TEST(XptBusCycle, ClaimsOnlyBusRegisters) {
    XptModel m(34, 12);
    for (uint16_t a : {0x140, 0x480, 0x410, 0x430, 0x440, 0x450, 0x460, 0x470, 0x490, 0x4A0, 0x4B0, 0x4C0,
                       0x510, 0x520, 0x590})
        EXPECT_TRUE(m.on_write(a, 1)) << hex(a);
    // A false return means the model does not claim the address, which leaves it to others.
    for (uint16_t a : {0x000, 0x110, 0x150, 0x210, 0x400, 0x600, 0x7F0, 0xE30, 0xFF0})
        EXPECT_FALSE(m.on_write(a, 1)) << hex(a);
    uint8_t v = 0;
    EXPECT_TRUE(m.on_read(0x4D0, &v));
    EXPECT_FALSE(m.on_read(0x4E0, &v)) << "no second chip on the large chassis";
    EXPECT_FALSE(m.on_read(0x440, &v));
    EXPECT_FALSE(m.on_read(0xE30, &v));
    // A null target is refused even for the read-back register that was accepted just above.
    EXPECT_FALSE(m.on_read(0x4D0, nullptr));
    XptModel s(16, 12);
    EXPECT_TRUE(s.on_read(0x4E0, &v));
}

// A proper write cycle with one step changed.
struct Malformed {
    const char *name;
    int ports;
    Seq seq;
};

// GoogleTest finds this through the type's namespace and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const Malformed &m, std::ostream *os) { *os << m.name; }

Seq replace(Seq s, size_t i, Access a) {
    s[i] = a;
    return s;
}
Seq drop(Seq s, size_t i) {
    s.erase(s.begin() + i);
    return s;
}
Seq insert(Seq s, size_t i, Access a) {
    s.insert(s.begin() + i, a);
    return s;
}
// Keeps the first n accesses and then raises chip 0's select, so the cycle is seen to end early. n
// must not exceed the length, or resize() would pad with zeroed accesses.
Seq head(Seq s, size_t n) {
    s.resize(n);
    return s + Seq{W(0x430, 1)};
}

class XptMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(XptMalformed, IsLoggedIgnoredAndTheBusRecovers) {
    const Malformed &c = GetParam();
    XptModel m(c.ports, 12);
    play(m, c.seq);
    EXPECT_FALSE(m.errors().empty()) << c.name;
    EXPECT_EQ(chip_reg(m, 0, 0, 0x8A), -1) << c.name << ": the write must not take effect";
    for (const auto &e : m.errors())
        EXPECT_FALSE(e.empty());
    size_t errors = m.errors().size();
    // The same write, now whole, must succeed and add no error. Half a cycle left over in the
    // model would spoil it.
    play(m, bus_write(0, 0x8A, 0x1E));
    EXPECT_EQ(chip_reg(m, 0, 0, 0x8A), 0x1E) << c.name << ": next proper cycle";
    EXPECT_EQ(m.errors().size(), errors) << c.name;
}

// The cases below count on these positions. Inserting at 8 lands between the data strobe and the
// rise of chip select; inserting at 4 puts a second byte on the lines before the address strobe,
// so 0x1E replaces 0x8A there. Changing the order in bus_write() would silently turn them into
// other faults.
const Seq kWrite = bus_write(0, 0x8A, 0x1E);  // indices: 0 cs0 1 wr0 2 clk0 3 A 4 clk1 5 clk0 6 D 7 clk1 8 cs1

INSTANTIATE_TEST_SUITE_P(
    Cases, XptMalformed,
    ::testing::Values(
        Malformed{"data before the address strobe", 34, insert(kWrite, 4, W(0x4C0, 0x1E))},
        Malformed{"no address on the lines", 34, drop(kWrite, 3)},
        Malformed{"no data on the lines", 34, drop(kWrite, 6)},
        Malformed{"cut off after the address", 34, head(kWrite, 6)},
        Malformed{"cut off before the address strobe", 34, head(kWrite, 4)},
        Malformed{"write select high at the address strobe", 34, replace(kWrite, 1, W(0x450, 1))},
        Malformed{"read select raised after the data strobe", 34, insert(kWrite, 8, W(0x450, 1))},
        Malformed{"extra clock strobe", 34, insert(insert(kWrite, 8, W(0x440, 0)), 9, W(0x440, 1))},
        Malformed{"data lines written after the data strobe", 34, insert(kWrite, 8, W(0x4C0, 0x55))},
        Malformed{"chip selected again inside the cycle", 34, insert(kWrite, 5, W(0x430, 0))},
        Malformed{"two-valued clock write", 34, replace(kWrite, 4, W(0x440, 3))},
        Malformed{"read-back read before the chip drives", 34, insert(kWrite, 5, R(0x4D0))},
        Malformed{"chip 1 selected on the large chassis", 34,
                  Seq{W(0x510, 0), W(0x530, 0), W(0x520, 0), W(0x590, 0x8A), W(0x520, 1), W(0x520, 0),
                      W(0x590, 0x1E), W(0x520, 1), W(0x510, 1)}},
        Malformed{"read-back read without chip select", 16, Seq{R(0x4D0)}}),
    [](const ::testing::TestParamInfo<Malformed> &i) {
        std::string n = i.param.name;
        // Test names may hold only letters, digits and underscores. The cast matters because
        // isalnum() is undefined for negative char values.
        for (auto &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(XptBusCycle, ReadBackOutsideReadCycleAnswersFloatingLines) {
    XptModel m(34, 12);
    play(m, bus_write(0, 0x10, 0x00));
    uint8_t v = 0;
    // The write cycle is over and no chip drives the lines. The model still claims the read,
    // answers 0xFF and logs one error.
    ASSERT_TRUE(m.on_read(0x4D0, &v));
    EXPECT_EQ(v, 0xFF);
    EXPECT_EQ(m.errors().size(), 1u);
}

TEST(XptBusCycle, ReadCycleWithoutReadSelectIsRejected) {
    // A read cycle whose data strobe comes with write select low is a write of the
    // stale lines: rejected, the register keeps its value.
    XptModel m(34, 12);
    play(m, bus_write(0, 0x8A, 0x1E));
    Seq r = bus_read(0, 0x8A);
    // Index 6 follows clock 1, chip select 0, write select 0, clock 0, address and clock 1.
    // Without it the next strobe finds write select low and the address 0x8A still on the lines,
    // which must not be stored over 0x1E.
    r.erase(r.begin() + 6);  // no "write select 1"
    std::vector<uint8_t> got = play(m, r);
    EXPECT_EQ(got, std::vector<uint8_t>{0xFF});
    EXPECT_FALSE(m.errors().empty());
    EXPECT_EQ(chip_reg(m, 0, 0, 0x8A), 0x1E);
}

TEST(XptBusCycle, RandomTrafficNeverCrashesAndErrorsStayBounded) {
    const uint16_t regs[] = {0x140, 0x480, 0x430, 0x440, 0x450, 0x4C0, 0x4D0, 0x4B0, 0x490, 0x4A0, 0x470,
                             0x460, 0x510, 0x520, 0x530, 0x590, 0x4E0, 0x580, 0x560, 0x570, 0x550, 0x540};
    for (int ports : {34, 16}) {
        XptModel m(ports, 12);
        // A fixed seed for each chassis size makes a failing run repeatable.
        std::mt19937 rng(1234 + ports);
        for (int i = 0; i < 200000; ++i) {
            uint16_t a = regs[rng() % (sizeof regs / sizeof regs[0])];
            // Three values in four are just 0 or 1. Select and clock lines need those to form
            // anything like a cycle, while full random bytes alone would seldom get past the first
            // steps.
            uint8_t v = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 2);
            if (rng() % 8 == 0) {
                uint8_t r;
                m.on_read(a, &r);
            } else {
                m.on_write(a, v);
            }
        }
        // About 175000 writes and 25000 reads would make an unlimited log grow far beyond this.
        EXPECT_LE(m.errors().size(), 500u);
        EXPECT_TRUE(m.routes().isArray());
        // One entry per port is expected whatever state the random writes have left the chips in.
        EXPECT_EQ(m.routes().size(), static_cast<unsigned>(ports));
        EXPECT_TRUE(m.chips().isArray());
    }
}

}  // namespace
