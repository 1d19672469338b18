// Signal and display polling of normal cards on the default 34-port chassis: the poll
// schedule, the change classes as the applications see them, input lanes, re-sends and
// the output EDIDs.
#include <algorithm>
#include <cctype>

#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

constexpr int kOrderSwitchReady = 0x0D;

// A test application may route video: "switch IN OUT" stashes and commits one route.
xbartest::AgentCommand cmd_switch("switch", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 input = 0, output = 0;
    in >> input >> output;
    // Two separate statements, so that the route is stashed before it is committed. Both results
    // go into the reply, stash first.
    const int a = ex_okl_xbar_stash_video_switch_data(h, input, output);
    const int b = ex_okl_xbar_set_video_switch_done(h);
    return std::to_string(a) + " " + std::to_string(b);
});

std::string upper(std::string s)
{
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A 128-byte EDID with a recognisable product field and a valid checksum.
std::string display_edid_hex()
{
    std::vector<int> b(128, 0);
    const int head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x3B, 0x0C, 0x5A, 0xA5, 0x12, 0x34};
    std::copy(std::begin(head), std::end(head), b.begin());
    b[0x12] = 1;
    b[0x13] = 3;
    int sum = 0;
    // The checksum makes all 128 bytes add up to a multiple of 256. These bytes sum to 1930, 1930
    // % 256 is 138, and the last byte becomes 118, giving 2048. The outer modulo turns 256 into 0
    // when the sum is already a multiple.
    for (int i = 0; i < 127; ++i)
        sum += b[static_cast<size_t>(i)];
    b[127] = (256 - sum % 256) % 256;
    std::string hex;
    char buf[4];
    for (int v : b) {
        std::snprintf(buf, sizeof(buf), "%02X", v);
        hex += buf;
    }
    return hex;
}

// In these tests 2 in this column means a signal is present and 0 means none; has_display below is
// read the same way.
int input_status(int port) { return static_cast<int>(db_int("SELECT has_signal FROM tabinputsignal WHERE phy_index=" + std::to_string(port))); }
int display_status(int port) { return static_cast<int>(db_int("SELECT has_display FROM taboutputdisplay WHERE phy_index=" + std::to_string(port))); }
std::string cached_edid(int port) { return upper(db_text("SELECT edid FROM tabportedid WHERE phy_index=" + std::to_string(port))); }

std::string input_lanes(int port)
{
    // Ports count from 1, the routes array from 0. Each lane adds its word and a space, so
    // expected texts end in a space, and a lane that is not a string shows as a question mark.
    const Json::Value lanes = okltest::simctl({"xpt"})["routes"][port - 1]["power"]["input"];
    std::string out;
    for (const Json::Value &l : lanes)
        out += l.isString() ? l.asString() + " " : "? ";
    return out;
}

bool lanes_become(int port, const std::string &want)
{
    return okltest::eventually([&] { return input_lanes(port) == want; }, 5s);
}

// A failure ends only this helper, not the calling test. The first argument names the failed
// command, so args must not be empty.
void sim(const std::vector<std::string> &args)
{
    int rc = -1;
    okltest::simctl(args, &rc);
    ASSERT_EQ(0, rc) << args[0];
}

class Polling : public SharedServerTest<Polling> {
protected:
    static void SetUpTestSuite()
    {
        // Opened before the server starts, so that no start-up line is missed. Each early return
        // leaves ready_ unset.
        Log log;
        if (!start_shared())
            return;
        if (log.wait_for("INIT over time =", 40s).empty())
            return;
        app_ = new App();
        // The main application's restore: ports get their cards' directions.
        app_->ask("setdirs");
        // Every input and output has been polled once since.
        okltest::eventually([] { return input_status(1) == 2 && display_status(17) == 2; }, 15s);
        ready_ = true;
    }
};

