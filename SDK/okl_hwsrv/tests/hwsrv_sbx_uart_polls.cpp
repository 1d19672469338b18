// A card that stops answering goes to UART error at the 31st failed poll in a row and
// loses its stored attributes.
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

TEST_F(FailedPolls, ASilentCardGoesToUartErrorAtTheThirtyFirst)
{
    ASSERT_EQ(3, card_column(9, "type"));
    int rc = -1;
    okltest::simctl({"fault", "9", "silence"}, &rc);
    ASSERT_EQ(0, rc);
    Log log;
    // Each poll comes 2 s after the previous one ended; a silent card's read also takes
    // its time-out.
    // The first poll comes 6 s after the card became normal.
    ASSERT_NE("", log.wait_for("get_output_display_infor(B_9)", 12s));
    ASSERT_NE("", log.wait_for("error_loop_number = 30;", 150s));
    EXPECT_EQ(2, card_state(9)) << "30 failures are tolerated";
    ASSERT_NE("", log.wait_for("error_loop_number = 31;", 10s));
    EXPECT_TRUE(wait_state(9, 4, 3s));
    EXPECT_EQ(-1, card_column(9, "type")) << "stored attributes reset";
    EXPECT_EQ(-1, card_column(9, "direction"));
    EXPECT_TRUE(app_->wait_event(0x80, 9, 3s));
}

}  // namespace
