// Audio directions and routes on the simulated chassis: the EPLD's audio crosspoint as
// okl_simctl xpt shows it, tabconnect (medium 1) and the events the core receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_test_support.h"
#include "xbar_sbx_commands.h"

namespace {

using namespace xbartest;

// The audio route of port as the crosspoint shows it: "DIRECTION:INPUT".
std::string audio_of(int port)
{
    // A null direction prints as the word null, so a port without one gives a readable mismatch.
    const Json::Value a = xpt_audio(port);
    const std::string dir = a["direction"].isNull() ? "null" : a["direction"].asString();
    return dir + ":" + std::to_string(a["input"].asInt());
}

class Audio : public ChassisUp {
protected:
    void SetUp() override
    {
        ChassisUp::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so its outcome has
        // to be checked here before the application is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Every test starts with output 17 closed.
        const std::string r = app_->ask("aswitch 0>17");
        // The reply lists one result per stashed pair, then the number of outputs the commit
        // switched. That is 0 or 1 here, depending on how the previous test left output 17.
        ASSERT_TRUE(r == "0 | 1" || r == "0 | 0") << r;
        ASSERT_EQ("out:0", audio_of(17));
        // Closing the output may have raised an event, which would otherwise be read as the first
        // one of the test.
        drain_core();
    }
};

TEST_F(Audio, CommitRoutesRecordsAndAnnounces)
{
    EXPECT_EQ("0 | 1", app_->ask("aswitch 1>17"));
    EXPECT_EQ("out:1", audio_of(17));
    EXPECT_EQ("1", app_->ask("astate 17"));
    EXPECT_EQ("1", app_->ask("aconn 17"));
    // A switch is announced as the application's process id followed by 40; direction changes
    // carry 400 instead.
    EXPECT_EQ(app_pid_ + " 40", app_event());
    // The route in force: nothing queued, nothing switched, no event.
    EXPECT_EQ("0 | 0", app_->ask("aswitch 1>17"));
    EXPECT_EQ("none", app_event(300));
    // Input 0 closes the output and records 0.
    EXPECT_EQ("0 | 1", app_->ask("aswitch 0>17"));
    EXPECT_EQ("out:0", audio_of(17));
    EXPECT_EQ("0", app_->ask("astate 17"));
    EXPECT_EQ(app_pid_ + " 40", app_event());
}

TEST_F(Audio, LaterStashForTheSameOutputWins)
{
    EXPECT_EQ("0 0 | 1", app_->ask("aswitch 1>17 2>17"));
    EXPECT_EQ("out:2", audio_of(17));
    EXPECT_EQ("2", app_->ask("astate 17"));
    // Back to the input in force after another stash: the last request still wins.
    EXPECT_EQ("0 0 | 1", app_->ask("aswitch 5>17 2>17"));
    EXPECT_EQ("out:2", audio_of(17));
    EXPECT_EQ("2", app_->ask("astate 17"));
}

// Sixty stashes are sent for three outputs and the commit still counts 3, one per output. The last
// round is 19, so the input in force is 1 + 19 % 4 = 4.
TEST_F(Audio, ValidStashesNeverFillTheQueue)
{
    std::string pairs, expect;
    for (int round = 0; round < 20; ++round)
        for (int out : {17, 18, 21}) {
            pairs += " " + std::to_string(1 + round % 4) + ">" + std::to_string(out);
            expect += "0 ";
        }
    EXPECT_EQ(expect + "| 3", app_->ask("aswitch" + pairs));
    for (int out : {17, 18, 21})
        EXPECT_EQ("out:4", audio_of(out)) << out;
    EXPECT_EQ("0 0 0 | 3", app_->ask("aswitch 0>17 0>18 0>21"));
}

TEST_F(Audio, CrosspointFailurePutsThePreviousInputBack)
{
    EXPECT_EQ("0 | 1", app_->ask("aswitch 3>17"));
    // Drops the event of the successful switch, so that the later check for none speaks only about
    // the failed one.
    drain_core();
    // Output 17's audio register.
    simctl_ok({"fault", "reg", "0x0700", "fail"});
    EXPECT_EQ("0 | 0", app_->ask("aswitch 4>17"));
    // The fault is cleared before the state is read, so the checks see the result of the commit
    // and not of another failing access.
    simctl_ok({"fault", "reg", "clear"});
    EXPECT_EQ("out:3", audio_of(17));
    EXPECT_EQ("3", app_->ask("astate 17"));
    EXPECT_EQ("none", app_event(300)) << "nothing switched";
    // A pair that succeeds in the same commit still counts.
    simctl_ok({"fault", "reg", "0x0710", "fail"});
    EXPECT_EQ("0 0 | 1", app_->ask("aswitch 4>17 1>18"));
    simctl_ok({"fault", "reg", "clear"});
    EXPECT_EQ("out:4", audio_of(17));
    EXPECT_EQ("4", app_->ask("astate 17"));
    EXPECT_EQ("0", app_->ask("astate 18")) << "never routed: back to 0";
    EXPECT_EQ(app_pid_ + " 40", app_event());
}

TEST_F(Audio, BadRoutesAreRefusedAndNothingChanges)
{
    clear_writes();
    for (const char *bad : {"aswitch 1>0", "aswitch 35>17", "aswitch 1>35", "aswitch 17>17"})
        EXPECT_EQ("-2 | 0", app_->ask(bad)) << bad;
    // The refusals must come before any hardware access, so the write counter stays at 0.
    EXPECT_EQ(0u, write_count());
    // The check-only call also checks the directions.
    const std::vector<std::pair<std::string, std::string>> checks = {
        {"1 17", "0"},  {"0 17", "0"},  {"17 18", "-2"}, {"1 3", "-2"}, {"1 0", "-2"},
        {"35 17", "-2"}, {"17 17", "-2"}, {"1 35", "-2"},
    };
    for (const auto &c : checks)
        EXPECT_EQ(c.second, app_->ask("acheck " + c.first)) << c.first;
    EXPECT_EQ("0", app_->ask("acheck 0 17")) << "already routed";
    EXPECT_EQ("none", app_event(300));
    EXPECT_EQ("-2 -2 -2 -2 -2 -2", app_->ask("anulls"));
}

TEST_F(Audio, DirectionChangeRoutesTheRecordedInputAgain)
{
    EXPECT_EQ("0 | 1", app_->ask("aswitch 3>17"));
    drain_core();
    EXPECT_EQ("0", app_->ask("aio 17 0"));
    // As an input the port shows no route, but the recorded 3 survives and is applied again when
    // the direction returns to output. Each change raises one 400 and no separate 40 for the
    // restored route.
    EXPECT_EQ("in:0", audio_of(17));
    EXPECT_EQ(app_pid_ + " 400", app_event());
    EXPECT_EQ("0", app_->ask("aio 17 1"));
    EXPECT_EQ("out:3", audio_of(17));
    EXPECT_EQ(app_pid_ + " 400", app_event());
    EXPECT_EQ("-2", app_->ask("aio 17 2")) << "the audio crosspoint takes input or output only";
    EXPECT_EQ("-2", app_->ask("aio 0 1"));
    EXPECT_EQ("-2", app_->ask("aio 35 1"));
    EXPECT_EQ("none", app_event(300));

    // The list form sets the directions only, with one event.
    EXPECT_EQ("0", app_->ask("alist 17:0 18:0 0:1 40:1"));
    EXPECT_EQ("in:0", audio_of(17));
    EXPECT_EQ(app_pid_ + " 400", app_event());
    EXPECT_EQ("none", app_event(300));
    EXPECT_EQ("0", app_->ask("alist 17:1 18:1"));
    EXPECT_EQ("out:0", audio_of(17)) << "no route again in the list form";
    EXPECT_EQ(app_pid_ + " 400", app_event());
    EXPECT_EQ("-2", app_->ask("alist"));
}

TEST_F(Audio, ImmediateSwitchAndClose)
{
    EXPECT_EQ("0", app_->ask("anow 3 17"));
    EXPECT_EQ("out:3", audio_of(17));
    EXPECT_EQ("3", app_->ask("astate 17"));
    EXPECT_EQ(app_pid_ + " 40", app_event());
    // Unlike the stashed form, the immediate call does not take input 0 as a request to close;
    // aclose does that.
    EXPECT_EQ("-2", app_->ask("anow 0 17")) << "input 0 is no audio input";
    EXPECT_EQ("-2", app_->ask("anow 17 18"));
    EXPECT_EQ("-2", app_->ask("anow 3 1"));
    EXPECT_EQ("0", app_->ask("aclose 17"));
    EXPECT_EQ("out:0", audio_of(17));
    EXPECT_EQ("0", app_->ask("astate 17"));
    EXPECT_EQ(app_pid_ + " 40", app_event());
    EXPECT_EQ("-2", app_->ask("aclose 1")) << "an input";
    EXPECT_EQ("-2", app_->ask("aclose 0"));
    EXPECT_EQ("none", app_event(300));
}

TEST_F(Audio, SwitchStateAndPower)
{
    EXPECT_EQ("0", app_->ask("astate 24")) << "never routed";
    EXPECT_EQ("-2", app_->ask("astate 1")) << "an input";
    EXPECT_EQ("-2", app_->ask("astate 7")) << "no direction";
    EXPECT_EQ("-2", app_->ask("astate 35"));
    EXPECT_EQ("0 | 1", app_->ask("aswitch 2>17"));
    // Power off closes the output on the crosspoint; the record stays for the card's return.
    EXPECT_EQ("0", app_->ask("apower 17 0"));
    EXPECT_EQ("out:0", audio_of(17));
    EXPECT_EQ("2", app_->ask("astate 17"));
    EXPECT_EQ("0", app_->ask("apower 17 1"));
    // Power on does not route the output again: the crosspoint stays closed while the record still
    // says 2.
    EXPECT_EQ("out:0", audio_of(17));
    EXPECT_EQ("-2", app_->ask("apower 17 5"));
    EXPECT_EQ("-2", app_->ask("apower 0 0"));
}

}  // namespace