TEST_F(Polling, FirstPollSixSecondsAfterNormalThenEveryTwo)
{
    // Slot 3 (TLV input): its initialisation asks no signal; every signal request is a poll.
    const std::vector<Frame> attr = frames_of_order(3, kOrderAttributes);
    ASSERT_FALSE(attr.empty());
    long long init_end = 0;
    // Signal frames are skipped so that a poll is never taken for the end of initialisation, and
    // the zero test keeps the first match only.
    for (const Frame &f : frames(3))
        if (f.t_ms > attr[0].t_ms && f.order() != kOrderSignal && init_end == 0)
            init_end = f.t_ms;  // the first exchange after the card became normal
    ASSERT_GT(init_end, 0);
    std::vector<Frame> polls;
    ASSERT_TRUE(okltest::eventually([&] { return (polls = frames_of_order(3, kOrderSignal)).size() >= 5; }, 15s));
    // The lower bound counts from the attribute request, which comes before init_end. The upper
    // bound counts from the later of the due time and the end of other traffic with the card: if
    // init_end is 10000, the poll is due at 16000, but with the card busy until 16400 lateness
    // counts from 16400.
    EXPECT_GE(polls[0].t_ms - attr[0].t_ms, 6000);
    EXPECT_LE(polls[0].t_ms - std::max(init_end + 6000, busy_until(3, polls[0].t_ms, 17)), upper_bound(0, 17, 2000));
    // The same two-sided check between neighbours: never less than 2000 ms apart, and late only by
    // what other traffic and the allowance explain.
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i].t_ms - polls[i - 1].t_ms, 2000) << i;
        EXPECT_LE(polls[i].t_ms - std::max(polls[i - 1].t_ms + 2000, busy_until(3, polls[i].t_ms, 17)),
                  upper_bound(0, 17, 2000))
            << i;
    }
}

TEST_F(Polling, SignalOnAndOffPublishedWithInputLanes)
{
    // The port must start without a signal, or switching it on would be no change and bring no
    // event.
    ASSERT_EQ(0, input_status(6));
    sim({"signal", "6", "on", R"({"hdmi":true,"hdcp":1,"width":1920,"height":1080})"});
    EXPECT_TRUE(app_->wait_event(0x2, 6, 5s));
    // Read straight after the event without waiting: the record has to be stored before the change
    // is announced.
    EXPECT_EQ(2, input_status(6));
    EXPECT_EQ(1920, db_int("SELECT active_hor FROM tabinputsignal WHERE phy_index=6"));
    // The change is published first, then the lanes follow.
    EXPECT_TRUE(lanes_become(6, "on on on on ")) << input_lanes(6);

    // Drops the event of the switch-on; it has the same bit and port and would satisfy the next
    // wait at once.
    app_->forget();
    sim({"signal", "6", "off"});
    EXPECT_TRUE(app_->wait_event(0x2, 6, 5s));
    EXPECT_EQ(0, input_status(6));
    EXPECT_TRUE(lanes_become(6, "off off off off ")) << input_lanes(6);

    app_->forget();
    sim({"signal", "6", "on"});
    EXPECT_TRUE(app_->wait_event(0x2, 6, 5s));
    EXPECT_TRUE(lanes_become(6, "on on on on ")) << input_lanes(6);
    // Covers the last switch-on only, as the earlier events were forgotten.
    for (const Event &e : app_->matching(0x2, 6))
        EXPECT_EQ(0, e.src) << "port events come from the card side";
}

TEST_F(Polling, HdmiToDviAloneAndColourDepthAreNotPublished)
{
    ASSERT_EQ(2, input_status(5));
    sim({"signal", "5", "on", R"({"hdmi":false})"});
    std::this_thread::sleep_for(5s);  // two polls and more
    EXPECT_TRUE(app_->matching(0x2, 5).empty());
    EXPECT_EQ(2, input_status(5)) << "not stored either";

    sim({"signal", "5", "on", R"({"cd":2})"});
    // The database is polled here because no event tells when the new depth has been stored.
    EXPECT_TRUE(okltest::eventually(
        [] { return db_int("SELECT cd_status FROM tabinputsignal WHERE phy_index=5") == 2; }, 5s))
        << "stored";
    // More than one poll period, so that an event sent after the store would still be caught.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(app_->matching(0x2, 5).empty()) << "without an event";
    // Puts the port back to HDMI and the first depth: the server is shared by the suite, and the
    // next test works on port 5 too.
    sim({"signal", "5", "on", R"({"hdmi":true,"cd":1})"});
}

