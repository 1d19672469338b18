// Bad card replies during polls: each is one failed exchange on the count, and a good
// poll clears the count.
#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

class FailedPolls : public ServerTest {
protected:
    void TearDown() override
    {
        okltest::simctl({"fault", "clear"});
        ServerTest::TearDown();
    }
};

TEST_F(FailedPolls, EveryBadReplyIsOneFailedExchange)
{
    // Slot 12: an old-layout output card, polled every 2 s (the first poll 6 s after it
    // became normal). Replies the frame layer cannot take count one failure each, and the
    // next good poll clears the count; noise before a reply and a changed status byte
    // may also pass as an answer. Never a crash, a hang or a held lock.
    struct Fault {
        std::vector<std::string> args;
        bool must_fail;
    };
    const Fault faults[] = {
        {{"silence"}, true}, {{"eb"}, true},     {{"overlong", "40"}, true},
        {{"delay", "3000"}, true}, {{"noise", "20"}, false}, {{"status", "0xF1"}, false},
    };
    bool first = true;
    for (const Fault &f : faults) {
        Log log;
        std::vector<std::string> cmd{"fault", "12"};
        cmd.insert(cmd.end(), f.args.begin(), f.args.end());
        cmd.insert(cmd.end(), {"count", "1"});
        int rc = -1;
        okltest::simctl(cmd, &rc);
        ASSERT_EQ(0, rc) << f.args[0];
        const std::string failed = log.wait_for("get_output_display_infor(B_12)", first ? 12s : 5s);
        first = false;
        if (f.must_fail) {
            EXPECT_NE("", failed) << f.args[0] << " was taken as an answer";
        }
        if (!failed.empty()) {
            EXPECT_NE(std::string::npos, failed.find("error_loop_number = 1;")) << f.args[0] << ": " << failed;
        }
        // The next polls answer: the count does not grow and the card stays normal.
        std::this_thread::sleep_for(4500ms);
        EXPECT_FALSE(log.contains("error_loop_number = 2;")) << f.args[0];
        EXPECT_EQ(2, card_state(12)) << f.args[0];
        okltest::simctl({"fault", "12", "clear"});
    }
    EXPECT_TRUE(server_->running());
    // No lock was left held: another process gets the hardware lock.
    EXPECT_EQ("0", app_->ask("lock 0", 10s));
    EXPECT_EQ("0", app_->ask("unlock"));
}

}  // namespace
