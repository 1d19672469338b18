// Chip reset and mode programming: the golden traces of both plug-ins and both speeds.
#include "xpt_fixture.h"

using namespace xpttest;

namespace {

using Steps = std::vector<std::string>;

struct ChipLines {
    const char *reset, *outputen, *inputen, *glmode, *spp_bursh, *configsel;
};
const ChipLines kLines[2] = {
    {"4B0", "490", "4A0", "480", "460", "470"},
    {"580", "560", "570", "480", "540", "550"},
};

// Reset of one chip up to its mode registers, the mode writes, and the release.
Steps chip_sequence(int chip, const Steps &modes)
{
    const ChipLines &l = kLines[chip];
    const std::string e = "E ";
    const std::string p = "P" + std::to_string(chip) + " ";
    Steps s = {e + l.reset + "=01",    e + l.reset + "=00",   e + l.reset + "=01",
               e + l.outputen + "=01", e + l.inputen + "=01", e + l.glmode + "=00",
               e + l.spp_bursh + "=00", p + "00:00=00",        p + "00:00=AA",
               p + "00:00=00"};
    for (const std::string &m : modes)
        s.push_back(p + m);
    s.insert(s.end(), {e + l.configsel + "=00", e + l.outputen + "=00", e + l.inputen + "=00"});
    return s;
}

const Steps kModes34_12G = {"00:03=04", "00:04=00", "00:05=00", "00:07=14", "00:08=92",
                            "00:09=00", "00:0C=89", "00:0D=00", "00:95=00"};
const Steps kModes34_6G = {"00:03=88", "00:04=00", "00:05=40", "00:06=80", "00:07=00",
                           "00:08=E8", "00:09=30", "00:0A=00", "00:0B=04", "00:0C=C0",
                           "21:08=00", "21:09=83", "21:A2=10", "21:A3=01"};
const Steps kModes16 = {"00:03=8C", "00:04=00", "00:05=40", "00:06=80", "00:07=00",
                        "00:08=C0", "00:09=30", "00:0A=00", "00:0B=30", "21:A0=01"};

Steps concat(std::initializer_list<Steps> parts)
{
    Steps out;
    for (const Steps &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class XptReset : public EpldTest {};

TEST_F(XptReset, GoldenTraces)
{
    struct Case {
        int ports;
        int ver;
        Steps expected;
    };
    const Case cases[] = {
        {34, 12, concat({{"E 140=01"}, chip_sequence(0, kModes34_12G)})},
        {34, 6, concat({{"E 140=01"}, chip_sequence(0, kModes34_6G)})},
        // Power once, then chip 0 and chip 1 with the same list at either speed.
        {16, 12, concat({{"E 140=01"}, chip_sequence(0, kModes16), chip_sequence(1, kModes16)})},
        {16, 6, concat({{"E 140=01"}, chip_sequence(0, kModes16), chip_sequence(1, kModes16)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ports << "qz " << c.ver << "G");
        XPT_LOAD(p, c.ports);
        EXPECT_EQ(p->init(fd_, c.ver, 1), 0);
        EXPECT_EQ(steps_and_clear(), c.expected);
    }
}

TEST_F(XptReset, ResetOfTheSelectedMapThroughChipReset)
{
    XPT_LOAD(p, 34);
    ASSERT_EQ(p->init(fd_, 12, 0), 0);
    EXPECT_TRUE(epld_.trace().empty());
    EXPECT_EQ(p->chip_reset(fd_), 0);
    EXPECT_EQ(steps_and_clear(), concat({{"E 140=01"}, chip_sequence(0, kModes34_12G)}));
}

TEST_F(XptReset, RefusedBeforeInitOrWithoutDescriptor)
{
    for (int ports : {34, 16}) {
        SCOPED_TRACE(testing::Message() << ports << "qz");
        XPT_LOAD(p, ports);
        EXPECT_EQ(p->chip_reset(-1), em_err_inparam);
        EXPECT_EQ(p->chip_reset(fd_), em_err_obj_invalid);
        ASSERT_EQ(p->init(fd_, 12, 0), 0);
        EXPECT_EQ(p->chip_reset(-1), em_err_inparam);
        EXPECT_TRUE(epld_.trace().empty());
    }
}

TEST_F(XptReset, AFailedStepEndsTheReset)
{
    // The power switch fails: nothing else is written and init reports the failure.
    {
        XPT_LOAD(p, 34);
        epld_.fail_access(0);
        EXPECT_EQ(p->init(fd_, 12, 1), em_err_write);
        EXPECT_EQ(steps_and_clear(), Steps{"E 140=01"});
    }
    // A failure in chip 0's mode list leaves chip 1 untouched.
    {
        XPT_LOAD(p, 16);
        ASSERT_EQ(p->init(fd_, 12, 0), 0);
        // Power, seven line writes, three paged writes of register 0, the first mode
        // register; then the first access of the second one fails.
        constexpr std::size_t kFail = 1 + 7 + 3 * 22 + 22;
        epld_.fail_access(kFail);
        EXPECT_EQ(p->chip_reset(fd_), em_err_write);
        const std::vector<Access> t = epld_.trace();
        EXPECT_EQ(t.size(), kFail + 1);
        const Steps full = concat({{"E 140=01"}, chip_sequence(0, kModes16)});
        EXPECT_EQ(steps(t), concat({Steps(full.begin(), full.begin() + 12), {"E 430=00"}}));
        for (const Access &a : t)
            EXPECT_NE(a.reg, kBus[1].cs) << "chip 1 was touched";
        epld_.clear();
    }
}

}  // namespace
