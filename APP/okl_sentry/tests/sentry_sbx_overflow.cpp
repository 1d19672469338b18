// Every card of a 34-port chassis reports 20 voltage points: more records than the
// 8192-byte voltage segment holds. The segment stays one valid JSON object.
#include "sentry_sbx_support.h"

namespace {

using namespace sentrytest;

TEST(Overflow, VoltageSegmentStaysValidWithinItsFile)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    Rig rig;
    ASSERT_TRUE(rig.up());
    EXPECT_NE("", log.wait_for("records left out", 15s));
    const std::string raw = okltest::read_file(okltest::path("/tmp/voltage_cfg.segment"));
    EXPECT_EQ(8192u, raw.size());
    std::string text;
    const Json::Value v = segment("voltage_cfg.segment", &text);
    ASSERT_TRUE(v.isObject()) << text.substr(text.size() > 100 ? text.size() - 100 : 0);
    EXPECT_LT(text.size(), 8192u);
    EXPECT_EQ(static_cast<int>(text.size()) - 20, v["datasize"].asInt());
    EXPECT_GT(v["value"].size(), 60u);
    EXPECT_LT(v["value"].size(), 13u * 20u);
    for (const Json::Value &r : v["value"])
        EXPECT_TRUE(r.isMember("design") && r.isMember("status")) << r;
    // The other segments are whole.
    EXPECT_TRUE(segment("temp_cfg.segment").isObject());
    EXPECT_TRUE(segment("alert_cfg.segment").isObject());
    EXPECT_TRUE(rig.sentry->running());
    rig.down();
}

}  // namespace
