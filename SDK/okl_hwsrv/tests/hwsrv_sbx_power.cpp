// Forced slot power set by an application after start-up: the slot follows it.
#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

class ForcedPower : public ::testing::Test {
protected:
    void SetUp() override
    {
        HWSRV_REQUIRE_CHASSIS();
        server_ = start_server();
        ASSERT_NE("", log_.wait_for("INIT over time =", 40s)) << "start-up did not end";
        app_ = std::make_unique<App>();
        ASSERT_TRUE(app_->opened());
    }
    void TearDown() override
    {
        app_.reset();
        if (server_) {
            EXPECT_EQ(0, server_->stop(SIGTERM, 5s));
        }
    }
    bool powered(int slot) { return slot_status(slot)["powered"].asBool(); }
    size_t events(unsigned bits, int param) { return app_->matching(bits, param).size(); }

    Log log_;
    std::unique_ptr<okltest::Program> server_;
    std::unique_ptr<App> app_;
};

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
