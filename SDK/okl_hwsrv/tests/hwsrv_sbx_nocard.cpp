// No card in any slot: the device lock goes right after the attached boards.
#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(ReleaseRule, NoCardReleasesJustAfterTheAttachedBoards)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    auto server = start_server();
    const std::string lock_line = log.wait_for("Get Device LOCK = ", 10s);
    ASSERT_NE("", lock_line);
    ASSERT_NE("", log.wait_for("ack_card_number = 0", 10s));
    const std::string over_line = log.wait_for("INIT over time =", 10s);
    ASSERT_NE("", over_line);
    const double held = log_time(over_line, "-- ") - log_time(lock_line, "Get Device LOCK = ");
    EXPECT_GE(held, 3.0);
    // After the lock (the SYNC release writes): the wait, the boards' attributes and VLAN
    // values, then no more than one card round.
    const std::vector<Write> sync = writes("0x0B10");
    ASSERT_FALSE(sync.empty());
    const std::vector<Frame> board = frames(18);
    ASSERT_FALSE(board.empty());
    EXPECT_GE(board.front().t_ms - sync.front().t_ms, 3000);
    const double boards_done = static_cast<double>(board.back().t_ms - sync.front().t_ms) / 1000.0;
    EXPECT_LE(held - boards_done, upper_bound(0, 17, 30000) / 1000.0);
    App app("okl_hub", false);
    ASSERT_TRUE(app.opened());
    EXPECT_EQ("0", app.ask("devlock 1 0"));
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
