// Lane routes, lane power and port pairing, read back as chip register writes.
#include <functional>

#include "xpt_fixture.h"

using namespace xpttest;

namespace {

using Steps = std::vector<std::string>;
using Op = std::function<int(const okl_xpt_api_t &, int fd)>;

// Wherever a test needs a map it calls init with 0 as the last argument, so the trace holds just
// the writes of the call under test and no reset sequence in front of them.
class XptRoutes : public EpldTest {};

TEST_F(XptRoutes, Input1Lane0ToOutput2Lane0)
{
    XPT_LOAD(p, 34);
    ASSERT_EQ(p->init(fd_, 12, 0), 0);
    EXPECT_EQ(p->tmds_channel_switch(fd_, 1, 0, 2, 0), 0);
    // Read this as chip 0, page 03, register 8A, value 1E. The same route at 6G goes to page 01,
    // register 89 with value 37, so the step also proves which speed map was used.
    EXPECT_EQ(steps(epld_.trace()), Steps{"P0 03:8A=1E"});
}

// Each row gets its own plug-in load and init, so rows can mix port counts and speeds and do not
// depend on their order.
struct RouteCase {
    const char *what;
    int ports;
    int ver;
    Op op;
    int result;
    // The whole list is compared in order: an extra, missing or swapped write fails the row.
    Steps expected;
};

// For the pairing operations the order of the writes matters as much as their values. In idos from
// input 1 to output 3, register 03:6A gets 1C, then 9B, then 74, and the last write decides what
// stays there. idod ends with the same 74, but in 03:81, which belongs to the second output.
TEST_F(XptRoutes, ChipWritesOfEachOperation)
{
    // Off and on rows for one lane share a register and differ in one bit: output 2 lane 0 takes
    // 89 for off and 09 for on, input 2 lane 0 takes 14 and 04. In the 16-port rows lanes 0 and 1
    // land on chip 0 and lanes 2 and 3 on chip 1 at the same registers, so isos from 1 to 2 writes
    // 01:10 and 01:13 once on each chip.
    const RouteCase cases[] = {
        {"6G lane route", 34, 6, [](auto &a, int fd) { return a.tmds_channel_switch(fd, 1, 0, 2, 0); }, 0,
         {"P0 01:89=37"}},
        {"input 0 parks an output lane", 34, 12,
         [](auto &a, int fd) { return a.tmds_channel_switch(fd, 0, 2, 34, 1); }, 0, {"P0 03:97=9B"}},
        {"output lane off", 34, 12, [](auto &a, int fd) { return a.channel_poweroff(fd, 1, 2, 0); }, 0,
         {"P0 0C:8A=89"}},
        {"input lane off", 34, 12, [](auto &a, int fd) { return a.channel_poweroff(fd, 0, 2, 0); }, 0,
         {"P0 07:1F=14"}},
        {"output lane on", 34, 12, [](auto &a, int fd) { return a.channel_poweron(fd, 1, 2, 0); }, 0,
         {"P0 0C:8A=09"}},
        {"input lane on", 34, 12, [](auto &a, int fd) { return a.channel_poweron(fd, 0, 2, 0); }, 0,
         {"P0 07:1F=04"}},
        {"6G input lane on", 34, 6, [](auto &a, int fd) { return a.channel_poweron(fd, 0, 34, 3); }, 0,
         {"P0 08:57=EB"}},
        {"forced value, off", 34, 12,
         [](auto &a, int fd) { return a.channel_poweroff_forceval(fd, 1, 2, 0, 0x55); }, 0, {"P0 0C:8A=55"}},
        {"forced value, on", 34, 12,
         [](auto &a, int fd) { return a.channel_poweron_forceval(fd, 0, 2, 0, 0x66); }, 0, {"P0 07:1F=66"}},
        {"isos from input 0 parks output 5", 34, 12, [](auto &a, int fd) { return a.video_port_isos(fd, 0, 5); },
         0, {"P0 03:60=9B", "P0 03:63=9B", "P0 03:68=9B", "P0 03:59=9B"}},
        {"isod", 34, 12, [](auto &a, int fd) { return a.video_port_isod(fd, 1, 3); }, 0,
         {"P0 03:70=1E", "P0 03:72=25", "P0 03:78=24", "P0 03:6A=1C",  //
          "P0 03:83=9B", "P0 03:8B=9B", "P0 03:91=9B", "P0 03:81=1C"}},
        {"isod from input 0 parks only the first port", 34, 12,
         [](auto &a, int fd) { return a.video_port_isod(fd, 0, 3); }, 0,
         {"P0 03:70=9B", "P0 03:72=9B", "P0 03:78=9B", "P0 03:6A=9B"}},
        {"idod", 34, 12, [](auto &a, int fd) { return a.video_port_idod(fd, 1, 3); }, 0,
         {"P0 03:70=1E", "P0 03:72=25", "P0 03:78=24", "P0 03:6A=1C", "P0 03:6A=9B",  //
          "P0 03:83=9B", "P0 03:8B=9B", "P0 03:91=9B", "P0 03:81=9B", "P0 03:81=74"}},
        {"idos", 34, 12, [](auto &a, int fd) { return a.video_port_idos(fd, 1, 3); }, 0,
         {"P0 03:70=1E", "P0 03:72=25", "P0 03:78=24", "P0 03:6A=1C", "P0 03:6A=9B",  //
          "P0 03:49=1F", "P0 03:49=27", "P0 03:49=26", "P0 03:6A=74"}},
        {"16qz lane 2 is on chip 1", 16, 12, [](auto &a, int fd) { return a.tmds_channel_switch(fd, 1, 2, 2, 2); },
         0, {"P1 01:10=14"}},
        {"16qz input above 16 parks", 16, 12,
         [](auto &a, int fd) { return a.tmds_channel_switch(fd, 20, 0, 3, 0); }, 0, {"P0 01:23=1B"}},
        {"16qz input 0 parks", 16, 12, [](auto &a, int fd) { return a.tmds_channel_switch(fd, 0, 0, 3, 0); }, 0,
         {"P0 01:23=1B"}},
        {"16qz output lane 3 off", 16, 12, [](auto &a, int fd) { return a.channel_poweroff(fd, 1, 3, 3); }, 0,
         {"P1 0E:0B=00"}},
        {"16qz 6G output lane on", 16, 6, [](auto &a, int fd) { return a.channel_poweron(fd, 1, 3, 0); }, 0,
         {"P0 0E:12=30"}},
        {"16qz input lane 1 on", 16, 6, [](auto &a, int fd) { return a.channel_poweron(fd, 0, 16, 1); }, 0,
         {"P0 08:1B=EB"}},
        {"16qz isos spans both chips", 16, 12, [](auto &a, int fd) { return a.video_port_isos(fd, 1, 2); }, 0,
         {"P0 01:10=14", "P0 01:13=27", "P1 01:10=14", "P1 01:13=27"}},
        {"16qz 6G idos", 16, 6, [](auto &a, int fd) { return a.video_port_idos(fd, 15, 1); }, 0,
         {"P0 01:2B=10", "P0 01:2A=18", "P1 01:2B=10", "P1 01:2A=18", "P1 01:2A=02",  //
          "P0 01:23=19", "P0 01:23=1B", "P1 01:23=19", "P1 01:2A=1B"}},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh load has no map selected, so a map left over from the previous row cannot hide
        // an init that failed to choose one.
        XPT_LOAD(p, c.ports);
        ASSERT_EQ(p->init(fd_, c.ver, 0), 0);
        EXPECT_EQ(c.op(*p.api(), fd_), c.result);
        // The trace has to be emptied here, or the next row would be compared against this row's
        // writes as well.
        EXPECT_EQ(steps_and_clear(), c.expected);
    }
}

// A refusal has to come before the first bus access. Checking arguments halfway through a pairing
// would leave some lanes switched and others not.
TEST_F(XptRoutes, RefusedArgumentsTouchNothing)
{
    struct Case {
        const char *what;
        Op op;
        int result;
    };
    // The table runs against both plug-ins, so it holds just the values that both refuse. Input 20
    // is not among them, because the 16-port plug-in accepts it and parks the lane. Cut to 8 bits,
    // 258 would become 2, a valid output, which is why the check must see the full int.
    const Case cases[] = {
        {"input 35", [](auto &a, int fd) { return a.tmds_channel_switch(fd, 35, 0, 2, 0); }, em_err_inparam},
        {"output 35", [](auto &a, int fd) { return a.tmds_channel_switch(fd, 1, 0, 35, 0); }, em_err_inparam},
        {"input lane 4", [](auto &a, int fd) { return a.tmds_channel_switch(fd, 1, 4, 2, 0); }, em_err_inparam},
        {"output lane 4", [](auto &a, int fd) { return a.tmds_channel_switch(fd, 1, 0, 2, 4); }, em_err_inparam},
        {"route, bad descriptor", [](auto &a, int) { return a.tmds_channel_switch(-1, 1, 0, 2, 0); },
         em_err_inparam},
        {"power io 2", [](auto &a, int fd) { return a.channel_poweron(fd, 2, 1, 0); }, em_err_inparam},
        {"power port 35", [](auto &a, int fd) { return a.channel_poweroff(fd, 1, 35, 0); }, em_err_inparam},
        {"power lane 4", [](auto &a, int fd) { return a.channel_poweroff(fd, 0, 1, 4); }, em_err_inparam},
        {"power, bad descriptor", [](auto &a, int) { return a.channel_poweron(-1, 0, 1, 0); }, em_err_inparam},
        {"isos to output 0", [](auto &a, int fd) { return a.video_port_isos(fd, 1, 0); }, em_err_inparam},
        {"isod to an even output", [](auto &a, int fd) { return a.video_port_isod(fd, 3, 4); }, em_err_inparam},
        {"idod from an even input", [](auto &a, int fd) { return a.video_port_idod(fd, 2, 5); }, em_err_inparam},
        {"idod to an even output", [](auto &a, int fd) { return a.video_port_idod(fd, 1, 4); }, em_err_inparam},
        {"idos from an even input", [](auto &a, int fd) { return a.video_port_idos(fd, 2, 5); }, em_err_inparam},
        // 257 must not be taken for port 1 on its way to the 8-bit lane route.
        {"isos from a port beyond 8 bits", [](auto &a, int fd) { return a.video_port_isos(fd, 257, 5); },
         em_err_inparam},
        {"isos to a port beyond 8 bits", [](auto &a, int fd) { return a.video_port_isos(fd, 1, 258); },
         em_err_inparam},
    };
    for (int ports : {34, 16}) {
        XPT_LOAD(p, ports);
        // The map is selected first, so that em_err_inparam is earned by the argument and not
        // mixed up with the error for a missing init.
        ASSERT_EQ(p->init(fd_, 12, 0), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << ports << "qz: " << c.what);
            EXPECT_EQ(c.op(*p.api(), fd_), c.result);
            // An empty list proves that there was no access at all: even a lone page select or a
            // broken cycle would show up as a W or E step.
            EXPECT_EQ(steps_and_clear(), Steps{});
        }
    }
}

