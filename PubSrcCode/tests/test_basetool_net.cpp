/*
 * Feeds network settings to the two argument checkers, one taking text and the other taking
 * numbers already split into an int array. Both return 0 for an acceptable value, -1 for a bad or
 * null one and -2 for an unknown type.
 */
#include <gtest/gtest.h>

#include "okl_basetool.h"

namespace {

enum { kAddress = 0, kMask = 1, kGateway = 2, kMac = 3 };

TEST(BasetoolNet, TextArguments)
{
    struct Case {
        int type;
        const char *text;
        int expected;
    } cases[] = {
        {kAddress, "192.168.1.0", 0},
        {kAddress, "192.168.1.39", 0},
        {kAddress, "192.0.0.0", -1},
        {kAddress, "10.255.255.255", -1},
        {kAddress, "192.168.1.1x", -1},
        {kAddress, "192.168.1.1 ", -1},
        {kAddress, "192.168.1", -1},
        {kAddress, "192.168.256.1", -1},
        {kAddress, "192.168.-1.1", -1},
        {kAddress, "", -1},
        {kGateway, "192.168.1.1", 0},
        {kGateway, "0.0.0.0", -1},
        {kMask, "255.255.255.252", 0},
        {kMask, "255.255.255.254", -1},
        {kMask, "224.0.0.0", 0},
        {kMask, "192.0.0.0", -1},
        {kMask, "255.0.255.0", -1},
        {kMask, "255.255.255.0", 0},
        {kMask, "127.255.255.0", -1},
        {kMask, "0.0.0.0", -1},
        {kMac, "00-1A-2B-3C-4D-5E", 0},
        {kMac, "00-1a-2b-3c-4d-5e", 0},
        {kMac, "01-1A-2B-3C-4D-5E", -1},
        {kMac, "FF-FF-FF-FF-FF-FF", -1},
        {kMac, "00-00-00-00-00-00", -1},
        {kMac, "00-1A-2B-3C-4D-5E-", -1},
        {kMac, "00:1A:2B:3C:4D:5E", -1},
        {kMac, "00-1A-2B-3C-4D", -1},
        {7, "192.168.1.1", -2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(okl_btool_check_net_arg_str(c.type, c.text, "."), c.expected) << c.type << " " << c.text;
    EXPECT_EQ(okl_btool_check_net_arg_str(kAddress, nullptr, "."), -1);
}

TEST(BasetoolNet, SplitArguments)
{
    const int address[] = {192, 168, 1, 0};
    const int broadcast[] = {10, 255, 255, 255};
    const int mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // 256 is one more than a byte can hold, which the int array can still express.
    const int bad_byte[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 256};
    EXPECT_EQ(okl_btool_check_net_arg(kAddress, address), 0);
    EXPECT_EQ(okl_btool_check_net_arg(kGateway, broadcast), -1);
    EXPECT_EQ(okl_btool_check_net_arg(kMac, mac), 0);
    EXPECT_EQ(okl_btool_check_net_arg(kMac, bad_byte), -1);
    // 4 and -1 lie just outside the known types on either side.
    EXPECT_EQ(okl_btool_check_net_arg(4, address), -2);
    EXPECT_EQ(okl_btool_check_net_arg(-1, address), -2);
    EXPECT_EQ(okl_btool_check_net_arg(kMask, nullptr), -1);
}

} // namespace
