// okl_probe on the simulated chassis: reads and writes of EPLD registers, the error texts,
// and a register that does not answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_test_support.h"

namespace {

// Runs the built program as a process of its own, so the tests see what a shell user would: the
// exit status and the printed text.
int probe(const std::vector<std::string> &args, std::string *out)
{
    std::vector<std::string> argv = {okltest::build_dir() + "/bin/okl_probe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return okltest::run(argv, out);
}

// Asks the simulator directly, so a write by okl_probe is not confirmed by okl_probe's own read.
int reg(const char *addr) { return okltest::simctl({"reg", addr})["value"].asInt(); }

void clear_writes() { okltest::simctl({"writes", "clear"}); }

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // Faults are kept by the simulator, not by the test process, so they are cleared before
        // each test as well as after it.
        okltest::simctl({"fault", "clear"});
    }
    void TearDown() override { okltest::simctl({"fault", "clear"}); }
};

TEST_F(Probe, ReadsTheBackBoardVersion)
{
    std::string out;
    EXPECT_EQ(0, probe({"r", "0", "0xFF0", "0"}, &out));
    EXPECT_EQ("129\n", out);
    // Base and offset add up, kept to 16 bits.
    EXPECT_EQ(0, probe({"R", "0xFFFF", "0xFF1", "0"}, &out));
    // 0xFFFF + 0xFF1 is 0x10FF0, and its low 16 bits are 0xFF0, the register read above.
    EXPECT_EQ("129\n", out);
    // The same register in decimal: 4000 + 80 = 4080 = 0xFF0.
    EXPECT_EQ(0, probe({"r", "4000", "80", "0"}, &out));
    EXPECT_EQ("129\n", out);
}

TEST_F(Probe, WritesTheNetworkBoardPower)
{
    std::string out;
    EXPECT_EQ(0, probe({"w", "0x100", "0x50", "0"}, &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(0, reg("0x150"));
    EXPECT_EQ(0, probe({"w", "0x100", "0x50", "1"}, &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(1, reg("0x150"));
    const Json::Value w = okltest::simctl({"writes", "0x150"})["writes"];
    // The write list is not cleared in this test, so it may hold older entries; only the last two
    // are compared, counted from the end.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(1, w[w.size() - 1]["value"].asInt());
    EXPECT_EQ(0, w[w.size() - 2]["value"].asInt());
}

TEST_F(Probe, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *out;
    };
    const char *format = "Error: Command Format!\n";
    const char *value = "Error: Value is invalid!\n";
    // An argument count other than four, or more than 17 characters in total, stops in main. The
    // empty base needs "00" as its value: the joined "r  0 00" then reaches the minimum of 7
    // characters and fails on the empty number, where a single 0 would make it a format error.
    const Case cases[] = {
        {{}, format},
        {{"r", "0", "0"}, format},
        {{"r", "0", "0", "0", "0"}, format},
        {{"-help"}, format},
        {{"read", "0", "0", "0"}, format},
        {{"x", "0", "0", "0"}, format},
        {{"r", "0x0000", "0x0000", "0x0000"}, format},
        {{"r", "0 0", "0", "0"}, format},
        {{"r", "0", "0x12345", "0"}, value},
        {{"r", "0", "70000", "0"}, value},
        {{"w", "0", "0x30", "256"}, value},
        {{"r", "", "0", "00"}, value},
        {{"r", "-1", "0", "0"}, value},
        {{"r", "0", "0xZZ", "0"}, value},
    };
    // Emptied first, so that the zero count after the loop speaks for these commands alone.
    clear_writes();
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        std::string out;
        EXPECT_EQ(1, probe(c.args, &out));
        EXPECT_EQ(c.out, out);
    }
    EXPECT_EQ(0u, okltest::simctl({"writes"})["writes"].size()) << "nothing written";
}

TEST_F(Probe, HelpText)
{
    std::string out;
    EXPECT_EQ(1, probe({"--help"}, &out));
    const std::string stars(72, '*');
    // The text is matched up to the opening bracket and again from the closing one, because the
    // build date and time between them change with each build.
    EXPECT_EQ(0u, out.find("\n" + stars + "\n Oklen Trellis_2.0 SPP Interface Tool, Version 1.0.1(")) << out;
    EXPECT_NE(std::string::npos, out.find(")  \n Usage: okl_probe [option] [REG_BASEAddress] [REG_OFFSETAddress] [Value] \n\n"
                                          " [option]: \n \tw - write value to register; \n"
                                          " \tr - read value from register;\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("                 if option is \"r\", this value will be return when failed; \n" +
                                          stars + "\n"))
        << out;
}

TEST_F(Probe, FailedReadReturnsTheGivenValueAndFailedWriteFails)
{
    ASSERT_EQ(0, [] {
        // Starts at -1 so that a status that was never filled in fails the assertion, instead of
        // letting the test go on without its fault.
        int st = -1;
        okltest::simctl({"fault", "reg", "0xFF0", "fail"}, &st);
        return st;
    }());
    std::string out;
    // A failed read still exits with 0 and prints the fourth argument, in decimal whatever form it
    // was given in.
    EXPECT_EQ(0, probe({"r", "0", "0xFF0", "77"}, &out));
    EXPECT_EQ("77\n", out);
    EXPECT_EQ(0, probe({"r", "0", "0xFF0", "0x0"}, &out));
    EXPECT_EQ("0\n", out);
    okltest::simctl({"fault", "reg", "all", "fail"});
    // A failed write prints nothing; the exit status is its only sign.
    EXPECT_EQ(1, probe({"w", "0", "0x1000", "5"}, &out));
    EXPECT_EQ("", out);
}

TEST_F(Probe, WithoutTheDeviceTheDescriptorIsBad)
{
    std::string out;
    // The command itself is valid, so the error can come only from the device, which is not found
    // under this root.
    EXPECT_EQ(1, okltest::run({"env", "OKL_ROOT=" + okltest::path("/tmp"), okltest::build_dir() + "/bin/okl_probe", "r",
                               "0", "0", "0"},
                              &out));
    EXPECT_EQ("Error: Bad Parallel File ID!\n", out);
}

}  // namespace