// The arguments are valid on both plug-ins, so the missing map is the one reason left for
// refusing. The load must be fresh for each port count, because an earlier init in the same load
// would have selected a map.
TEST_F(XptRoutes, NothingIsRoutedBeforeInit)
{
    for (int ports : {34, 16}) {
        SCOPED_TRACE(testing::Message() << ports << "qz");
        XPT_LOAD(p, ports);
        EXPECT_EQ(p->tmds_channel_switch(fd_, 1, 0, 2, 0), em_err_obj_invalid);
        EXPECT_EQ(p->channel_poweron(fd_, 1, 2, 0), em_err_obj_invalid);
        EXPECT_EQ(p->video_port_isos(fd_, 1, 2), em_err_obj_invalid);
        EXPECT_EQ(steps_and_clear(), Steps{});
    }
}

// Both plug-ins are open at the same time here. They export their table under the same symbol
// name, and this works because each is looked up through its own handle.
TEST_F(XptRoutes, TablesOfThePlugins)
{
    XPT_LOAD(p34, 34);
    XPT_LOAD(p16, 16);
    EXPECT_NE(p34->channel_poweroff_forceval, nullptr);
    EXPECT_NE(p34->channel_poweron_forceval, nullptr);
    // The 16-port plug-in has no forced-value lane power; every other slot is filled.
    EXPECT_EQ(p16->channel_poweroff_forceval, nullptr);
    // Callers have to test the two forced-value slots for null before calling them; a call through
    // the empty slot would crash.
    EXPECT_EQ(p16->channel_poweron_forceval, nullptr);
    for (const okl_xpt_api_t *a : {p34.api(), p16.api()}) {
        EXPECT_NE(a->init, nullptr);
        EXPECT_NE(a->destroy, nullptr);
        EXPECT_NE(a->chip_reset, nullptr);
        EXPECT_NE(a->chip_write, nullptr);
        EXPECT_NE(a->chip_read, nullptr);
        EXPECT_NE(a->tmds_channel_switch, nullptr);
        EXPECT_NE(a->channel_poweroff, nullptr);
        EXPECT_NE(a->channel_poweron, nullptr);
        EXPECT_NE(a->video_port_isos, nullptr);
        EXPECT_NE(a->video_port_isod, nullptr);
        EXPECT_NE(a->video_port_idod, nullptr);
        EXPECT_NE(a->video_port_idos, nullptr);
    }
}

