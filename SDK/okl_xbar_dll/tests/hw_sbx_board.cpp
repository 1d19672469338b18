// Board functions and card orders against the simulated chassis: presence, power and
// routing decide which card hears a frame; card faults give the orders' error codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "okl_basespp.h"
#include "okl_baseuart.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl_form.h"
#include "okl_test_support.h"

namespace {

// Runs board functions and card orders through a register descriptor and a UART that both lead to
// the simulator. The Chassis fixture opens the two, hands the UART to the frame layer, powers the
// boards and records which slots are occupied. A test then routes the UART to a slot, sends an
// order and checks its result, with simctl injecting faults or reading back the frames a card
// heard. Without the simulator's socket the tests are skipped, and those that need an output card
// are skipped when none is found.
constexpr int kCardUartPort = 5;

// Brings a hex dump to one form, so "eb 5f 0d" compares equal to "EB5F0D".
std::string compact(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

// The handles start at -1 because TearDown also runs after a skipped or failed SetUp and must
// close just what was opened. present holds slot numbers counted from 1, while the route functions
// take an index counted from 0, hence the slot - 1 in the calls.
class Chassis : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "the simulated chassis (okl_sim) is not available";
        spp = okl_bspp_open();
        ASSERT_GE(spp, 0);
        ASSERT_EQ(okl_buart_open(kCardUartPort, &uart), 0);
        OKL_STRUCT_UART_PARAM p = {19200, em_uart_param_parity_N, em_uart_param_databits_8, em_uart_param_stopbits_1};
        okl_buart_set_param(uart, p);
        okl_buart_set_block(uart, 1);
        // The frame layer needs the configured UART before the first order is sent.
        okl_inprtl_class_init(uart);
        okl_exf_class_init();
        okl_inner_prtl_incard_init();
        okl_inner_prtl_outcard_init();
        okl_inner_prtl_gen2_init();
        devtype = okl_exf_device_type(spp);
        okl_exf_board_power_all(spp, em_exf_board_power_on);
        // The device type is a port count with two ports to a slot: 34 gives slots 1 to 17 and 16
        // gives slots 1 to 8. A negative type leaves the list empty, which the tests then report.
        for (int s = 1; s <= devtype / 2; ++s)
            if (okl_exf_board_is_online(spp, static_cast<u32>(s)) == 1)
                present.push_back(s);
    }
    void TearDown() override
    {
        if (spp >= 0) {
            // Clears faults that a test armed but did not use up, so they cannot reach the next
            // test.
            okltest::simctl({"fault", "clear"});
            okl_exf_board_uartpipe_all_close(spp);
            okl_bspp_close(spp);
        }
        if (uart >= 0)
            okl_buart_close(uart);
        okl_inprtl_class_destroy();
    }

