// The core's re-send of switch-ready commands on the simulated chassis: what the output
// cards heard and in which order, the re-send counts in tabcmd, seamless buffers, the SYNC
// freeze of type-0x3A cards, and no card-UART route left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_exfunction.h"
#include "okl_test_support.h"
#include "xbar_sbx_commands.h"

namespace {

using namespace xbartest;

// The switch-ready frames a slot heard since index from, with their times.
struct Heard {
    std::string hex;
    long t_ms;
};
std::vector<Heard> swready_since(int slot, size_t from)
{
    std::vector<Heard> out;
    const Json::Value f = heard_full(slot);
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(from); i < f.size(); ++i)
        if (f[i]["hex"].asString().compare(0, 8, "EB 5F 0D") == 0)
            out.push_back({f[i]["hex"].asString(), f[i]["t_ms"].asInt64()});
    return out;
}

class Resend : public ChassisUp {
protected:
    // Routes input to each output (in this order) and clears the outputs' counts.
    void route(int input, const std::vector<int> &outputs)
    {
        for (int o : outputs) {
            ASSERT_EQ("0", core_->ask("route " + std::to_string(input) + " " + std::to_string(o)));
            ASSERT_EQ("0", core_->ask("setcount " + std::to_string(o) + " 0"));
        }
    }
};

TEST_F(Resend, InputChangeTellsEveryOtherOutputFirst)
{
    route(1, {17, 18, 23});
    ASSERT_EQ("17 18 23", core_->ask("outputs 1")) << "table order";
    const size_t f9 = heard(9).size(), f12 = heard(12).size();
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    const auto s9 = swready_since(9, f9);
    const auto s12 = swready_since(12, f12);
    ASSERT_EQ(2u, s9.size());
    ASSERT_EQ(1u, s12.size());
    // Input 1 carries HDCP 1.4: standard form, mode 1, positions 1 and 2.
    EXPECT_EQ("EB 5F 0D 02 00 01 A5", s9[0].hex);
    EXPECT_EQ("EB 5F 0D 02 01 01 A5", s9[1].hex);
    EXPECT_EQ("EB 5F 0D 02 00 01 A5", s12[0].hex);
    EXPECT_LE(s9[0].t_ms, s12[0].t_ms) << "17 before 23";
    EXPECT_LE(s12[0].t_ms, s9[1].t_ms) << "23 before 18";
    for (int o : {17, 18, 23})
        EXPECT_EQ("0", core_->ask("rcount " + std::to_string(o))) << o;
    EXPECT_EQ("", routed());
}

TEST_F(Resend, ExtendedCommandCarriesTheInputsHdcpAndScdc)
{
    // Input 3: a second-generation input with HDCP 2.x; output 21 on a second-generation card.
    route(3, {21});
    size_t from = heard(11).size();
    EXPECT_EQ("ok", core_->ask("bcast 3"));
    auto s = swready_since(11, from);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("EB 5F 0D 06 00 11 02 22 20 00 A5", s[0].hex);
    // A new SCDC value once the poll stored it.
    simctl_ok({"signal", "3", "on", "{\"scdc\": 8195}"});
    ASSERT_EQ("0 ", core_->ask("repoll 2").substr(0, 2));
    from = heard(11).size();
    EXPECT_EQ("ok", core_->ask("bcast 3"));
    s = swready_since(11, from);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("EB 5F 0D 06 00 11 02 22 20 03 A5", s[0].hex);
    EXPECT_EQ("0", core_->ask("rcount 21"));
}