// Selecting a map and resetting the chips are separate steps: with 0 as the last argument, init
// and destroy produce no EPLD access.
TEST_F(XptRoutes, InitWithoutResetLeavesTheHardwareAlone)
{
    for (int ports : {34, 16}) {
        XPT_LOAD(p, ports);
        // The same load goes through init and destroy three times, so destroy must leave the
        // plug-in ready for another init. Speed 0 is accepted like the others.
        for (int ver : {6, 12, 0}) {
            EXPECT_EQ(p->init(fd_, ver, 0), 0);
            p->destroy(fd_);
        }
    }
    // One check at the end is enough, since nothing clears the trace in between and a single stray
    // access from either plug-in would remain in it.
    EXPECT_TRUE(epld_.trace().empty());
}

// Speed 7 must give the 6G write 01:89=37 and not the 12G write 03:8A=1E for the same route. An
// unknown speed is therefore no error.
TEST_F(XptRoutes, AnySpeedOtherThan12SelectsThe6GMap)
{
    XPT_LOAD(p, 34);
    ASSERT_EQ(p->init(fd_, 7, 0), 0);
    EXPECT_EQ(p->tmds_channel_switch(fd_, 1, 0, 2, 0), 0);
    EXPECT_EQ(steps(epld_.trace()), Steps{"P0 01:89=37"});
}