TEST_F(Polling, ResolutionChangeResendsToRoutedOutputs)
{
    // The reply starts with the stash result 0 and a commit result beginning with 1. Only three
    // characters are compared, so "0 12" would pass as well.
    ASSERT_EQ("0 1", app_->ask("switch 5 17").substr(0, 3));
    // Lets the frames caused by the routing itself arrive before they are counted; otherwise they
    // could pass for the re-send.
    std::this_thread::sleep_for(500ms);
    // Two ports to a slot: output 17 belongs to slot 9, as input 5 belongs to slot 3.
    const size_t before = frames_of_order(9, kOrderSwitchReady).size();
    sim({"signal", "5", "on", R"({"width":1920,"height":1080})"});
    EXPECT_TRUE(app_->wait_event(0x2, 5, 5s));
    EXPECT_EQ(1080, db_int("SELECT active_ver FROM tabinputsignal WHERE phy_index=5"));
    EXPECT_TRUE(okltest::eventually([&] { return frames_of_order(9, kOrderSwitchReady).size() > before; }, 3s))
        << "output 17 heard the switch-ready again";
}

TEST_F(Polling, DualLinkCardPublishesItsOddPortOnly)
{
    // Both ports of slot 7 change. The event for 13 proves that the card was polled after the
    // change, which gives the silence about 14 its meaning.
    sim({"signal", "14", "on"});
    sim({"signal", "13", "off"});
    EXPECT_TRUE(app_->wait_event(0x2, 13, 5s));
    EXPECT_EQ(0, input_status(13));
    // Another poll period and more, in case port 14 were announced later than 13.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(app_->matching(0x2, 14).empty());
    EXPECT_EQ(0, input_status(14));
}

TEST_F(Polling, DisplayOnStoresTheSinkEdidFirstAndOffTheDefault)
{
    const std::string edid = display_edid_hex();
    ASSERT_EQ(0, display_status(18));
    sim({"display", "18", "on", R"({"hdmi":true,"hdcp":1,"edid":")" + edid + R"("})"});
    // The EDID is in place before the display record shows the display.
    bool seen = false, edid_first = true;
    const auto until = std::chrono::steady_clock::now() + 6s;
    // Samples every 5 ms and looks at the EDID the first time the display shows up; a later look
    // could not tell which of the two was stored first.
    while (!seen && std::chrono::steady_clock::now() < until) {
        if (display_status(18) == 2) {
            seen = true;
            // A prefix test: the cached text may go on after the 256 digits of this 128-byte
            // block.
            edid_first = cached_edid(18).rfind(edid, 0) == 0;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Needed before the next check, because edid_first starts as true and would pass if the
    // display never appeared.
    ASSERT_TRUE(seen);
    EXPECT_TRUE(edid_first) << cached_edid(18).substr(0, 40);
    EXPECT_TRUE(app_->wait_event(0x4, 18, 3s));

    // Without this the event of the display's arrival would answer the wait for its removal.
    app_->forget();
    sim({"display", "18", "off"});
    EXPECT_TRUE(app_->wait_event(0x4, 18, 5s));
    EXPECT_EQ(0, display_status(18));
    // The test for a non-empty text is needed because an empty one does not start with the sink's
    // EDID either, and would pass with no default in place.
    EXPECT_TRUE(okltest::eventually(
        [&] { return !cached_edid(18).empty() && cached_edid(18).rfind(edid, 0) != 0; }, 3s))
        << "the default EDID replaces the sink's";
}

}  // namespace
