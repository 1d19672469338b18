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
int reports_waiting() { return okltest::simctl({"status"})["keyboard"]["reports_waiting"].asInt(); }

// A key held for `reports` reports, then released; the chassis time of its first report.
unsigned long long hold(const std::string &key, int reports)
{
    return okltest::simctl({"key", key, "hold", std::to_string(reports)})["sent_us"].asUInt64();
}
// What the key board showed since a chassis time: it keeps every LCD change and every lit-LED
// set with its time, so nothing depends on looking while the key is down.
bool screen_since(unsigned long long t, const std::string &r0, const std::string &r1)
{
    const Json::Value v = okltest::simctl({"lcd"});
    for (const Json::Value &h : v["history"])
        if (h["t_us"].asUInt64() > t && h["rows"][0].asString() == r0 && h["rows"][1].asString() == r1)
            return true;
    return false;
}
bool lit_since(unsigned long long t, const std::string &mask)
{
    const Json::Value v = okltest::simctl({"leds"});
    for (const Json::Value &h : v["lit_history"])
        if (h["t_us"].asUInt64() > t && h["lit"]["mask"].asString() == mask)
            return true;
    return false;
}
// Lines of the tool's log naming a key state ("BUTTON: NUM3,DOWN").
int logged(const okltest::Log &log, const std::string &state)
{
    int n = 0;
    for (const std::string &l : log.lines())
        if (l.find("okl_kbbutton_analyse]" + state + " ") != std::string::npos)
            ++n;
    return n;
}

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
        // The frames went out before the record; the key board may read them a little later.
        EXPECT_TRUE(okltest::eventually([] { return lcd_row(0) == row(kTitle); })) << lcd_row(0);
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

    // Every report is reported, each held one as DOWN, the release as ALL,UP: the tool's log
    // lines tell when it has taken them all.
    const okltest::Log log;
    const unsigned long long t3 = hold("3", 3);
    ASSERT_TRUE(okltest::eventually([&] { return logged(log, "BUTTON: ALL,UP") == 1; })) << record();
    EXPECT_EQ(3, logged(log, "BUTTON: NUM3,DOWN"));
    // While the key was down: its LED out, its row under the title.
    EXPECT_TRUE(okltest::eventually([&] { return lit_since(t3, "0x8001FFF7"); }));
    EXPECT_TRUE(okltest::eventually([&] { return screen_since(t3, row(kTitle), row("BUTTON: NUM3,DOWN")); }));
    // Released (the tool logs a key before it records it).
    EXPECT_TRUE(okltest::eventually([] { return record() == "BUTTON: ALL,UP"; })) << record();
    EXPECT_TRUE(okltest::eventually([] { return lit() == "0x8001FFFF"; })) << lit();
    EXPECT_TRUE(okltest::eventually([] { return lcd_row(1) == row("BUTTON: ALL,UP"); })) << lcd_row(1);
    EXPECT_EQ(row(kTitle), lcd_row(0));

    const okltest::Log lock_log;
    const unsigned long long tl = hold("LOCK", 2);
    ASSERT_TRUE(okltest::eventually([&] { return logged(lock_log, "BUTTON: ALL,UP") == 1; })) << record();
    EXPECT_EQ(2, logged(lock_log, "BUTTON: LOCK,DOWN"));
    EXPECT_TRUE(okltest::eventually([&] { return lit_since(tl, "0x8000FFFF"); }));
    EXPECT_TRUE(okltest::eventually([&] { return screen_since(tl, row(kTitle), row("BUTTON: LOCK,DOWN")); }));
    EXPECT_TRUE(okltest::eventually([] { return record() == "BUTTON: ALL,UP"; })) << record();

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
    // Keys are not reported before the answer: a second after both reports of a key left
    // the key board, nothing.
    const okltest::Log log;
    okltest::simctl({"key", "5"});
    ASSERT_TRUE(okltest::eventually([] { return reports_waiting() == 0; }));
    sleep(1);
    EXPECT_EQ("", record());
    EXPECT_FALSE(log.contains("BUTTON:"));
}

}  // namespace
