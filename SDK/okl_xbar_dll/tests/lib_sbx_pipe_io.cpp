// Port directions and lane power on the simulated chassis: what the crosspoint shows, what
// tabpipe stores, the active-direction rule and the direction events the core receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_test_support.h"
#include "xbar_sbx_commands.h"

namespace {

using namespace xbartest;

// Flattens one side of a crosspoint route into comma-separated text. Numeric entries come out in
// decimal, so lanes holding 0x5A read "90,90,90,90"; a side missing from the JSON gives an empty
// string.
std::string lanes(const Json::Value &route, const char *side)
{
    std::string s;
    for (const auto &l : route["power"][side])
        s += (s.empty() ? "" : ",") + (l.isString() ? l.asString() : l.isNull() ? "null" : l.asString());
    return s;
}

class Directions : public ChassisUp {};

TEST_F(Directions, BringUpSetsEveryCardPortsDirections)
{
    // input card, output card, empty slot 4 (port 7), out of range.
    EXPECT_EQ("0/0/0/0 0/0/0/0 1/1/1/1 -1/-1/-1/-1 -1/-1/-2/-1 -1/-1/-2/-1", app_->ask("dirs 1 2 17 7 0 35"));
    // An output port has its output lanes on and its input lanes off, so both sides of 17 are
    // checked.
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(17), "output"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(17), "input"));
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(1), "input"));
}

// The vio arguments are port, direction (0 input, 1 output) and power; pipedb answers with the
// stored direction, then the stored power. Each accepted call's event is read before the next
// call, so the final "none" can only concern the refused ones.
TEST_F(Directions, SetVideoDirectionPowersTheLanesAndAnnouncesIt)
{
    EXPECT_EQ("0", app_->ask("vio 17 1 0"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(17), "output"));
    EXPECT_EQ("1 0", app_->ask("pipedb 17 0"));
    EXPECT_EQ(app_pid_ + " 200", app_event());

    EXPECT_EQ("0", app_->ask("vio 17 1 1"));
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(17), "output"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(17), "input"));
    EXPECT_EQ("1 1", app_->ask("pipedb 17 0"));
    EXPECT_EQ(app_pid_ + " 200", app_event());

    // No change of power keeps the stored power.
    EXPECT_EQ("0", app_->ask("vio 17 1 2"));
    EXPECT_EQ("1 1", app_->ask("pipedb 17 0"));
    EXPECT_EQ(app_pid_ + " 200", app_event());

    // Refused: nothing touched, nothing stored, no event.
    clear_writes();
    EXPECT_EQ("-2", app_->ask("vio 0 1 1"));
    EXPECT_EQ("-2", app_->ask("vio 35 1 1"));
    // A bad port gives -2, while a bad power or direction on a valid port gives -1.
    EXPECT_EQ("-1", app_->ask("vio 17 1 7")) << "the crosspoint refuses the power state";
    EXPECT_EQ("-1", app_->ask("vio 17 -1 1"));
    EXPECT_EQ(0u, write_count());
    EXPECT_EQ("1 1", app_->ask("pipedb 17 0"));
    EXPECT_EQ("none", app_event(300));
}

TEST_F(Directions, ListFormSetsValidEntriesAndAnnouncesOnce)
{
    // Entries are port:direction:power. Ports 0 and 99 are skipped without failing the call or
    // stopping 18, which comes after them.
    EXPECT_EQ("0", app_->ask("vlist 17:1:0 0:1:1 99:1:1 18:1:1"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(17), "output"));
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(18), "output"));
    EXPECT_EQ("1 0", app_->ask("pipedb 17 0"));
    EXPECT_EQ(app_pid_ + " 200", app_event());
    EXPECT_EQ("none", app_event(300)) << "one event for the list";
    // Nothing valid: no event.
    EXPECT_EQ("0", app_->ask("vlist 0:1:1 40:0:1"));
    EXPECT_EQ("none", app_event(300));
    // An empty or null list is an error, unlike a list whose entries are all invalid, which
    // returns 0.
    EXPECT_EQ("-2", app_->ask("vlist"));
    EXPECT_EQ("-2", app_->ask("vlist null"));
    EXPECT_EQ("0", app_->ask("vlist 17:1:1"));
    EXPECT_EQ(app_pid_ + " 200", app_event());
}

