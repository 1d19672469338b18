// Seamless switching on the simulated 34-port chassis: slot 10 has a seamless output on
// port 19 whose two buffers are the crosspoint outputs 19 and 20. A new input goes to the
// buffer the card does not show and the card is told to show it; the buffers alternate.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_video_cmds.h"

namespace {

using namespace std::chrono_literals;
using xbartest::all_lanes_from;
using xbartest::all_lanes_parked;
using xbartest::card_status;
using xbartest::heard_after;
using xbartest::heard_full;
using xbartest::log_lines;
using xbartest::xpt_route;

constexpr int kSlot = 10;

// "smloneport IN OUT": the one-port switch, for its argument checks.
xbartest::AgentCommand g_cmd_oneport("smloneport", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    long a = -1, b = -1;
    in >> a >> b;
    return std::to_string(ex_okl_xbar_set_seamless_switch_oneport(h, static_cast<u16>(a), static_cast<u16>(b)));
});

// HDCP version and SCDC bytes of the inputs the tests use, as chassis34.json gives them
// (input 5's card reports SCDC 0).
int hdcp_of(int in) { return in == 3 ? 2 : in == 1 ? 1 : 0; }
const char *scdc_of(int in) { return in == 5 ? "00 00" : "20 00"; }

// Extended switch-ready for input in to buffer position pos, with the seamless item of
// output 19 (position 1, input carrying a signal).
std::string seamless_frame(int pos, int in)
{
    char b[80];
    std::snprintf(b, sizeof(b), "EB 5F 0D 09 %02X 11 %02X 22 %s 32 01 01 A5", pos - 1, hdcp_of(in), scdc_of(in));
    return b;
}

// Switch-chip bus writes (the chip-0 data register) in the write log.
size_t bus_writes()
{
    return okltest::simctl({"writes", "0x4C0"})["writes"].size();
}

// The seamless record of slot 10 as tabcardseamless holds it.
struct Record {
    int outport = -9, free = -9, user = -9, sw[2] = {-9, -9};
    static Record parse(const std::string &text)
    {
        Record r;
        std::istringstream in(text);
        in >> r.outport >> r.free >> r.user >> r.sw[0] >> r.sw[1];
        return r;
    }
    std::string text() const
    {
        return std::to_string(outport) + " " + std::to_string(free) + " " + std::to_string(user) + " " +
               std::to_string(sw[0]) + " " + std::to_string(sw[1]);
    }
    // The buffer (board port) that shows input in after the switch: the one that already
    // carries it, else the free one.
    int buffer_for(int in) const { return in == sw[0] ? 0 : in == sw[1] ? 1 : free; }
    Record after(int in) const
    {
        Record r = *this;
        const int b = buffer_for(in);
        r.sw[b] = in;
        r.user = in;
        r.free = 1 - b;
        return r;
    }
};

// An input with a signal that neither buffer carries.
int fresh_input(const Record &r)
{
    for (int in : {1, 3, 5})
        if (in != r.sw[0] && in != r.sw[1])
            return in;
    return 0;
}

// The tests share one core and application; each works from the record it finds.
class SeamlessSwitch : public xbartest::VideoChassis {
protected:
    Record record() { return Record::parse(app_->ask("sml " + std::to_string(kSlot))); }
    int showing() { return card_status(kSlot)["seamless"]["showing"].asInt(); }
    // Switches in to output 19 and checks the card, the crosspoint and the record.
    void switch_and_check(int in, const Record &was)
    {
        const Record want = was.after(in);
        const int buffer = was.buffer_for(in);
        const bool on_buffer = in == was.sw[0] || in == was.sw[1];
        const size_t frames = heard_full(kSlot).size();
        const size_t bus = bus_writes();
        EXPECT_EQ("0 done 0", app_->ask("vsw " + std::to_string(in) + ">19")) << "seamless routes are not counted";
        EXPECT_EQ(std::vector<std::string>{seamless_frame(buffer + 1, in)}, heard_after(kSlot, frames));
        EXPECT_EQ(buffer, showing());
        EXPECT_TRUE(all_lanes_from(19 + buffer, in));
        if (on_buffer)
            EXPECT_EQ(bus, bus_writes()) << "input already on its buffer: no switch-chip register written";
        EXPECT_EQ(want.text(), record().text());
        EXPECT_EQ(std::to_string(in), app_->ask("vstate 19"));
        EXPECT_EQ(app_pid_ + " 20", app_event());
        EXPECT_EQ("", xbartest::routed());
    }
};

