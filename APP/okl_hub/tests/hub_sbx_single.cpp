// A second okl_hub started while the first is still starting ends at once.
#include "hub_sbx_support.h"

using namespace std::chrono_literals;

TEST(Startup, ASecondInstanceDuringStartUpEndsWithMinusOne)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::HubSystem sys;
    hubtest::install_fake_servers(hubtest::root());
    ASSERT_TRUE(sys.start_core());
    okltest::Log log;
    // Started directly, since HubSystem::start_hub returns only after the welcome broadcast, too
    // late to overlap the start-up.
    okltest::Program first({"okl_hub"});
    ASSERT_FALSE(log.wait_for("Get Device Lock", 60s).empty());
    okltest::Program second({"okl_hub"});
    const int st = second.wait(10s);
    ASSERT_NE(-1, st);
    ASSERT_TRUE(WIFEXITED(st));
    // Only the low eight bits of an exit code survive, so -1 reads as 255.
    EXPECT_EQ(255, WEXITSTATUS(st));
    // The refused second instance must not disturb the first's start-up.
    EXPECT_FALSE(log.wait_for("Q7100 Welcome Broadcast", 60s).empty());
    EXPECT_TRUE(first.running());
}
