/*
 * Checks the base helpers for checksums, elapsed time, the real-time clock and the time text
 * against fixed results. The file and clock cases first build a TempRoot and then pass plain
 * device paths such as /tmp/upload.bin, which the helpers resolve inside that root. The clock case
 * depends on its order: it first shows the failures with no clock present, then creates one, sets
 * it and reads it back.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_basetool.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

const u8 *bytes(const char *s)
{
    return reinterpret_cast<const u8 *>(s);
}

TEST(BasetoolCrc, Xmodem)
{
    EXPECT_EQ(okl_bstool_class_get_version(), 0x10003);
    EXPECT_EQ(okl_btool_do_crc16(0, bytes("123456789"), 9), 0x31C3);
    // With no bytes to add, the seed comes back unchanged.
    EXPECT_EQ(okl_btool_do_crc16(0x1234, bytes(""), 0), 0x1234);
    // Continued over a split run it gives the same value.
    const u16 first = okl_btool_do_crc16(0, bytes("1234"), 4);
    EXPECT_EQ(okl_btool_do_crc16(first, bytes("56789"), 5), 0x31C3);
}

TEST(BasetoolCrc, FileInBlocks)
{
    TempRoot root;
    // 600 bytes: blocks of 256, 256 and 88.
    std::vector<u8> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7 + 3);
    {
        // The inner block closes the stream, so all 600 bytes are on disk before the file is read
        // back.
        std::ofstream out(root.path("/tmp/upload.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const u16 expected = okl_btool_do_crc16(0, data.data(), static_cast<u32>(data.size()));
    // The device path and the real path below the root must reach the same file.
    EXPECT_EQ(okl_btool_file_crc16("/tmp/upload.bin"), expected);
    EXPECT_EQ(okl_btool_file_crc16(root.path("/tmp/upload.bin").c_str()), expected);
    EXPECT_EQ(okl_btool_file_crc16("/tmp/missing.bin"), 0);
    EXPECT_EQ(okl_btool_file_crc16(nullptr), 0);

    int fd = open(root.path("/tmp/upload.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(okl_btool_get_file_size(fd), 600);
    close(fd);
}

TEST(BasetoolTime, Timestep)
{
    // 10.9 s to 11.1 s is 200 ms. An end before the start gives 0 rather than a huge unsigned
    // value, and parts of a millisecond are dropped, so 999 us is 0.
    struct Case {
        timeval start;
        timeval end;
        u32 ms;
    } cases[] = {
        {{10, 900000}, {11, 100000}, 200},
        {{11, 100000}, {10, 900000}, 0},
        {{5, 500000}, {5, 400000}, 0},
        {{5, 400000}, {5, 400999}, 0},
        {{0, 0}, {3, 250000}, 3250},
        {{100, 999999}, {101, 0}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(okl_btool_timestep(&c.start, &c.end), c.ms)
            << c.start.tv_sec << "." << c.start.tv_usec << " -> " << c.end.tv_sec << "." << c.end.tv_usec;
    timeval t{1, 0};
    EXPECT_EQ(okl_btool_timestep(nullptr, &t), 0u);
    EXPECT_EQ(okl_btool_timestep(&t, nullptr), 0u);
}

TEST(BasetoolTime, PasstimeIsModular)
{
    EXPECT_LT(okl_btool_passtime(okl_btool_get_runtime()), 1000u);
    // Ticks are compared by unsigned subtraction, so a start before the count wrapped
    // still gives the small true difference.
    const u32 start = okl_btool_get_runtime() - 1500u;
    const u32 passed = okl_btool_passtime(start);
    // The lower bound is exact; the upper one only leaves room for a slow machine.
    EXPECT_GE(passed, 1500u);
    EXPECT_LT(passed, 60000u);
}

TEST(BasetoolTime, ClockStaysInsideTheRoot)
{
    TempRoot root;
    rtc_time tm{};
    EXPECT_EQ(okl_btool_get_rc(nullptr), -1);
    EXPECT_EQ(okl_btool_set_rc(nullptr), -1);
    // No clock under the root: nothing is opened outside it.
    EXPECT_EQ(okl_btool_get_rc(&tm), -1);
    EXPECT_EQ(okl_btool_set_rc(&tm), -1);

    // A regular file is a simulated clock.
    { std::ofstream(root.path("/dev/rtc0")); }
    ASSERT_EQ(okl_btool_get_rc(&tm), 0);
    // tm_year counts from 1900, so 120 is 2020.
    EXPECT_GE(tm.tm_year, 120);

    rtc_time set{};
    set.tm_year = 2030 - 1900;
    // tm_mon counts from 0, so 1 is February.
    set.tm_mon = 1;
    set.tm_mday = 15;
    set.tm_hour = 12;
    ASSERT_EQ(okl_btool_set_rc(&set), 0);
    ASSERT_EQ(okl_btool_get_rc(&tm), 0);
    EXPECT_EQ(tm.tm_year, 130);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(tm.tm_hour, 12);
    // The clock may run on between set and get, so minute 1 is accepted too.
    EXPECT_LE(tm.tm_min, 1);

    // In order: 29 February in a common year, a year before 1970, month 12 of 0 to 11, 31 April,
    // and day 0.
    struct Bad {
        int year, mon, mday;
    } bad[] = {{2030, 1, 29}, {1969, 0, 1}, {2030, 12, 1}, {2030, 3, 31}, {2030, 0, 0}};
    for (const auto &b : bad) {
        rtc_time t = set;
        t.tm_year = b.year - 1900;
        t.tm_mon = b.mon;
        t.tm_mday = b.mday;
        EXPECT_EQ(okl_btool_set_rc(&t), -1) << b.year << "/" << b.mon << "/" << b.mday;
    }
    rtc_time leap = set;
    // 2028 is a leap year and the month is still February, so the 29th is accepted here.
    leap.tm_year = 2028 - 1900;
    leap.tm_mday = 29;
    EXPECT_EQ(okl_btool_set_rc(&leap), 0);
}

TEST(BasetoolTime, TimeTextIsBounded)
{
    char buf[512];
    const int n = okl_btool_get_time_str(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(strlen(buf)));
    EXPECT_NE(std::string(buf).find(",pid[" + std::to_string(getpid()) + "],buid data "), std::string::npos);
    EXPECT_NE(std::string(buf).find("\nerror data"), std::string::npos);

    char small[16];
    memset(small, 'x', sizeof small);
    // A size of 10 gives 9 characters and the terminator, and the result counts what was written.
    // Byte 10 keeps its 'x', which shows that the given size is the limit, not the array's.
    EXPECT_EQ(okl_btool_get_time_str(small, 10), 9);
    EXPECT_EQ(small[9], '\0');
    EXPECT_EQ(small[10], 'x');
}

} // namespace
