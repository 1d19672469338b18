// A card that stays in init (it never tells its direction) keeps the device lock with the
// server until 60 s after the lock was taken.
#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(ReleaseRule, ACardThatStaysInInitKeepsTheLockSixtySeconds)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    auto server = start_server();
    const std::string lock_line = log.wait_for("Get Device LOCK = ", 10s);
    ASSERT_NE("", lock_line);
    const auto locked_at = std::chrono::steady_clock::now();
    App app("okl_hub", false);
    ASSERT_TRUE(app.opened());
    ASSERT_TRUE(wait_state(1, 2, 15s));
    EXPECT_EQ(1, card_state(5)) << "asked again every 3 s, never normal";

    // Shortly before the 60 s the server still holds it.
    std::this_thread::sleep_until(locked_at + 58s);
    EXPECT_EQ("1", app.ask("getdevlock"));
    EXPECT_FALSE(log.contains("INIT over time ="));
    const std::string over_line = log.wait_for("INIT over time =", 10s);
    ASSERT_NE("", over_line);
    const double held = log_time(over_line, "-- ") - log_time(lock_line, "Get Device LOCK = ");
    EXPECT_GE(held, 60.0);
    EXPECT_LE(held, 61.0);
    EXPECT_EQ("0", app.ask("devlock 1 0"));
    EXPECT_EQ("0", app.ask("devlock 0 0"));
    EXPECT_EQ(1, card_state(5));
    EXPECT_FALSE(log.contains("Slot[5], workstatus change to 4")) << "a negative direction is no failure";
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
