// okl_flasher's power mode and command line against the simulated chassis: one slot's bit
// on a running chassis, every slot, and the statuses of bad command lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "okl_test_support.h"

namespace {

struct Outcome {
    int status;
    std::string out;
};

std::string flasher() { return okltest::build_dir() + "/bin/okl_flasher"; }

// okl_flasher with its standard error joined to the output.
Outcome run_flasher(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", flasher()};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    r.status = okltest::run(argv, &r.out);
    return r;
}

int reg(const char *addr) { return okltest::simctl({"reg", addr})["value"].asInt(); }
void set_reg(const char *addr, int v) { okltest::simctl({"reg", addr, std::to_string(v)}); }

// Register writes since the last clear: "ADDR=VALUE" each.
std::vector<std::string> writes()
{
    std::vector<std::string> out;
    const Json::Value log = okltest::simctl({"writes"});
    for (const Json::Value &w : log["writes"])
        out.push_back(w["addr"].asString() + "=" + std::to_string(w["value"].asInt()));
    return out;
}

class FlasherPower : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
    }
};

// A running chassis has slots 1 to 8 powered: only slot 5's bit may change, and the slot
// power record is left for the library.
TEST_F(FlasherPower, OneSlotTouchesOnlyItsBit)
{
    set_reg("0x110", 0xFF);
    set_reg("0x120", 0x5A);
    const std::string record = okltest::path("/nandflash/config/okl_dll.power.infor");
    okltest::write_file(record, std::string("\x00\xFF\x00\x00\x00\x02", 6));
    okltest::simctl({"writes", "clear"});

    EXPECT_EQ(0, run_flasher({"--power", "off", "5"}).status);
    EXPECT_EQ(0xEF, reg("0x110"));
    EXPECT_EQ(std::vector<std::string>{"0x0110=239"}, writes());
    EXPECT_FALSE(okltest::simctl({"status", "5"})["powered"].asBool());
    EXPECT_TRUE(okltest::simctl({"status", "6"})["powered"].asBool());

    okltest::simctl({"writes", "clear"});
    EXPECT_EQ(0, run_flasher({"-P", "ON", "5"}).status);
    EXPECT_EQ(0xFF, reg("0x110"));
    EXPECT_EQ(std::vector<std::string>{"0x0110=255"}, writes());

    // Slot 9 lies in the second register, which keeps its other bits.
    okltest::simctl({"writes", "clear"});
    EXPECT_EQ(0, run_flasher({"--power", "on", "9"}).status);
    EXPECT_EQ(0x5B, reg("0x120"));
    EXPECT_EQ(std::vector<std::string>{"0x0120=91"}, writes());
    EXPECT_EQ(0, access(record.c_str(), F_OK));
}

TEST_F(FlasherPower, EverySlot)
{
    EXPECT_EQ(0, run_flasher({"--power", "on", "*"}).status);
    EXPECT_EQ(0xFF, reg("0x110"));
    EXPECT_EQ(0xFF, reg("0x120"));
    EXPECT_EQ(0xFF, reg("0x130"));
    EXPECT_EQ(0, run_flasher({"--power", "off", "*"}).status);
    EXPECT_EQ(0, reg("0x110"));
    EXPECT_EQ(0, reg("0x120"));
    EXPECT_EQ(2, reg("0x130"));  // the network switch stays on
    // A slot that does not begin with a number also means every slot.
    EXPECT_EQ(0, run_flasher({"--power", "on", "all"}).status);
    EXPECT_EQ(0xFF, reg("0x110"));
}

TEST_F(FlasherPower, CommandLine)
{
    okltest::simctl({"writes", "clear"});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *text;
    } cases[] = {
        {{}, 255, "argc less\n"},
        {{"--power", "On", "5"}, 255, "Usage: okl_flasher [OPTION] [slot,1-17]\n"},
        {{"--power", "of", "5"}, 255, "OPTION:\t -b/--baud [(19200)]\n"},
        {{"18"}, 1, "\t -w/--wait [(0)sec];0= don't wait\n"},
        {{"--power", "on", "-1"}, 255, "argc less\n"},
        {{"-x", "3"}, 255, "argc less\n"},
        {{"--bogus", "3"}, 255, "argv=--bogus\n"},
        {{"-h"}, 0, "\t\tNo other parameters will be set when this parameter is available.\n"},
        {{"--version"}, 0, "okl_flasher  v1.0.0("},
    };
    for (const Case &c : cases) {
        const Outcome r = run_flasher(c.args);
        std::string what;
        for (const std::string &a : c.args)
            what += a + " ";
        EXPECT_EQ(c.status, r.status) << what << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.text)) << what << r.out;
    }
    // None of them touched a register.
    EXPECT_TRUE(writes().empty());
}

}  // namespace
