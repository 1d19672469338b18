// The chassis temperature codes the switch chips answer on page 0x21, registers 1 and 2.
#include <gtest/gtest.h>

#include "xpt_bus_sequence.h"

using namespace xpttest;
using oklsim::XptModel;

TEST(XptTemperature, ReadsZeroUntilSetThenTheCodes) {
    XptModel m(34, 12);
    // Works without a power or reset sequence, because the chip refuses bus cycles only while its
    // reset line is low.
    EXPECT_EQ(play(m, paged_read(0, 0x21, 1) + paged_read(0, 0x21, 2)), (std::vector<uint8_t>{0x00, 0x00}));
    // Sets the sensor values directly, without a bus cycle.
    m.set_temperature(0x57, 0x46);
    EXPECT_EQ(play(m, paged_read(0, 0x21, 1) + paged_read(0, 0x21, 2)), (std::vector<uint8_t>{0x57, 0x46}));
    EXPECT_EQ(m.temperature()["registers"]["1"].asInt(), 0x57);
    EXPECT_EQ(m.temperature()["registers"]["2"].asInt(), 0x46);
}

TEST(XptTemperature, ControllerWritesChangeNothingAndNeighboursStayPlain) {
    XptModel m(34, 6);
    m.set_temperature(0x33, 0x44);
    // The chip drops the writes to registers 1 and 2 without an error, but register 3 is ordinary
    // storage and keeps 0x99.
    play(m, paged_write(0, 0x21, 1, 0x11) + paged_write(0, 0x21, 2, 0x22) + paged_write(0, 0x21, 3, 0x99));
    EXPECT_EQ(play(m, paged_read(0, 0x21, 1) + paged_read(0, 0x21, 2) + paged_read(0, 0x21, 3)),
              (std::vector<uint8_t>{0x33, 0x44, 0x99}));
    // The same register numbers on another page are plain registers.
    play(m, paged_write(0, 0x20, 1, 0x11));
    EXPECT_EQ(play(m, paged_read(0, 0x20, 1)), std::vector<uint8_t>{0x11});
    EXPECT_TRUE(m.errors().empty());
}

TEST(XptTemperature, BothChipsOfTheSmallChassisAnswer) {
    XptModel m(16, 12);
    m.set_temperature(0x65, 0x21);
    // Register 1 is read from chip 1 and register 2 from chip 0, so the setting must have reached
    // both chips.
    EXPECT_EQ(play(m, paged_read(1, 0x21, 1) + paged_read(0, 0x21, 2)), (std::vector<uint8_t>{0x65, 0x21}));
}
