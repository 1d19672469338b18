/*
 * Exercises the register access functions against different forms of /dev/sppchar beneath a
 * temporary root: no node, a symlink to a character device, and a regular file with or without a
 * simulated server. The first tests check pure address and result arithmetic, with no device open.
 * The fixture tests then send a request through an open descriptor, compare the bytes the server
 * recorded, and look at the register itself. A failed read returns the fallback its caller passed
 * in, so the tests vary that fallback to tell a failure from data.
 */
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../src/okl_basespp_backend.h"
#include "fake_epld.h"
#include "okl_basespp.h"
#include "okl_root.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

using Request = std::array<u8, 4>;

// The stream is a temporary, so the file is flushed and closed before the function returns.
void touch(const std::string &path)
{
    std::ofstream(path).put('\0');
}

// The simulated chassis: <root>/dev/sppchar a regular file, registers behind the socket.
class SimulatedEpld : public ::testing::Test {
protected:
    // The last request as the server received it.
    Request last() const
    {
        // With no request recorded yet, a zeroed array is returned, because back() on an empty
        // trace would be undefined.
        const auto t = epld_.trace();
        return t.empty() ? Request{} : t.back().request;
    }
    // root_ must stay declared before epld_: members are built in declaration order and epld_
    // takes its directory from root_.
    TempRoot root_;
    okltest::FakeEpld epld_{root_.dir()};
};

} // namespace

TEST(Epld, AddressArithmetic)
{
    struct Case {
        u16 base, offset;
        u32 standard;  // address << 8
        u8 value;
        u32 word;  // ioctl argument
    } cases[] = {
        {0x0400, 0x0010, 0x041000, 0x00, 0x041000},
        {0xFFFF, 0x0002, 0x000100, 0x00, 0x000100},  // wraps to register 0x0001
        {0x0070, 0x0000, 0x007000, 0xA5, 0x0070A5},
        {0x0000, 0xFFFF, 0xFFFF00, 0x01, 0xFFFF01},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(okl_bspp_makeStandardAddress(c.base, c.offset), c.standard);
        // Shifting right by 8 recovers the 16-bit register address: 0x007000 gives 0x0070, and
        // with value 0xA5 the word is 0x0070A5.
        EXPECT_EQ(okl_spp::arg_word(static_cast<u16>(c.standard >> 8), c.value), c.word);
    }
}

TEST(Epld, ReadResultOfTheDevice)
{
    // Only results from 0 to 0xFF count as register data. 0x0142 is not cut down to 0x42 but gives
    // the fallback 0x5A, as do -1 and 0x10000.
    struct Case {
        long result;
        u8 value;
    } cases[] = {{0x42, 0x42}, {0x00, 0x00}, {0xFF, 0xFF}, {0x0142, 0x5A}, {-1, 0x5A}, {0x10000, 0x5A}};
    for (const Case &c : cases)
        EXPECT_EQ(okl_spp::decode_read(c.result, 0x5A), c.value) << c.result;
}

TEST(Epld, NoDeviceAndNegativeDescriptor)
{
    TempRoot root;
    EXPECT_EQ(okl_bspp_open(), -1);
    EXPECT_EQ(okl_bspp_write_byte(-1, 0x70, 0, 1), -3);
    EXPECT_EQ(okl_bspp_read_byte(-1, 0x70, 0, 0xEE), 0xEE);
    okl_bspp_close(-1);
}

TEST(Epld, CharacterDeviceUsesTheDriverRequests)
{
    // /dev/null takes no ioctl: every access fails the way a refusing driver fails.
    TempRoot root;
    ASSERT_EQ(symlink("/dev/null", root.path("/dev/sppchar").c_str()), 0);
    int fd = okl_bspp_open();
    ASSERT_GE(fd, 0);
    // Reading twice with different fallbacks shows that the result is the caller's own value and
    // not something read.
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0400, 0x10, 0xFF), 0xFF);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0400, 0x10, 0x00), 0x00);
    EXPECT_EQ(okl_bspp_write_byte(fd, 0x70, 0, 0xA5), -5);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    okl_bspp_close(fd);
}

