// okl_padcheck on the simulated key board: the set-up after the key board's answer, a key
// held and released, the LOCK key, a silent key board, and the stop on a signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "okl_test_support.h"

namespace {

const char kTitle[] = "KEYBOARD - BUTTON TESTING MODE";

std::string row(const std::string &text) { return text + std::string(40 - text.size(), ' '); }
std::string record() { return okltest::read_file(okltest::path("/tmp/test_kb.record")); }
std::string lcd_row(int r) { return okltest::simctl({"lcd"})["rows"][r].asString(); }
std::string lit() { return okltest::simctl({"leds"})["lit"]["mask"].asString(); }
int version_queries() { return okltest::simctl({"status"})["keyboard"]["version_queries"].asInt(); }

class KeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        okltest::simctl({"fault", "clear"});
        unlink(okltest::path("/tmp/test_kb.record").c_str());
    }
    void TearDown() override { okltest::simctl({"fault", "clear"}); }
    void start()
    {
        tool_ = okltest::Program({okltest::path("/nandflash/bin/okl_padcheck")});
        ASSERT_GT(tool_.pid(), 0);
    }
    void expect_set_up()
    {
        ASSERT_TRUE(okltest::eventually([] { return record() == "BUTTON: ALL,UP"; })) << record();
        EXPECT_EQ(row(kTitle), lcd_row(0));
        EXPECT_EQ(row(""), lcd_row(1));
        EXPECT_EQ("0x8001FFFF", lit());
        EXPECT_EQ("0x0001FFFF", okltest::simctl({"leds"})["enabled"]["mask"].asString());
    }
    okltest::Program tool_;
};

TEST_F(KeyTest, KeyHeldAndReleased)
{
    start();
    expect_set_up();

    okltest::simctl({"key", "3", "hold", "8"});
    ASSERT_TRUE(okltest::eventually([] { return record() == "BUTTON: NUM3,DOWN"; })) << record();
    EXPECT_TRUE(okltest::eventually([] { return lit() == "0x8001FFF7"; })) << lit();
    EXPECT_EQ(row("BUTTON: NUM3,DOWN"), lcd_row(1));
    EXPECT_EQ(row(kTitle), lcd_row(0));

    ASSERT_TRUE(okltest::eventually([] { return record() == "BUTTON: ALL,UP"; })) << record();
    EXPECT_TRUE(okltest::eventually([] { return lit() == "0x8001FFFF"; })) << lit();
    EXPECT_EQ(row("BUTTON: ALL,UP"), lcd_row(1));

    okltest::simctl({"key", "LOCK", "hold", "6"});
    ASSERT_TRUE(okltest::eventually([] { return record() == "BUTTON: LOCK,DOWN"; })) << record();
    EXPECT_TRUE(okltest::eventually([] { return lit() == "0x8000FFFF"; })) << lit();
    EXPECT_TRUE(okltest::eventually([] { return record() == "BUTTON: ALL,UP"; }));

    // The stop: the port is closed and the status is 0.
    const int st = tool_.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(0, WEXITSTATUS(st));
}

TEST_F(KeyTest, SigintEndsWithStatusZero)
{
    start();
    expect_set_up();
    const int st = tool_.stop(SIGINT);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(0, WEXITSTATUS(st));
}

TEST_F(KeyTest, SilentKeyBoardGetsNoResend)
{
    okltest::simctl({"fault", "kbd", "silence"});
    const int before = version_queries();
    start();
    ASSERT_TRUE(okltest::eventually([&] { return version_queries() == before + 1; }));
    sleep(2);
    EXPECT_EQ(before + 1, version_queries());
    EXPECT_EQ("", record());
    EXPECT_TRUE(tool_.running());
    // Keys are not reported before the answer.
    okltest::simctl({"key", "5"});
    sleep(1);
    EXPECT_EQ("", record());
}

}  // namespace