    // Routes the slot, asks for its attributes and closes the route again whatever the order
    // returned. -100 means the route was refused and -101 means the order succeeded with fewer
    // than 5 bytes; other values are the order's own result.
    int attributes(int slot)
    {
        u8 buf[128];
        u16 len = 0;
        if (okl_exf_board_uartpipe_open(spp, slot - 1) != 0)
            return -100;
        int r = okl_inner_prtl_get_boardattr(buf, sizeof(buf), &len);
        okl_exf_board_uartpipe_all_close(spp);
        return r == 0 && len < 5 ? -101 : r;
    }
    // Attributes of a card that may still be starting after power-up.
    int attributes_eventually(int slot)
    {
        int r = -1;
        // Up to 20 tries with 250 ms between them allow about five seconds of pauses, plus the
        // reply timeouts of a card that is still silent.
        for (int i = 0; i < 20 && r != 0; ++i) {
            r = attributes(slot);
            if (r != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return r;
    }
    // Finds output cards by asking the present ones for display information, since presence alone
    // does not tell the card kinds apart.
    std::vector<int> output_cards()
    {
        std::vector<int> outs;
        for (int s : present) {
            u8 buf[64];
            u16 len;
            okl_exf_board_uartpipe_open(spp, s - 1);
            // A card that does not know the order answers with a one-byte refusal.
            if (okl_inner_prtl_get_outdisplay_information(buf, sizeof(buf), &len) == 0 && len >= 2)
                outs.push_back(s);
            okl_exf_board_uartpipe_all_close(spp);
        }
        return outs;
    }

    int spp = -1;
    int uart = -1;
    int devtype = 0;
    std::vector<int> present;
};

TEST_F(Chassis, DeviceTypeAndEveryPresentCardAnswers)
{
    ASSERT_TRUE(devtype == 34 || devtype == 16) << devtype;
    ASSERT_FALSE(present.empty());
    for (int s : present)
        EXPECT_EQ(attributes_eventually(s), 0) << "slot " << s;
}

TEST_F(Chassis, OnlyAPoweredRoutedCardHears)
{
    ASSERT_FALSE(present.empty());
    const int slot = present.front();
    // Proves that the card answers at all, so that the timeouts below come from the missing route
    // or power.
    ASSERT_EQ(attributes_eventually(slot), 0);

    // No route: nobody answers.
    u8 buf[128];
    u16 len;
    okl_exf_board_uartpipe_all_close(spp);
    EXPECT_EQ(okl_inner_prtl_get_boardattr(buf, sizeof(buf), &len), em_err_inprtl_timeout);

    // Routed but unpowered: silent; powered again: answers.
    ASSERT_EQ(okl_exf_board_power(spp, slot, 0), 0);
    EXPECT_EQ(attributes(slot), em_err_inprtl_timeout);
    ASSERT_EQ(okl_exf_board_power(spp, slot, 1), 0);
    // The card restarts after the power cut, so this check retries where the silent one above asks
    // once.
    EXPECT_EQ(attributes_eventually(slot), 0);

    // Tries just the first empty slot, as a silent slot costs a full reply timeout; a full chassis
    // skips this check.
    for (int s = 1; s <= devtype / 2; ++s) {
        if (std::find(present.begin(), present.end(), s) == present.end()) {
            EXPECT_EQ(attributes(s), em_err_inprtl_timeout) << "empty slot " << s;
            break;
        }
    }
}

TEST_F(Chassis, CardFaultsGiveTheOrdersCodes)
{
    const auto outs = output_cards();
    if (outs.empty())
        GTEST_SKIP() << "no output card in the chassis";
    const int slot = outs.front();
    const std::string s = std::to_string(slot);
    // The route stays open through all the faults below and is closed by TearDown.
    ASSERT_EQ(okl_exf_board_uartpipe_open(spp, slot - 1), 0);

    EXPECT_EQ(okl_inner_prtl_outport_delay(0, 1), 0);

    // 244 is 0xF4, the status byte that okl_inner_prtl_check_backflag turns into -15. A count of 1
    // spends the fault on one reply, so the next order meets a healthy card.
    okltest::simctl({"fault", s, "status", "244", "count", "1"});
    EXPECT_EQ(okl_inner_prtl_outport_delay(0, 1), em_err_inprtl_com_bufout);

    okltest::simctl({"fault", s, "silence", "count", "1"});
    EXPECT_EQ(okl_inner_prtl_outport_swready(1, 0, 500), em_err_inprtl_timeout);

    okltest::simctl({"fault", s, "eb", "count", "1"});
    EXPECT_LT(okl_inner_prtl_outport_swready(1, 0, 500), 0);

    okltest::simctl({"fault", s, "overlong", "300", "count", "1"});
    u8 buf[64];
    u16 len;
    EXPECT_LT(okl_inner_prtl_get_outdisplay_information(buf, sizeof(buf), &len), 0);

    okltest::simctl({"fault", s, "noise", "8", "count", "1"});
    EXPECT_EQ(okl_inner_prtl_outport_delay(0, 1), 0) << "noise before a reply is skipped";
}

TEST_F(Chassis, SwitchReadyBroadcastReachesEveryOutputCard)
{
    const auto outs = output_cards();
    if (outs.empty())
        GTEST_SKIP() << "no output card in the chassis";
    u8 mask[3] = {0, 0, 0};
    // One bit per slot, lowest slot first: slot 10 gives 9, which is byte 1, bit 1, so mask[1]
    // gains 0x02.
    for (int s : outs)
        mask[(s - 1) >> 3] = static_cast<u8>(mask[(s - 1) >> 3] | (1u << ((s - 1) & 7)));
    ASSERT_EQ(okl_exf_board_uartpipe_broadcast_open(spp, mask, 3), 0);
    okl_buart_empty_wr(uart);
    EXPECT_EQ(okl_inner_prtl_outport_swready(2, 1, 0), 0);
    // The order does not wait for a reply, so the bytes need time to leave before the route
    // closes. Seven bytes of ten bits at 19200 baud take about 3.6 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    okl_exf_board_uartpipe_all_close(spp);
    for (int s : outs) {
        // The broadcast route keeps only slot 17 from the third mask byte, so higher slots hear
        // nothing.
        if (s > 17)
            continue;
        // The expected frame is address 5F, order 0D, length 02, payload 01 01 and the constant
        // check byte A5. Port 2 goes out as 01, so the card counts ports from 0.
        EXPECT_TRUE(okltest::eventually([&] {
            const Json::Value f = okltest::simctl({"frames", std::to_string(s)})["frames"];
            return f.isArray() && !f.empty() && compact(f[f.size() - 1]["hex"].asString()) == "EB5F0D020101A5";
        })) << "slot " << s;
    }
}

TEST_F(Chassis, AudioCrosspointAcceptsEveryPort)
{
    const int ports = std::min(devtype, OKL_SW_AUDIO_PORT_MAX);
    for (int out = 1; out <= ports; ++out) {
        // An output may not take its own port as input, so output 1 uses input 2 and the others
        // use input 1.
        const u16 in = static_cast<u16>(out == 1 ? 2 : 1);
        EXPECT_EQ(okl_sw_audio_switch(spp, static_cast<u16>(out), in), 0) << out;
        EXPECT_EQ(okl_sw_audio_close_out(spp, static_cast<u16>(out)), 0) << out;
    }
}

TEST_F(Chassis, RegisterFailuresReachTheCallers)
{
    okltest::simctl({"fault", "reg", "0x110", "fail", "count", "1"});
    EXPECT_LT(okl_exf_board_power(spp, 1, 1), 0);
    // The fault was spent on the first call, so this success shows that a failed write does not
    // block later ones.
    EXPECT_EQ(okl_exf_board_power(spp, 1, 1), 0);
    okltest::simctl({"fault", "reg", "0xE30", "fail", "count", "1"});
    EXPECT_EQ(okl_exf_device_type(spp), -1);
}

} // namespace