TEST_F(Resend, RefusingCardCountsDownAndSuccessClears)
{
    route(1, {17, 23});
    simctl_ok({"fault", "9", "status", "0xF2"});
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    EXPECT_EQ("3", core_->ask("rcount 17"));
    EXPECT_EQ("0", core_->ask("rcount 23"));
    size_t from = heard(9).size();
    EXPECT_EQ("2", core_->ask("retry 17"));
    EXPECT_EQ("1", core_->ask("retry 17"));
    EXPECT_EQ("0", core_->ask("retry 17"));
    EXPECT_EQ("0", core_->ask("retry 17")) << "never below 0";
    EXPECT_EQ(4u, swready_since(9, from).size()) << "each retry is sent";
    EXPECT_EQ("", routed());

    EXPECT_EQ("ok", core_->ask("bcast 1"));
    EXPECT_EQ("3", core_->ask("rcount 17"));
    simctl_ok({"fault", "9", "clear"});
    from = heard(9).size();
    EXPECT_EQ("0", core_->ask("retry 17"));
    ASSERT_EQ(1u, swready_since(9, from).size());
    EXPECT_EQ("EB 5F 0D 02 00 01 A5", swready_since(9, from)[0].hex);
}

TEST_F(Resend, FaultyRepliesToTheRetry)
{
    route(1, {17});
    struct Case {
        std::vector<std::string> fault;
        const char *count;  // after a retry from 3: 0 accepted, 2 failed
    };
    const std::vector<Case> cases = {
        {{"noise", "30"}, "0"},     {{"overlong", "40"}, "0"}, {{"status", "0xF4"}, "2"},
        {{"eb"}, "2"},              {{"short", "5"}, "2"},     {{"silence"}, "2"},
        {{"delay", "1500"}, "2"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"fault", "9"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        simctl_ok(args);
        ASSERT_EQ("0", core_->ask("setcount 17 3"));
        EXPECT_EQ(c.count, core_->ask("retry 17")) << c.fault[0];
        EXPECT_EQ("", routed()) << c.fault[0];
        EXPECT_EQ("0", app_->ask("lock 4")) << c.fault[0];
        EXPECT_EQ("0", app_->ask("unlock"));
        simctl_ok({"fault", "9", "clear"});
    }
}

TEST_F(Resend, SilentCardIsAFailure)
{
    route(1, {23});
    simctl_ok({"fault", "12", "silence"});
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    EXPECT_EQ("3", core_->ask("rcount 23"));
    EXPECT_EQ("2", core_->ask("retry 23"));
    EXPECT_EQ("", routed());
    simctl_ok({"fault", "12", "clear"});
    EXPECT_EQ("0", core_->ask("retry 23"));
}

TEST_F(Resend, NothingToSendClearsTheCount)
{
    // Disconnected output.
    route(0, {24});
    ASSERT_EQ("0", core_->ask("setcount 24 3"));
    size_t from = heard(12).size();
    EXPECT_EQ("0", core_->ask("retry 24"));
    EXPECT_EQ(0u, swready_since(12, from).size());
    // An output whose card is not there.
    route(1, {8});
    ASSERT_EQ("0", core_->ask("setcount 8 3"));
    EXPECT_EQ("0", core_->ask("retry 8"));
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    EXPECT_EQ("0", core_->ask("rcount 8"));
    EXPECT_EQ("", routed());
}

TEST_F(Resend, SeamlessRetryAddressesTheShownBuffer)
{
    // Slot 10: seamless output on board port 0 (port 19); buffer 19 fed by input 5, 20 by 3.
    ASSERT_EQ("0", core_->ask("sml 10 0 1 5 3"));
    ASSERT_EQ("0", core_->ask("setcount 19 3"));
    size_t from = heard(10).size();
    // Free buffer 20: the card shows 19, from input 5 (no HDCP).
    EXPECT_EQ("0", core_->ask("retry 19"));
    auto s = swready_since(10, from);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("EB 5F 0D 02 00 00 A5", s[0].hex);
    // Free buffer 19: the card shows 20, from input 3 (HDCP 2.x).
    ASSERT_EQ("0", core_->ask("sml 10 0 0 5 3"));
    from = heard(10).size();
    EXPECT_EQ("0", core_->ask("retry 19"));
    s = swready_since(10, from);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("EB 5F 0D 02 01 01 A5", s[0].hex);
    // The card's other port is not shown: nothing sent, count cleared.
    ASSERT_EQ("0", core_->ask("setcount 20 3"));
    from = heard(10).size();
    EXPECT_EQ("0", core_->ask("retry 20"));
    EXPECT_EQ(0u, swready_since(10, from).size());
    // The one-route command addresses the same buffer and says so.
    EXPECT_EQ("0 20", core_->ask("swcmd 1 19"));
    EXPECT_EQ("0 20", core_->ask("swcmd 1 20")) << "hidden port: nothing sent";
    // A buffer without an input: nothing to show.
    ASSERT_EQ("0", core_->ask("sml 10 0 1 0 3"));
    ASSERT_EQ("0", core_->ask("setcount 19 3"));
    from = heard(10).size();
    EXPECT_EQ("0", core_->ask("retry 19"));
    EXPECT_EQ(0u, swready_since(10, from).size());
    EXPECT_EQ("", routed());
}

TEST_F(Resend, SyncCardRetryFreezesAndReleases)
{
    route(1, {29});
    ASSERT_EQ("0", core_->ask("setcount 29 3"));
    const size_t from = heard(15).size();
    clear_writes();
    EXPECT_EQ("0", core_->ask("retry 29"));
    EXPECT_EQ(1u, swready_since(15, from).size());
    std::string sync;
    const Json::Value writes = okltest::simctl({"writes"})["writes"];
    for (const auto &w : writes) {
        const std::string a = w["addr"].asString();
        if (a == "0x0B00" || a == "0x0B10")
            sync += (sync.empty() ? "" : " ") + a.substr(3) + "=" + std::to_string(w["value"].asInt());
    }
    // Port 29 frozen (bit 34 of the shift register), then every port released.
    EXPECT_EQ("B10=0 B00=4 B00=0 B00=0 B00=0 B00=0 B10=1 B10=0 B00=0 B00=0 B00=0 B00=0 B00=0 B10=1", sync);
    EXPECT_EQ(0u, okltest::simctl({"status"})["sync_frozen"].size());
    EXPECT_EQ("", routed());
}

TEST_F(Resend, OneCommandUnderTheCallersLock)
{
    route(1, {17});
    EXPECT_EQ("0 17", core_->ask("swcmd 1 17"));
    EXPECT_EQ("0 17", core_->ask("swcmd 0 17")) << "input 0: nothing to send";
    EXPECT_EQ("-9 8", core_->ask("swcmd 1 8")) << "no card";
    EXPECT_EQ("-9 1", core_->ask("swcmd 3 1")) << "an input card";
    EXPECT_EQ("", routed());
    EXPECT_EQ("-2 -2 -2 -2 -2 0", core_->ask("rnulls"));
}

TEST_F(Resend, LaterGenerationsFailTheBroadcastButPassTheRetry)
{
    // A third-generation output card and a second-generation seamless card, inserted and
    // brought up.
    simctl_ok({"signal", "3", "on", "{\"scdc\": 8195}"});
    simctl_ok({"insert", "16", "{\"kind\": \"output\", \"generation\": 2, \"layout\": \"tlv\"}"});
    simctl_ok({"insert", "13",
               "{\"kind\": \"output\", \"generation\": 1, \"layout\": \"tlv\", \"seamless\": true}"});
    const std::string up = core_->ask("bringup", kBringupWait);
    ASSERT_EQ("ok", up.substr(0, 2)) << up;
    route(1, {31});
    EXPECT_EQ("ok", core_->ask("bcast 1"));
    EXPECT_EQ("3", core_->ask("rcount 31"));
    EXPECT_EQ("0", core_->ask("retry 31"));
    EXPECT_EQ("-3 31", core_->ask("swcmd 1 31"));

    // Seamless output 25 showing buffer 26 (free buffer 25) fed by input 3 with a signal:
    // the extended form carries the seamless item of output 25 with the signal bit.
    ASSERT_EQ("0", core_->ask("sml 13 0 0 1 3"));
    ASSERT_EQ("0", core_->ask("setcount 25 3"));
    const size_t from = heard(13).size();
    EXPECT_EQ("0", core_->ask("retry 25"));
    const auto s = swready_since(13, from);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ("EB 5F 0D 09 01 11 02 22 20 03 32 01 01 A5", s[0].hex);
    EXPECT_EQ("", routed());
    simctl_ok({"remove", "16"});
    simctl_ok({"remove", "13"});
}

}  // namespace