TEST(Epld, SocketPathTooLongFailsCleanly)
{
    TempRoot root;
    // The 100-character component, together with the root's prefix, makes a socket path below it
    // longer than a Unix socket address can hold.
    std::string deep = root.dir() + "/" + std::string(100, 'd');
    std::filesystem::create_directories(deep + "/dev");
    touch(deep + "/dev/sppchar");
    // This replaces the root that TempRoot set up, and the reload makes the lookup use the deep
    // directory.
    setenv("OKL_ROOT", deep.c_str(), 1);
    okl_root_reload();
    EXPECT_EQ(okl_bspp_open(), -1);
}

TEST(Epld, RegularFileWithoutSimulatorFails)
{
    TempRoot root;
    touch(root.path("/dev/sppchar"));
    EXPECT_EQ(okl_bspp_open(), -1);
}

TEST_F(SimulatedEpld, ReadsAndWritesRegisters)
{
    int fd = okl_bspp_open();
    ASSERT_GE(fd, 0);
    // The descriptor is the device file's own: the hardware lock's flock goes on it.
    struct stat a, b;
    ASSERT_EQ(fstat(fd, &a), 0);
    ASSERT_EQ(stat(root_.path("/dev/sppchar").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);

    EXPECT_EQ(okl_bspp_write_byte(fd, 0x70, 0, 0xA5), 0);
    // A request is the operation (2 for write, 1 for read), the address high byte, the low byte
    // and the value, which is 0 for reads. Register 0x0410 therefore travels as 0x04, 0x10.
    EXPECT_EQ(last(), (Request{2, 0x00, 0x70, 0xA5}));
    EXPECT_EQ(epld_.get(0x70), 0xA5);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x70, 0, 0xFF), 0xA5);
    EXPECT_EQ(last(), (Request{1, 0x00, 0x70, 0x00}));

    epld_.set(0x0410, 0x3C);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0400, 0x0010, 0xFF), 0x3C);
    EXPECT_EQ(last(), (Request{1, 0x04, 0x10, 0x00}));

    epld_.set(0x0001, 0x11);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0xFFFF, 2, 0xFF), 0x11);

    epld_.set(0x0020, 0xFF);  // a register may hold the failure value itself
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x20, 0, 0x00), 0xFF);
    okl_bspp_close(fd);
}

TEST_F(SimulatedEpld, FailureStatus)
{
    int fd = okl_bspp_open();
    ASSERT_GE(fd, 0);
    // The stored 0x42 differs from both fallbacks below, so a refused read that still passed on
    // the register would show.
    epld_.set(0x0142, 0x42);
    epld_.fail(0x0142);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0100, 0x42, 0xFF), 0xFF);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0100, 0x42, 0x5A), 0x5A);
    EXPECT_EQ(okl_bspp_write_byte(fd, 0x0142, 0, 0x01), -5);
    // The connection stays usable after a refused access.
    EXPECT_EQ(okl_bspp_write_byte(fd, 0x0143, 0, 0x07), 0);
    EXPECT_EQ(okl_bspp_read_byte(fd, 0x0143, 0, 0xFF), 0x07);
    okl_bspp_close(fd);
}

TEST_F(SimulatedEpld, OneConnectionPerOpenClosedWithTheDescriptor)
{
    int a = okl_bspp_open();
    int b = okl_bspp_open();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // An answered write on each descriptor proves the server has taken up both connections before
    // they are counted.
    EXPECT_EQ(okl_bspp_write_byte(a, 0x10, 0, 1), 0);
    EXPECT_EQ(okl_bspp_write_byte(b, 0x11, 0, 2), 0);
    EXPECT_EQ(epld_.connections(), 2);
    okl_bspp_close(a);
    EXPECT_EQ(okl_bspp_read_byte(b, 0x10, 0, 0xFF), 1);
    // The server notices the closed connection in its own time, so the count is polled for up to
    // 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && epld_.connections() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(epld_.connections(), 1);
    okl_bspp_close(b);
}

TEST_F(SimulatedEpld, FlockOnTheDescriptorLocksAcrossProcesses)
{
    int fd = okl_bspp_open();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child needs its own open: an flock belongs to the open file description, and the
        // inherited fd would share the parent's lock instead of conflicting with it.
        int other = okl_bspp_open();
        bool locked_out = other >= 0 && flock(other, LOCK_EX | LOCK_NB) != 0;
        bool works = okl_bspp_write_byte(other, 0x30, 0, 0x33) == 0;
        // _exit skips destructors and the test framework's exit work, which must run in the parent
        // only.
        _exit(locked_out && works ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(epld_.get(0x30), 0x33);
    okl_bspp_close(fd);
}
