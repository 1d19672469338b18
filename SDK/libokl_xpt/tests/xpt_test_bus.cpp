// The chip bus as the EPLD sees it: cycle order, paging, reads, and where failures stop.
#include "xpt_fixture.h"

using namespace xpttest;

namespace {

class XptBus : public EpldTest {};

TEST_F(XptBus, OneBusWriteIsTheExactEpldSequence)
{
    XPT_LOAD(p, 34);
    EXPECT_EQ(p->chip_write(fd_, 0, 0x03, 0x8A, 0x1E), 0);
    // Page select (chip register 0xFF := 0x03), then register 0x8A := 0x1E.
    const std::vector<Access> expected = {
        {false, 0x430, 0}, {false, 0x450, 0}, {false, 0x440, 0},    {false, 0x4C0, 0xFF},
        {false, 0x440, 1}, {false, 0x440, 0}, {false, 0x4C0, 0x03}, {false, 0x440, 1},
        {false, 0x430, 1}, {false, 0x440, 0}, {false, 0x440, 1},
        {false, 0x430, 0}, {false, 0x450, 0}, {false, 0x440, 0},    {false, 0x4C0, 0x8A},
        {false, 0x440, 1}, {false, 0x440, 0}, {false, 0x4C0, 0x1E}, {false, 0x440, 1},
        {false, 0x430, 1}, {false, 0x440, 0}, {false, 0x440, 1},
    };
    EXPECT_EQ(epld_.trace(), expected);
}

TEST_F(XptBus, OneBusReadIsTheExactEpldSequence)
{
    XPT_LOAD(p, 34);
    epld_.set_reg(0x4D0, 0x5A);
    EXPECT_EQ(p->chip_read(fd_, 0, 0x07, 0x1F), 0x5A);
    std::vector<Access> expected = bus_write(0, 0xFF, 0x07);
    const std::vector<Access> read = {
        {false, 0x440, 1}, {false, 0x430, 0},    {false, 0x450, 0}, {false, 0x440, 0}, {false, 0x4C0, 0x1F},
        {false, 0x440, 1}, {false, 0x450, 1},    {false, 0x440, 0}, {false, 0x440, 1}, {false, 0x440, 0},
        {true, 0x4D0, 0x5A}, {false, 0x430, 1}, {false, 0x440, 0}, {false, 0x440, 1},
    };
    expected.insert(expected.end(), read.begin(), read.end());
    EXPECT_EQ(epld_.trace(), expected);
}

TEST_F(XptBus, EachChipUsesItsOwnLines)
{
    struct Case {
        int ports;
        u8 chip_id;
        int wired;  // chip whose lines carry the cycle
    };
    for (const Case c : {Case{34, 0, 0}, Case{34, 1, 0}, Case{16, 0, 0}, Case{16, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.ports << "qz chip_id " << int(c.chip_id));
        XPT_LOAD(p, c.ports);
        epld_.set_reg(kBus[c.wired].adb_r, 0x33);
        EXPECT_EQ(p->chip_write(fd_, c.chip_id, 0x21, 0xA0, 0x01), 0);
        EXPECT_EQ(p->chip_read(fd_, c.chip_id, 0x0E, 0x12), 0x33);
        const std::string chip = std::to_string(c.wired);
        EXPECT_EQ(steps_and_clear(), (std::vector<std::string>{"P" + chip + " 21:A0=01", "Q" + chip + " 0E:12"}));
    }
}

TEST_F(XptBus, WriteStopsAtTheFirstFailedEpldWrite)
{
    XPT_LOAD(p, 34);
    // First access, inside the page cycle, its last, the first of the register cycle, the last.
    for (std::size_t fail : {0u, 3u, 10u, 11u, 21u}) {
        SCOPED_TRACE(testing::Message() << "failing access " << fail);
        epld_.fail_access(fail);
        EXPECT_EQ(p->chip_write(fd_, 0, 0x03, 0x8A, 0x1E), em_err_write);
        EXPECT_EQ(epld_.trace().size(), fail + 1);
        epld_.clear();
    }
}

TEST_F(XptBus, ReadResultsWhenTheBusFails)
{
    XPT_LOAD(p, 34);
    constexpr std::size_t kPage = 11;      // accesses of the page select
    constexpr std::size_t kReadAt = kPage + 10;  // the data register read
    struct Case {
        const char *what;
        int fail;          // access made to fail, -1 none
        uint8_t answer;    // what the data register holds
        uint8_t expected;
        std::size_t accesses;
    };
    const Case cases[] = {
        {"page select fails", 0, 0x5A, 0xFF, 1},
        {"read cycle write fails before the read", int(kPage + 2), 0x5A, 0xFF, kPage + 3},
        // No answer from the data register: 0, and the cycle ends there.
        {"data register answers 0xFF", -1, 0xFF, 0x00, kReadAt + 1},
        {"data register access fails", int(kReadAt), 0x5A, 0x00, kReadAt + 1},
        // The byte was read; a failure while closing the cycle does not lose it.
        {"write after the read fails", int(kReadAt + 1), 0x5A, 0x5A, kReadAt + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        epld_.set_reg(0x4D0, c.answer);
        if (c.fail >= 0)
            epld_.fail_access(static_cast<std::size_t>(c.fail));
        EXPECT_EQ(p->chip_read(fd_, 0, 0x07, 0x1F), c.expected);
        EXPECT_EQ(epld_.trace().size(), c.accesses);
        epld_.clear();
    }
}

TEST_F(XptBus, BadDescriptorOrChipIsRefusedWithoutAccess)
{
    XPT_LOAD(p34, 34);
    XPT_LOAD(p16, 16);
    EXPECT_EQ(p34->chip_write(-1, 0, 0, 0, 0), em_err_inparam);
    EXPECT_EQ(p34->chip_read(-1, 0, 0, 0), 0xFE);
    EXPECT_EQ(p16->chip_write(-1, 0, 0, 0, 0), em_err_inparam);
    EXPECT_EQ(p16->chip_read(-1, 0, 0, 0), 0xFE);
    EXPECT_EQ(p16->chip_write(fd_, 2, 0, 0, 0), em_err_inparam);
    EXPECT_EQ(p16->chip_read(fd_, 2, 0, 0), 0xFE);
    EXPECT_TRUE(epld_.trace().empty());
}

TEST_F(XptBus, BothPluginsLiveInOneProcess)
{
    // Each plug-in's pairing operations must reach its own lane route, not the other's.
    XPT_LOAD(p34, 34);
    XPT_LOAD(p16, 16);
    ASSERT_EQ(p34->init(fd_, 12, 0), 0);
    ASSERT_EQ(p16->init(fd_, 12, 0), 0);
    EXPECT_EQ(p34->video_port_isos(fd_, 1, 2), 0);
    EXPECT_EQ(p16->video_port_isos(fd_, 1, 2), 0);
    EXPECT_EQ(steps_and_clear(), (std::vector<std::string>{
                                     "P0 03:8A=1E", "P0 03:92=25", "P0 03:98=24", "P0 03:93=1C",
                                     "P0 01:10=14", "P0 01:13=27", "P1 01:10=14", "P1 01:13=27"}));
}

}  // namespace
