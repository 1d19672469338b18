// Forced slot power set by an application after start-up: the slot follows it.
#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

using ForcedPower = ServerTest;

TEST_F(ForcedPower, ForcedPowerOffAndBackToAutomatic)
{
    ASSERT_TRUE(powered(9));
    ASSERT_EQ("0", app_->ask("forcepower 9 0"));
    EXPECT_TRUE(wait_state(9, 3, 5s)) << "power down";
    EXPECT_FALSE(powered(9));
    EXPECT_EQ(0, card_column(9, "power_work"));
    EXPECT_TRUE(app_->wait_event(0x80, 9, 5s));
    app_->forget();

    ASSERT_EQ("0", app_->ask("forcepower 9 -1"));
    EXPECT_TRUE(okltest::eventually([&] { return powered(9); }, 5s));
    EXPECT_TRUE(wait_state(9, 2, 12s)) << "initialised again";
    EXPECT_EQ(1, card_column(9, "power_work"));
    EXPECT_TRUE(app_->wait_event(0x80, 9, 5s));

    // Forced on, no card: the slot is powered and stays offline.
    ASSERT_FALSE(powered(13));
    ASSERT_EQ("0", app_->ask("forcepower 13 1"));
    EXPECT_TRUE(okltest::eventually([&] { return powered(13); }, 5s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(0, card_state(13));
    ASSERT_EQ("0", app_->ask("forcepower 13 -1"));
    EXPECT_TRUE(okltest::eventually([&] { return !powered(13); }, 5s));
}

}  // namespace
