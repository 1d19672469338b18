// A card that never answers: four attribute reads 3 s apart, then UART error (it counts
// as finished for the start-up), then one read every 5 s until it answers; then init and
// normal 3 s later.
#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

namespace {

// A read `wait` ms after the previous one (which also took its time-out when the card was
// silent), and at most one card round after the thread was free for it.
constexpr long long kReadTimeoutMs = 1500;

void expect_wait(long long previous, long long next, long long wait, size_t i)
{
    EXPECT_GE(next - previous, wait) << "read " << i;
    const long long due = previous + wait + kReadTimeoutMs;
    EXPECT_LE(next - std::max(due, busy_until(1, next, 17)), upper_bound(0, 17, 5000)) << "read " << i;
}

}  // namespace

TEST(UartError, SilentCardRetriedUntilItAnswers)
{
    HWSRV_REQUIRE_CHASSIS();
    int rc = -1;
    okltest::simctl({"fault", "1", "silence"}, &rc);
    ASSERT_EQ(0, rc);
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    App app;
    ASSERT_TRUE(app.opened());
    ASSERT_TRUE(wait_state(1, 4, 40s)) << "UART error";
    EXPECT_NE("", log.wait_for("INIT over time =", 20s)) << "a card in UART error has finished its start-up";

    const long long powered = power_on_times(17)[1];
    std::vector<Frame> reads = frames_of_order(1, kOrderAttributes);
    // A busy machine may look after the 5 s retries began: the fifth read is checked below
    // for the longer wait, which a fifth read of the first four would not keep.
    ASSERT_GE(reads.size(), 4u) << "four reads before the UART error";
    EXPECT_GE(reads[0].t_ms - powered, 3000);
    for (size_t i = 1; i < 4; ++i)
        expect_wait(reads[i - 1].t_ms, reads[i].t_ms, 3000, i);
    EXPECT_TRUE(app.wait_event(0x80, 1, 5s));
    EXPECT_EQ(-1, card_column(1, "type"));

    // Asked every 5 s.
    ASSERT_TRUE(okltest::eventually([] { return frames_of_order(1, kOrderAttributes).size() >= 6; }, 15s));
    reads = frames_of_order(1, kOrderAttributes);
    for (size_t i = 4; i < 6; ++i)
        expect_wait(reads[i - 1].t_ms, reads[i].t_ms, 5000, i);
    EXPECT_EQ(4, card_state(1));

    app.forget();
    okltest::simctl({"fault", "1", "clear"}, &rc);
    ASSERT_TRUE(wait_state(1, 1, 8s)) << "init after the first answer";
    const long long answered = frames_of_order(1, kOrderAttributes).back().t_ms;
    ASSERT_TRUE(wait_state(1, 2, 8s));
    reads = frames_of_order(1, kOrderAttributes);
    ASSERT_GE(reads.size(), 2u);
    expect_wait(answered, reads.back().t_ms, 3000, 0);
    EXPECT_TRUE(app.wait_event(0x80, 1, 3s));
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
