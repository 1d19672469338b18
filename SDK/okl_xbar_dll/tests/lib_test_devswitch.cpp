// Lane helpers and port directions over a recording operations table, and a chassis
// without a plug-in.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "okl_devswitch.h"

namespace {

// One logged operation. The equality operator is what lets whole sequences be compared, order
// included.
struct Call {
    std::string op;
    int io, port, lane;
    bool operator==(const Call &o) const
    {
        return std::tie(op, io, port, lane) == std::tie(o.op, o.io, o.port, o.lane);
    }
};
// The log is global because the operations table holds plain function pointers, which can't carry
// a pointer to the fixture.
std::vector<Call> g_calls;
int g_fail_at = -1;  // index of the call that fails

// Logs the call before deciding whether it fails, so the failing call itself appears in g_calls.
// The -5 only has to come back unchanged.
int record(const char *op, u8 io, u8 port, u8 ch)
{
    const int idx = static_cast<int>(g_calls.size());
    g_calls.push_back({op, io, port, ch});
    return idx == g_fail_at ? -5 : 0;
}
int on(int, u8 io, u8 port, u8 ch) { return record("on", io, port, ch); }
int off(int, u8 io, u8 port, u8 ch) { return record("off", io, port, ch); }

// Points the global operations table at a member, so TearDown must clear the pointer before the
// fixture is destroyed. Operations not assigned in SetUp stay null.
class LaneHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_fail_at = -1;
        table_ = okl_xpt_api_t{};
        table_.channel_poweron = on;
        table_.channel_poweroff = off;
        g_p_okl_xpt_api = &table_;
    }
    void TearDown() override { g_p_okl_xpt_api = nullptr; }
    okl_xpt_api_t table_{};
};

// Expected log of one helper run: lanes 0 to 3 in ascending order.
std::vector<Call> lanes(const char *op, int io, int port)
{
    std::vector<Call> v;
    for (int lane = 0; lane < 4; ++lane)
        v.push_back({op, io, port, lane});
    return v;
}

std::vector<Call> cat(std::vector<Call> a, const std::vector<Call> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DirCase {
    EM_MATRIX_IO_TYPE io;
    EM_MATRIX_POWER_STATE power;
    int result;
    std::vector<Call> calls;
};

// The requested side, 1 for out and 0 for in, is switched first, then the opposite side goes off.
// With no power change only the opposite side is switched. Unknown power or direction gives -2,
// while mixed and undefined directions succeed without a call.
TEST_F(LaneHelpers, PortDirectionTable)
{
    const DirCase cases[] = {
        {em_matrix_out, em_matrix_poweroff, 0, cat(lanes("off", 1, 5), lanes("off", 0, 5))},
        {em_matrix_out, em_matrix_poweron, 0, cat(lanes("on", 1, 5), lanes("off", 0, 5))},
        {em_matrix_out, em_matrix_powernochange, 0, lanes("off", 0, 5)},
        {em_matrix_in, em_matrix_poweroff, 0, cat(lanes("off", 0, 5), lanes("off", 1, 5))},
        {em_matrix_in, em_matrix_poweron, 0, cat(lanes("on", 0, 5), lanes("off", 1, 5))},
        {em_matrix_in, em_matrix_powernochange, 0, lanes("off", 1, 5)},
        {em_matrix_in, em_matrix_powerunknow, -2, {}},
        {em_matrix_mix, em_matrix_poweron, 0, {}},
        {em_matrix_ioundefine, em_matrix_poweroff, 0, {}},
        {em_matrix_unknown, em_matrix_poweron, -2, {}},
    };
    for (const auto &c : cases) {
        g_calls.clear();
        EXPECT_EQ(c.result, okl_dsw_set_port_io(3, 5, c.io, c.power)) << c.io << "/" << c.power;
        EXPECT_EQ(c.calls, g_calls) << c.io << "/" << c.power;
    }
}

TEST_F(LaneHelpers, FailingLaneStopsTheRest)
{
    // Index 1 is the second lane being powered on. Lanes 2 and 3 and the whole power-off of the
    // input side must not follow.
    g_fail_at = 1;
    EXPECT_EQ(-5, okl_dsw_set_port_io(3, 5, em_matrix_out, em_matrix_poweron));
    EXPECT_EQ((std::vector<Call>{{"on", 1, 5, 0}, {"on", 1, 5, 1}}), g_calls);
}

// A missing operation is reported as -10 and not called through its null pointer; a missing table
// gives a negative result as well.
TEST_F(LaneHelpers, ForcedValuesNeedTheOperation)
{
    // The 16-port plug-in has no forced-value operations.
    EXPECT_EQ(-10, okl_dsw_powerup_in_forceval(3, 5, 1));
    EXPECT_TRUE(g_calls.empty());
    g_p_okl_xpt_api = nullptr;
    EXPECT_LT(okl_dsw_powerup_in(3, 5), 0);
}

// The failed init returns -4 and leaves no table behind, and destroying after it must still work.
TEST(PluginLoader, ChassisWithoutPluginIsRefusedNotEnded)
{
    EXPECT_EQ(-4, okl_dsw_class_init(-1, 68, 12, 0));
    EXPECT_EQ(nullptr, g_p_okl_xpt_api);
    okl_dsw_class_destroy();
}

}  // namespace
