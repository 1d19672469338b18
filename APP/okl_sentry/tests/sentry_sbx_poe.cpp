// PoE ports on the 34-port chassis: a changed state within one period, a port whose query
// keeps failing left alone until its card comes back, and a card type without PoE.
#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

class Poe : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (okltest::in_sandbox() && chassis_running())
            rig_.up();
    }
    static void TearDownTestSuite() { rig_.down(); }
    void SetUp() override { SENTRY_REQUIRE(rig_); }
    static Rig rig_;
};
Rig Poe::rig_;

std::string poe_status(int port) { return record("portpoe_cfg.segment", "", "port_index", port)["status"].asString(); }

TEST_F(Poe, ChangedStateShownWithinOnePeriod)
{
    ASSERT_EQ("on", poe_status(11));
    ASSERT_EQ("off", poe_status(12));
    ASSERT_TRUE(change_card(6, R"({"parameters":{"171":[0,1]}})"));
    // Period 10 s, strict comparison, plus the exchanges of one pass.
    EXPECT_TRUE(okltest::eventually([] { return poe_status(11) == "off" && poe_status(12) == "on"; }, 16s));
}

TEST_F(Poe, TypeFiftyEightIsNeverQueried)
{
    EXPECT_TRUE(param_frames(15, 0x00, 171).empty());
    EXPECT_FALSE(param_frames(14, 0x00, 171).empty());
}

TEST_F(Poe, FailingPortLeftAloneUntilItsCardReturns)
{
    const size_t n0 = param_frames(14, 0x00, 171).size();
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "fault", "14", "silence", "param", "171"}));
    ASSERT_TRUE(okltest::eventually([] { return poe_status(27).empty() && poe_status(28).empty(); }, 30s));
    // Five failing queries of each of the two ports, then none.
    ASSERT_TRUE(okltest::eventually([&] { return param_frames(14, 0x00, 171).size() >= n0 + 10; }, 150s));
    const size_t queried = param_frames(14, 0x00, 171).size();
    EXPECT_LE(queried, n0 + 12);
    std::this_thread::sleep_for(30s);
    EXPECT_EQ(queried, param_frames(14, 0x00, 171).size()) << "the port was still queried";
    // The card's signal polling went on meanwhile.
    EXPECT_EQ(2, card_state(14));

    const Json::Value card = slot_status(14)["card"];
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "remove", "14"}));
    std::this_thread::sleep_for(13s);
    ASSERT_EQ(0, okltest::run({"okl_simctl", "--root", okltest::root(), "insert", "14",
                               R"({"kind":"output","type":59,"layout":"tlv","version":"1.2","build":1,
                                   "parameters":{"8":1,"9":1,"171":[1,0]}})"}));
    EXPECT_TRUE(okltest::eventually([] { return poe_status(27) == "on" && poe_status(28) == "off"; }, 60s));
}

}  // namespace
