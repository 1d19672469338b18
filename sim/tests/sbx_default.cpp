// The default chassis as the sandbox starts it (okl_sim with the real card and switch-chip
// models on sim/chassis/chassis34.json): what the firmware finds at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "okl_test_support.h"
#include "sim_process.h"
#include "text_util.h"

using oklsim::Bytes;
using oklsimtest::RegClient;
using oklsimtest::Tty;

namespace {

// Connects to a simulator that is already running instead of starting one, so the tests see
// whatever state earlier traffic has left.
class DefaultChassis : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        std::string err;
        ASSERT_TRUE(oklsim::parse_json(okltest::read_file(okltest::source_dir() + "/sim/chassis/chassis34.json"), file,
                                       err))
            << err;
        ASSERT_TRUE(reg.connect_socket());
    }
    Json::Value file;
    RegClient reg;
};

TEST_F(DefaultChassis, RegistersDescribeTheChassisFile)
{
    // Slot n of the chassis file becomes bit n - 1, the layout that the three presence registers
    // spread over eight slots each.
    uint32_t present = 0;
    for (const auto &s : file["slots"].getMemberNames())
        present |= 1u << (std::stoi(s) - 1);
    // Presence is active low, hence the inversion. Slot 19 is bit 18 of the mask, so it clears bit
    // 2 of the third register, 0x230.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reg.read(static_cast<uint16_t>(0x210 + 0x10 * i)), static_cast<uint8_t>(~(present >> (8 * i))))
            << "presence register " << i;
    EXPECT_EQ(reg.read(0xE30), file["device_type_code"].asInt());
    EXPECT_EQ(reg.read(0xFF0), file["backboard_version"].asInt());
    // Requests are active low too; the AND of the three is 0xFF only if no register has a zero
    // bit.
    EXPECT_EQ(reg.read(0x300) & reg.read(0x310) & reg.read(0x320), 0xFF) << "no requests at power-up";

    int st;
    Json::Value status = okltest::simctl({"status"}, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(status["ports"].asInt(), 34);
    EXPECT_TRUE(status["switch_chips"].asBool());
    Json::Value xpt = okltest::simctl({"xpt"}, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(xpt["routes"].size(), 34u);
    EXPECT_EQ(xpt["audio"].size(), 34u);
}

TEST_F(DefaultChassis, FirstCardAnswersItsBoardAttributes)
{
    Tty uart;
    ASSERT_TRUE(uart.open_path(okltest::path("/dev/ttyPSC4")));
    // Reading first keeps the bits of the other slots in the register as they were and sets only
    // bit 0.
    ASSERT_TRUE(reg.write(0x110, static_cast<uint8_t>(reg.read(0x110) | 0x01)));
    reg.open_pipe(1);
    ASSERT_TRUE(uart.write_all({0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5}));
    // The reply's length is not known beforehand, so the header is read first; its fourth byte
    // gives the number of data bytes, and one check byte follows them.
    Bytes head = uart.read_n(4);
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(head[0], 0xEB);
    EXPECT_EQ(head[2], 0x00) << "the reply repeats the order";
    Bytes rest = uart.read_n(static_cast<size_t>(head[3]) + 1);
    EXPECT_EQ(rest.size(), static_cast<size_t>(head[3]) + 1);
    reg.close_pipes();
    int st;
    Json::Value heard = okltest::simctl({"frames", "1"}, &st);
    ASSERT_EQ(st, 0);
    // At least one, not exactly one: the simulator was running before this test and may have
    // recorded earlier frames.
    ASSERT_GE(heard["frames"].size(), 1u);
}

TEST_F(DefaultChassis, KeyBoardAnswersTheVersionQuery)
{
    Tty kb;
    ASSERT_TRUE(kb.open_path(okltest::path("/dev/ttyPSC3")));
    // Length 0x02 covers the two zero bytes, and 0x0F closes the frame. The answer carries six
    // data bytes, so it is 4 + 6 + 1 = 11 bytes long.
    ASSERT_TRUE(kb.write_all({0xEB, 0x5F, 0x21, 0x02, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(kb.read_n(11), (Bytes{0xEB, 0x5F, 0x21, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0F}));
}

}  // namespace