// The vpower arguments are port, side and power, with an optional forced lane value. The side must
// equal the port's stored direction.
TEST_F(Directions, LanePowerActsOnTheStoredSideOnly)
{
    clear_writes();
    EXPECT_EQ("-2", app_->ask("vpower 17 0 1")) << "17 is stored as an output";
    EXPECT_EQ("-2", app_->ask("vpower 17 2 1"));
    EXPECT_EQ("-2", app_->ask("vpower 17 1 3"));
    EXPECT_EQ("-2", app_->ask("vpower 17 1 -1"));
    EXPECT_EQ("-2", app_->ask("vpower 7 1 1")) << "no stored direction";
    EXPECT_EQ("0", app_->ask("vpower 17 1 2")) << "no change touches nothing";
    // Covers all six calls since clear_writes, including the accepted "no change" one.
    EXPECT_EQ(0u, write_count());

    EXPECT_EQ("0", app_->ask("vpower 17 1 0"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(17), "output"));
    EXPECT_EQ("0", app_->ask("getvpower 17 1"));
    EXPECT_EQ("0", app_->ask("vpower 1 0 0"));
    EXPECT_EQ("off,off,off,off", lanes(xpt_route(1), "input"));
    EXPECT_EQ("0", app_->ask("vpower 1 0 1"));
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(1), "input"));
    EXPECT_EQ("1", app_->ask("getvpower 1 0"));
    EXPECT_EQ("none", app_event(300)) << "lane power is not announced";

    // The forced-value lane operations write the caller's value.
    EXPECT_EQ("0", app_->ask("vpower 17 1 1 0x5A"));
    EXPECT_EQ("90,90,90,90", lanes(xpt_route(17), "output"));
    // Lanes holding the forced 90 still count as powered, and the plain form below puts "on" back.
    EXPECT_EQ("1", app_->ask("getvpower 17 1"));
    EXPECT_EQ("0", app_->ask("vpower 17 1 1"));
    EXPECT_EQ("on,on,on,on", lanes(xpt_route(17), "output"));

    EXPECT_EQ("-2", app_->ask("getvpower 17 0"));
    EXPECT_EQ("-2", app_->ask("getvpower 0 1"));
}

TEST_F(Directions, ActiveDirectionFollowsTheCard)
{
    struct Case {
        const char *what;
        int port;
        const char *expect;  // video/active/audio/active
    };
    // Two ports share a slot: 13 and 14 are slot 7, 19 and 20 slot 10. On dual-link and seamless
    // cards the even port keeps its stored direction, but its active one is -1.
    const std::vector<Case> cases = {
        {"odd port of a dual-link card", 13, "0/0/0/0"},
        {"even port of a dual-link card", 14, "0/-1/0/-1"},
        {"seamless output", 19, "1/1/1/1"},
        {"hidden port of a seamless card", 20, "1/-1/1/-1"},
        {"normal output", 23, "1/1/1/1"},
        {"second-generation output", 22, "1/1/1/1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expect, app_->ask("dirs " + std::to_string(c.port))) << c.what;

    // A card that is initialising has no active ports.
    EXPECT_EQ("0", app_->ask("cardstatus 12 1"));
    // Port 23 is on slot 12. Status 1 hides only the active values; the stored direction stays 1,
    // so status 2 brings them back.
    EXPECT_EQ("1/-1/1/-1", app_->ask("dirs 23"));
    EXPECT_EQ("0", app_->ask("cardstatus 12 2"));
    EXPECT_EQ("1/1/1/1", app_->ask("dirs 23"));
    // A port whose stored direction is not the card's.
    EXPECT_EQ("0", app_->ask("vio 23 0 1"));
    // vio changes video alone: stored 0 against an output card makes active video -1, while audio
    // stays 1/1.
    EXPECT_EQ("0/-1/1/1", app_->ask("dirs 23"));
    EXPECT_EQ("0", app_->ask("vio 23 1 1"));
    EXPECT_EQ("1/1/1/1", app_->ask("dirs 23"));
}

TEST_F(Directions, NullHandle)
{
    // Twelve results are compared as one string, so their order matters as well as their codes.
    EXPECT_EQ("-1 -1 -2 -2 -2 -2 -2 -2 -1 -2 -2 -2", app_->ask("vnulls"));
}

}  // namespace