TEST_F(SeamlessSwitch, BuffersAlternate)
{
    const Record start = record();
    ASSERT_EQ(0, start.outport) << start.text();
    ASSERT_TRUE(start.free == 0 || start.free == 1) << start.text();

    // A new input goes to the free buffer; the other one becomes free.
    const int a = fresh_input(start);
    switch_and_check(a, start);
    const Record r1 = record();
    EXPECT_EQ(1 - start.free, r1.free);
    // The next new input goes to the other buffer.
    const int b = fresh_input(r1);
    switch_and_check(b, r1);
    const Record r2 = record();
    EXPECT_EQ(start.free, r2.free);
    // Back to the first input: its buffer still carries it.
    switch_and_check(a, r2);
    EXPECT_EQ(1 - start.free, record().free);
}

// A card that refuses or garbles its answer still ends with its buffers swapped, the route
// counted and recorded, every card-UART route closed and the lock free for the next call.
TEST_F(SeamlessSwitch, CardThatDoesNotAcceptStillSwapsBuffers)
{
    const std::vector<std::vector<std::string>> faults = {{"status", "0xF2"}, {"silence"}, {"eb"}, {"short", "5"}};
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault[0]);
        const Record was = record();
        const int in = fresh_input(was);
        const Record want = was.after(in);
        std::vector<std::string> args = {"fault", std::to_string(kSlot)};
        args.insert(args.end(), fault.begin(), fault.end());
        args.insert(args.end(), {"count", "1"});
        xbartest::simctl_ok(args);
        EXPECT_EQ("0 done 0", app_->ask("vsw " + std::to_string(in) + ">19", 30s));
        EXPECT_EQ(want.text(), record().text());
        EXPECT_EQ(std::to_string(in), app_->ask("vstate 19"));
        EXPECT_EQ("", xbartest::routed());
        EXPECT_EQ(app_pid_ + " 20", app_event());
        xbartest::simctl_ok({"fault", std::to_string(kSlot), "clear"});
    }
}

// Port 20 is the seamless card's hidden port: a route to it is refused and not recorded.
TEST_F(SeamlessSwitch, StashToTheHiddenPortRecordsNothing)
{
    const std::string state = app_->ask("vstate 20");
    const std::string rec = record().text();
    const size_t before = heard_full(kSlot).size();
    okltest::Log log;
    EXPECT_EQ("-2", app_->ask("vstash 1 20"));
    EXPECT_EQ(state, app_->ask("vstate 20"));
    EXPECT_EQ(1u, log_lines(log, {"OUT Port20 is not active seamless port;"}).size());
    EXPECT_EQ("0", app_->ask("vdone"));
    EXPECT_TRUE(heard_after(kSlot, before).empty());
    EXPECT_EQ("none", app_event(400));
    EXPECT_EQ(rec, record().text());
    for (const char *bad : {"1 0", "1 35", "35 19", "19 19"})
        EXPECT_EQ("-2", app_->ask(std::string("smloneport ") + bad)) << bad;
}

TEST_F(SeamlessSwitch, RefreshReturnsTheCardToNormalSwitching)
{
    park({19});
    EXPECT_EQ("0 done 0", app_->ask("vsw 1>19"));
    EXPECT_EQ(app_pid_ + " 20", app_event());
    const std::string rec = record().text();

    // Nothing for a value other than 0 and 1, nor for a card without a seamless output.
    size_t before = heard_full(kSlot).size();
    const size_t before9 = heard_full(9).size();
    EXPECT_EQ("ok", app_->ask("smlrefresh 10 2"));
    EXPECT_EQ("ok", app_->ask("smlrefresh 9 0"));
    EXPECT_TRUE(heard_after(kSlot, before).empty());
    EXPECT_TRUE(heard_after(9, before9).empty());
    EXPECT_EQ("none", app_event(400));

    // Both ports hear a plain extended switch-ready and get their tabconnect input on the
    // crosspoint: 19 input 1, 20 none (parked).
    EXPECT_EQ("ok", app_->ask("smlrefresh 10 0"));
    EXPECT_EQ((std::vector<std::string>{"EB 5F 0D 06 00 11 01 22 20 00 A5", "EB 5F 0D 06 01 11 00 22 20 00 A5"}),
              heard_after(kSlot, before));
    EXPECT_TRUE(all_lanes_from(19, 1));
    EXPECT_TRUE(all_lanes_parked(20));
    EXPECT_EQ(rec, record().text()) << "the refresh leaves the seamless record as it is";
    EXPECT_EQ(app_pid_ + " 20", app_event());
    EXPECT_EQ("", xbartest::routed());
}

}  // namespace