// Where a failing EPLD write stops a pairing operation, and what it reports.
TEST_F(XptRoutes, PairingFailures)
{
    // A route is one paged write, made of two bus cycles of 11 accesses each: the page select and
    // the register itself.
    constexpr std::size_t kRoute = 22;  // EPLD writes of one lane route
    struct Case {
        const char *what;
        Op op;
        // Counted from 0, so 5 means the second route of the second port when each port takes
        // four.
        std::size_t fail_route;  // lane route whose first access fails
        // Includes the failing route, and any that are still tried after it.
        std::size_t routes_run;  // lane routes attempted
    };
    // The gap between the two numbers shows whether the operation stops. With 1 and 2, nothing
    // follows the failing route; with 5 and 8, routes 6 and 7 still run; in the last row the final
    // route is written although the one before it failed.
    const Case cases[] = {
        {"isos stops at the failing lane", [](auto &a, int fd) { return a.video_port_isos(fd, 1, 3); }, 1, 2},
        {"isod stops in the first port", [](auto &a, int fd) { return a.video_port_isod(fd, 1, 3); }, 2, 3},
        // The four routes of the second port are all tried; their sum reports the failure.
        {"isod second port", [](auto &a, int fd) { return a.video_port_isod(fd, 1, 3); }, 5, 8},
        {"idod stops in the first port", [](auto &a, int fd) { return a.video_port_idod(fd, 1, 3); }, 0, 1},
        // Parking the second output failed: reported, not taken for success.
        {"idod parking the second port", [](auto &a, int fd) { return a.video_port_idod(fd, 1, 3); }, 6, 7},
        {"idos stops in the first port", [](auto &a, int fd) { return a.video_port_idos(fd, 1, 3); }, 3, 4},
        {"idos second input", [](auto &a, int fd) { return a.video_port_idos(fd, 1, 3); }, 7, 9},
    };
    // One load serves all rows, so a failed operation must also leave the selected map usable for
    // the next.
    XPT_LOAD(p, 34);
    ASSERT_EQ(p->init(fd_, 12, 0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        epld_.fail_access(c.fail_route * kRoute);
        // Only the sign is checked, because some paths return the sum of several route results and
        // not one particular error code.
        EXPECT_LT(c.op(*p.api(), fd_), 0);
        const std::size_t n = epld_.trace().size();
        // Rounds up, so that a route cut short counts as a whole one. For the isod row with 5 and
        // 8, five full routes, one access and two more full routes make 155 accesses, and (155 +
        // 21) / 22 is 8.
        EXPECT_EQ((n + kRoute - 1) / kRoute, c.routes_run) << n << " accesses";
        epld_.clear();
    }
}

}  // namespace
