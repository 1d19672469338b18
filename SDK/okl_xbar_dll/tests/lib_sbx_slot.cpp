// Slot services on the simulated chassis: UART routing, slot power and presence, the
// interrupt bitmap, raw register access, the card pass-throughs, the service switch, the
// network-switch VLAN and the 48 V supply and buzzer of the monitor board.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "okl_exfunction.h"
#include "okl_test_support.h"
#include "xbar_sbx_commands.h"

namespace {

using namespace xbartest;

// ---- tests ---------------------------------------------------------------------------

class SlotServices : public ChassisUp {
protected:
    // The lock is free: another process takes it without waiting.
    void expect_lock_free()
    {
        // core_ is a separate process from app_, so a lock that the last app_ call failed to give
        // back would show here as a result other than 0.
        EXPECT_EQ("0", core_->ask("lock 4"));
        // Handed straight back, because the tests go on with calls through app_ that may need the
        // same lock.
        EXPECT_EQ("0", core_->ask("unlock"));
    }
};

// Slot 0 is an alias that comes out as route 20. 18 is refused, although a board is present there.
TEST_F(SlotServices, BackUartRoutesTheSlotAndSlotZeroIsTheMonitorBoard)
{
    EXPECT_EQ("0", app_->ask("backuart 0"));
    EXPECT_EQ("20", routed());
    EXPECT_EQ("0", app_->ask("closeuart"));
    EXPECT_EQ("0", app_->ask("backuart 3"));
    EXPECT_EQ("3", routed());
    EXPECT_EQ("0", app_->ask("closeuart"));
    // Nothing may be routed before the refused call below, or its empty result would not show that
    // the refusal opened no route.
    EXPECT_EQ("", routed());
    EXPECT_EQ("-2", app_->ask("backuart 18"));
    EXPECT_EQ("", routed());
    expect_lock_free();
}

TEST_F(SlotServices, NullHandleIsRefusedEverywhere)
{
    // One command makes thirteen calls and joins their results in a fixed order. The codes differ
    // from call to call, and one of them is 0, so a call added to "nulls" must be added at the
    // same position here.
    EXPECT_EQ("-2 -2 -1 -1 -2 -1 0 -2 -2 -2 -2 -2 -2", app_->ask("nulls"));
}

TEST_F(SlotServices, SlotPowerSwitchesTheRegistersAndStoresPowerWork)
{
    // Slot 0 stands for all switchable slots. Each register holds eight slots, lowest slot in bit
    // 0: 0x0110 starts at slot 1, 0x0120 at slot 9 and 0x0130 at slot 17. Slot 18 is bit 1 of the
    // last one, so the 2 that remains there is that slot alone.
    EXPECT_EQ("0", app_->ask("slotpower 0 0"));
    Json::Value st = okltest::simctl({"status"});
    EXPECT_EQ(0, st["power"]["0x0110"].asInt());
    EXPECT_EQ(0, st["power"]["0x0120"].asInt());
    EXPECT_EQ(2, st["power"]["0x0130"].asInt()) << "slot 18 stays on";
    // One slot from each of the three registers.
    for (int s : {1, 9, 17})
        EXPECT_EQ("0", app_->ask("getslotpower " + std::to_string(s))) << s;

    EXPECT_EQ("0", app_->ask("slotpower 3 1"));
    st = okltest::simctl({"status"});
    // Slot 3 is bit 2, so the register reads 4. Any other value would mean that a neighbour was
    // switched along with it.
    EXPECT_EQ(4, st["power"]["0x0110"].asInt());
    EXPECT_TRUE(okltest::simctl({"status", "3"})["powered"].asBool());
    EXPECT_EQ("1", app_->ask("getslotpower 3"));

    // Out of range: nothing switched, nothing stored.
    clear_writes();
    EXPECT_EQ("-2", app_->ask("slotpower 18 1"));
    EXPECT_EQ("-2", app_->ask("slotpower 3 2"));
    EXPECT_EQ("-2", app_->ask("slotpower 3 -1"));
    EXPECT_EQ(0u, write_count());
    // Reading has no "all slots" form: slot 0, legal when switching, gives -1 here, the same as a
    // slot above the range.
    EXPECT_EQ("-1", app_->ask("getslotpower 0"));
    EXPECT_EQ("-1", app_->ask("getslotpower 18"));

    EXPECT_EQ("0", app_->ask("slotpower 0 1"));
    st = okltest::simctl({"status"});
    EXPECT_EQ(255, st["power"]["0x0110"].asInt());
    // Switching all on sets the whole register, while switching all off leaves slot 18's bit
    // standing, so the two are not mirror images.
    EXPECT_EQ(255, st["power"]["0x0130"].asInt());
    EXPECT_EQ("1", app_->ask("getslotpower 17"));
}

TEST_F(SlotServices, ForcedPowerSettingIsKeptPerSlot)
{
    // -1 has two meanings in the answer: no setting stored, and, as the last line of this test
    // shows, a slot out of range.
    EXPECT_EQ("-1", app_->ask("getforcepower 5")) << "none after start";
    EXPECT_EQ("0", app_->ask("forcepower 0 1"));
    for (int s : {1, 8, 17})
        EXPECT_EQ("1", app_->ask("getforcepower " + std::to_string(s))) << s;
    EXPECT_EQ("0", app_->ask("forcepower 9 0"));
    EXPECT_EQ("0", app_->ask("getforcepower 9"));
    // -1 is a legal value here and removes the setting, whereas slotpower refuses it.
    EXPECT_EQ("0", app_->ask("forcepower 9 -1"));
    EXPECT_EQ("-1", app_->ask("getforcepower 9"));
    EXPECT_EQ("-2", app_->ask("forcepower 9 2"));
    EXPECT_EQ("-2", app_->ask("forcepower 18 1"));
    // Still -1 after the refused 2, so a bad value does not replace what is stored.
    EXPECT_EQ("-1", app_->ask("getforcepower 9"));
    EXPECT_EQ("-1", app_->ask("getforcepower 18"));
}

TEST_F(SlotServices, PresenceOfCardsAndBoards)
{
    // 1 is present, 0 an empty slot and -1 a number outside 1 to 24. Slot 0 is not an alias here,
    // unlike in backuart and slotpower.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "1"}, {4, "0"}, {17, "1"}, {18, "1"}, {20, "1"}, {24, "1"}, {0, "-1"}, {25, "-1"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.second, app_->ask("online " + std::to_string(c.first))) << c.first;
}

TEST_F(SlotServices, InterruptBitmapKeepsOnlySecondGenerationCards)
{
    // Slot 2 holds a second-generation input card, slot 1 and slot 9 first-generation ones.
    simctl_ok({"signal", "1", "off"});
    simctl_ok({"signal", "3", "off"});
    simctl_ok({"display", "17", "off"});
    // Both cards must really be requesting. Without slot 1's request the result below would be 2
    // even if nothing were filtered out.
    ASSERT_TRUE(okltest::simctl({"status", "2"})["irq_request"].asBool());
    ASSERT_TRUE(okltest::simctl({"status", "1"})["irq_request"].asBool());
    // Slot n is bit n-1, so slot 2 alone gives 2. Had slot 1 been let through, the result would be
    // 3.
    EXPECT_EQ("2", app_->ask("hardirq"));
}

TEST_F(SlotServices, RegistersOfTheEpldAndTheSwitchChip)
{
    // The first argument chooses the target: 0 is the EPLD, 1 the switch chip. Reads are answered
    // in decimal, so 0x33 comes back as 51.
    EXPECT_EQ("0", app_->ask("wreg 0 0 0xFE0 0x33"));
    EXPECT_EQ(0x33, okltest::simctl({"reg", "0x0FE0"})["value"].asInt());
    EXPECT_EQ("51", app_->ask("rreg 0 0 0xFE0"));
    // Page and offset add up to the register number.
    EXPECT_EQ("0", app_->ask("wreg 0 0x0F00 0xE0 0x44"));
    EXPECT_EQ(0x44, okltest::simctl({"reg", "0x0FE0"})["value"].asInt());
    // A register nothing answers, and one whose access fails, read 0xFF.
    ASSERT_FALSE(okltest::simctl({"reg", "0x0ABC"})["answered"].asBool());
    EXPECT_EQ("255", app_->ask("rreg 0 0 0x0ABC"));
    // With the fault set, the write reports its own code, but the read gives only 0xFF, which a
    // caller cannot tell from a register that holds 0xFF.
    simctl_ok({"fault", "reg", "0x0FE0", "fail"});
    EXPECT_EQ("-23", app_->ask("wreg 0 0 0xFE0 0x55"));
    EXPECT_EQ("255", app_->ask("rreg 0 0 0xFE0"));
    simctl_ok({"fault", "reg", "clear"});
    // The fault has to be cleared first. The value is the 0x44 written through page and offset
    // above, not the refused 0x55.
    EXPECT_EQ(0x44, okltest::simctl({"reg", "0x0FE0"})["value"].asInt()) << "failed write not applied";

    // Chip 0, page 3: the plug-in's paged access.
    EXPECT_EQ("0", app_->ask("wreg 1 0x0003 0x20 0x5A"));
    const Json::Value chips = okltest::simctl({"xpt", "chips"})["chips"];
    // Stops the test before chips[0] is looked at in an empty list.
    ASSERT_GE(chips.size(), 1u);
    EXPECT_EQ(0x5A, chips[0]["registers"]["0x03"]["0x20"].asInt());
    EXPECT_EQ("90", app_->ask("rreg 1 0x0003 0x20"));

    // Refused before any register is touched.
    clear_writes();
    // The high byte of the page is the chip number, so 0x0205 asks for chip 2. The write is
    // refused with -2, but the read answers 254, which differs from the 0xFF of a failed EPLD
    // read.
    EXPECT_EQ("-2", app_->ask("wreg 1 0x0205 0x10 1"));
    EXPECT_EQ("254", app_->ask("rreg 1 0x0205 0x10"));
    EXPECT_EQ("-2", app_->ask("wreg 2 0 0xFE0 1"));
    EXPECT_EQ("-2", app_->ask("wreg -1 0 0xFE0 1"));
    EXPECT_EQ("-2", app_->ask("rreg 2 0 0xFE0"));
    EXPECT_EQ(0u, write_count());
}

TEST_F(SlotServices, FramePassThroughExchangesOneFrame)
{
    const std::string attr = "EB 5F 00 01 01 A5";
    // heard() returns the frames the card has received so far, so later checks compare against
    // this count instead of assuming an empty list.
    const size_t before = heard(1).size();
    const std::string r = app_->ask("okla 1 500 128 " + attr);
    // The answer has the form "count|bytes|guard". Eight characters after the first bar are the
    // first three bytes in hex.
    EXPECT_EQ("EB 5F 00", r.substr(r.find('|') + 1, 8)) << r;
    // stoi stops at the bar and so yields the leading count.
    EXPECT_GT(std::stoi(r), 6);
    const std::vector<std::string> h = heard(1);
    ASSERT_EQ(before + 1, h.size());
    EXPECT_EQ(attr, h.back());
    EXPECT_EQ("", routed());

    // A reply longer than the caller's buffer: -9, nothing written past it.
    EXPECT_EQ("-9||guard", app_->ask("okla 1 500 8 " + attr));
    // Nothing sent: listens for one frame only.
    EXPECT_EQ("-8||guard", app_->ask("okla 1 200 64"));
    // Two more than at the start: the first exchange and the one with the short buffer were sent,
    // while the call that only listened added nothing.
    EXPECT_EQ(before + 2, heard(1).size());
    // No reply wanted.
    EXPECT_EQ("0||guard", app_->ask("okla 1 200 0 " + attr));
    // An empty slot answers nothing.
    EXPECT_EQ("-8||guard", app_->ask("okla 4 200 64 " + attr));
    // Checked after the failed and timed-out calls too, because each of them must close its route
    // on the way out.
    EXPECT_EQ("", routed());
    expect_lock_free();
}

TEST_F(SlotServices, BadPassThroughArgumentsAreRefusedBeforeLocking)
{
    clear_writes();
    EXPECT_EQ("-2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2", app_->ask("badpass"));
    // Opening a route writes registers, so a count of zero since clear_writes() shows that all the
    // refusals came before that step.
    EXPECT_EQ(0u, write_count()) << "no route was opened";
}

TEST_F(SlotServices, CardFaultsGiveTheFrameLayersCodeAndReleaseEverything)
{
    const std::string attr = "EB 5F 00 01 01 A5";
    // A healthy exchange supplies the expected length, so the cases below do not depend on how
    // long this card's reply is.
    const std::string good = app_->ask("okla 1 300 128 " + attr);
    const int len = std::stoi(good);
    ASSERT_GT(len, 6);
    struct Case {
        std::vector<std::string> fault;
        std::string expect;
    };
    // Noise ahead of the frame is skipped and an error status is passed on, so both give the
    // normal length. The overlong reply does not fit the 128-byte buffer and gives -9.
    const std::vector<Case> cases = {
        {{"silence"}, "-8"},
        {{"noise", "20"}, std::to_string(len)},
        {{"overlong", "200"}, "-9"},
        {{"status", "0xF1"}, std::to_string(len)},
        // Restarted at the 0xEB: the rest is no whole frame.
        {{"eb"}, "-8"},
        // Too late; kept last, its reply still comes after the wait.
        {{"delay", "1000"}, "-8"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"fault", "1"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        simctl_ok(args);
        const std::string r = app_->ask("okla 1 300 128 " + attr);
        EXPECT_EQ(c.expect, r.substr(0, r.find('|'))) << c.fault[0];
        // The text after the last bar tells whether the bytes behind the caller's buffer are still
        // intact.
        EXPECT_EQ("guard", r.substr(r.rfind('|') + 1)) << c.fault[0];
        EXPECT_EQ("", routed()) << c.fault[0];
        expect_lock_free();
        // Cleared in each round, so that one fault cannot colour the result of the next case.
        simctl_ok({"fault", "1", "clear"});
    }
    // The delayed reply of the last case is due 1000 ms after its request, but the call gave up
    // after 300 ms. This sleep lets the reply pass before another test uses the UART.
    usleep(1000 * 1000);
}

TEST_F(SlotServices, RawPassThroughReadsWhatArrivedAfterItsWait)
{
    const std::string attr = "EB 5F 00 01 01 A5";
    // A reply within the first 100 ms is dropped with the pending input.
    const size_t before = heard(1).size();
    // The result is 0 although the card received the request and answered it: the reply came
    // during the pause and was discarded.
    EXPECT_EQ("0||guard", app_->ask("raw 1 100 64 " + attr));
    EXPECT_EQ(before + 1, heard(1).size());
    EXPECT_EQ(attr, heard(1).back());
    // A reply that comes later is read, whatever it holds.
    simctl_ok({"fault", "1", "delay", "150"});
    // The 150 ms delay lies after the 100 ms pause and well inside the 300 ms wait that follows
    // it.
    const std::string r = app_->ask("raw 1 300 64 " + attr);
    EXPECT_GT(std::stoi(r), 6) << r;
    EXPECT_EQ("EB 5F 00", r.substr(r.find('|') + 1, 8)) << r;
    // At most the buffer's length.
    EXPECT_EQ("4|EB 5F 00", app_->ask("raw 1 300 4 " + attr).substr(0, 10));
    simctl_ok({"fault", "1", "clear"});
    EXPECT_EQ("", routed());
}

TEST_F(SlotServices, RawPassThroughToASilentCardReturnsZeroAfterItsWait)
{
    simctl_ok({"fault", "1", "silence"});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ("0||guard", app_->ask("raw 1 200 64 EB 5F 00 01 01 A5"));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 100 ms of pause plus the 200 ms asked for. There is only a lower bound, since a loaded
    // machine may take longer.
    EXPECT_GE(ms, 300) << "the 100 ms pause and the wait";
    EXPECT_EQ("", routed());
    expect_lock_free();
    // Listening only, with nothing sent.
    EXPECT_EQ("0||guard", app_->ask("raw 1 50 64"));
}

TEST_F(SlotServices, MonitorBoard48VAndBuzzer)
{
    EXPECT_EQ("1", app_->ask("p48 get"));
    EXPECT_EQ("0", app_->ask("p48 set 0"));
    // The fourth byte counts the bytes between itself and the closing A5: five when setting, three
    // when asking. The byte before A5 carries the new state.
    EXPECT_EQ("EB 5F 80 05 01 00 AB 00 00 A5", heard(20).back());
    EXPECT_EQ("0", app_->ask("p48 get"));
    EXPECT_EQ("EB 5F 80 03 00 00 AB A5", heard(20).back());
    EXPECT_FALSE(okltest::simctl({"status", "20"})["card"]["power_48v"].asBool());
    EXPECT_EQ("0", app_->ask("p48 set 1"));
    EXPECT_EQ("1", app_->ask("p48 get"));

    EXPECT_EQ("0", app_->ask("buzzer set 1"));
    EXPECT_EQ("EB 5F 80 05 01 00 AC 00 01 A5", heard(20).back());
    EXPECT_EQ("1", app_->ask("buzzer get"));
    EXPECT_EQ("0", app_->ask("buzzer set 0"));
    EXPECT_EQ("0", app_->ask("buzzer get"));

    simctl_ok({"fault", "20", "status", "0xF1"});
    // Unlike the frame pass-through, which hands back a reply with this status as it is, setting
    // the supply evaluates the status and turns it into an error.
    EXPECT_EQ("-14", app_->ask("p48 set 1"));
    simctl_ok({"fault", "20", "clear"});
    simctl_ok({"fault", "20", "silence"});
    EXPECT_EQ("-10", app_->ask("p48 set 1"));
    EXPECT_EQ("-10", app_->ask("p48 get"));
    EXPECT_EQ("0", app_->ask("buzzer set 1")) << "the buzzer's reply is not looked at";
    // Reading the buzzer needs the reply for its value, so silence is an error here though it was
    // none for setting.
    EXPECT_EQ("-10", app_->ask("buzzer get"));
    simctl_ok({"fault", "20", "clear"});
    EXPECT_EQ("", routed());
}

TEST_F(SlotServices, MonitorBoardShortRepliesAreTooShort)
{
    int status = -1;
    // The exit status is taken here instead of through simctl_ok, because a simulator that does
    // not know this fault should skip the test, not fail it.
    okltest::simctl({"fault", "20", "short", "8"}, &status);
    if (status != 0)
        GTEST_SKIP() << "okl_sim has no short-reply fault";
    // Eight bytes are enough for a frame but not for the value that a read has to return.
    EXPECT_EQ("-6", app_->ask("p48 get"));
    EXPECT_EQ("-6", app_->ask("buzzer get"));
    simctl_ok({"fault", "20", "clear"});
    okltest::simctl({"fault", "20", "short", "6"}, &status);
    ASSERT_EQ(0, status);
    // Six bytes hold the status byte: byte 4 decides.
    const std::string r = app_->ask("p48 set 1");
    // Either outcome is accepted because the content of byte 4 is not fixed here. What must not
    // come back is the too-short code -6.
    EXPECT_TRUE(r == "0" || r == "-14") << r;
    simctl_ok({"fault", "20", "clear"});
}

TEST_F(SlotServices, VlanOfTheSwitchPortWiredToASlot)
{
    // The result is the number of values given. The values 1, 2 and 4 together make the 7 stored
    // for port 7, the port that belongs to slot 3.
    EXPECT_EQ("3", app_->ask("vlan 3 1 2 4"));
    EXPECT_EQ(7, okltest::simctl({"status", "18"})["card"]["vlan"]["7"].asInt());
    EXPECT_EQ("1", app_->ask("vlan 101 5"));
    EXPECT_EQ(5, okltest::simctl({"status", "18"})["card"]["vlan"]["11"].asInt());
    const size_t frames = heard(18).size();
    EXPECT_EQ("-2", app_->ask("vlan 18 1"));
    EXPECT_EQ("-2", app_->ask("vlan 0 1"));
    // Bad slot numbers are refused before a frame goes to the board in slot 18.
    EXPECT_EQ(frames, heard(18).size());
}

TEST_F(SlotServices, SavedPowerRecordHoldsTheSwitchedSlots)
{
    const std::string rec = okltest::path("/nandflash/config/okl_dll.power.infor");
    // An old record is removed first, so that the bytes read below can only come from this
    // savepower.
    unlink(rec.c_str());
    EXPECT_EQ("0", app_->ask("slotpower 0 0"));
    EXPECT_EQ("0", app_->ask("slotpower 3 1"));
    EXPECT_EQ("ok", app_->ask("savepower"));
    const std::string bytes = okltest::read_file(rec);
    // Three 16-bit values, high byte first: 0x0004 is slot 3, 0x0000 the middle group, and 0x0002
    // slot 18, which switching all off leaves on.
    EXPECT_EQ("00 04 00 00 00 02",
              hex_text(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()));
    // Removed, and the slots switched on again, so that this nearly dark state is not carried
    // further.
    unlink(rec.c_str());
    EXPECT_EQ("0", app_->ask("slotpower 0 1"));
}

TEST_F(SlotServices, ServiceSwitchRoutesOneLane)
{
    // Input 1, lane 2 goes to output 17, lane 3.
    EXPECT_EQ("0", app_->ask("force 1 2 17 3"));
    const Json::Value r = xpt_route(17);
    EXPECT_EQ(1, r["lanes"][3]["input"].asInt());
    EXPECT_EQ(2, r["lanes"][3]["lane"].asInt());
    // Only one lane was routed, yet all four output lanes must be powered.
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ("on", r["power"]["output"][l].asString()) << l;
    EXPECT_EQ("on", xpt_route(1)["power"]["input"][0].asString());
    // Input 0 is legal and parks the output lane instead of routing it.
    EXPECT_EQ("0", app_->ask("force 0 0 17 3"));
    EXPECT_TRUE(xpt_route(17)["lanes"][3]["parked"].asBool());
    // Lanes end at 3 on both sides, 17 is no input, 35 is too high on either side, and 0 is not
    // accepted as an output.
    for (const char *bad : {"force 1 4 17 0", "force 1 0 17 4", "force 17 0 17 0", "force 1 0 35 0", "force 35 0 17 0",
                            "force 1 0 0 0"})
        EXPECT_EQ("-2", app_->ask(bad)) << bad;
}

}  // namespace
