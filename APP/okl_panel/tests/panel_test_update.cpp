// The firmware-update page with a faked progress source: stalled progress, completion,
// failed readings (never shown, stored or compared), values above 100, and the rows of
// each slot while running and after an error.
#include <deque>

#include "okl_menu_irq.h"
#include "panel_test_menu_support.h"

namespace {

using namespace paneltest;

// Readings the page gets, in order; the last one repeats.
std::deque<int> g_readings;
int g_reads = 0;

// The last reading stays in the queue instead of being popped, so a test can run any number of
// ticks on one final value. An empty queue reads as -12, a failed reading.
int fake_progress(OBJ_OKL_XBAR_HANDLE *, u32)
{
    ++g_reads;
    if (g_readings.size() > 1) {
        const int v = g_readings.front();
        g_readings.pop_front();
        return v;
    }
    return g_readings.empty() ? -12 : g_readings.front();
}

// Fixture that drives the page through its real entry points, the interrupt dispatch and the 100
// ms step, and replaces only the progress source.
class Update : public MenuUnit {
protected:
    void SetUp() override
    {
        MenuUnit::SetUp();
        okl_menu_updating_set_source(fake_progress);
        g_reads = 0;
    }
    void TearDown() override
    {
        okl_menu_updating_set_source(nullptr);
        // CompletionReturnsToTheLockedPage sets this global, and the page shown after an update
        // depends on it, so it must not reach the next test.
        g_okl_lock = false;
        MenuUnit::TearDown();
    }
    // The start event of slot's update, then the page drawn.
    void start(int slot, std::deque<int> readings)
    {
        // The queue is filled before the event, so the page cannot meet readings left from an
        // earlier start. The start itself takes none: the first tick gets the first value.
        g_readings = std::move(readings);
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        sig.sig_bit_map = OKL_XBAR_ISIG_IAP;
        // Bit 15 marks the start and the low bits carry the slot: slot 3 is sent as 0x8003, while
        // end_event() sends the bare 0x0003.
        sig.src_parameter = 0x8000u | static_cast<u32>(slot);
        // draw() takes the same mutex while this guard still holds it, so the mutex has to allow
        // repeated locking by one thread.
        okl_menu_guard lk(okl_menu_mutex());
        okl_menu_irq_dispatch(&sig);
        draw();
    }
    void end_event()
    {
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        sig.sig_bit_map = OKL_XBAR_ISIG_IAP;
        sig.src_parameter = okl_menu_updating_slot();
        okl_menu_guard lk(okl_menu_mutex());
        okl_menu_irq_dispatch(&sig);
        draw();
    }
    // n ticks of 100 ms, each drawn as the next steps of the state machine would.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            {
                okl_menu_guard lk(okl_menu_mutex());
                // Once the page has been left, further ticks no longer run the update step, so a
                // test may tick past the end.
                if (g_okl_menu == menu_update)
                    okl_menu_updating();
            }
            draw();
        }
    }
};

TEST_F(Update, RunningRowsAndPercentThenCompletion)
{
    // Each tick takes one reading: the two zeros keep state 0, 5 starts the run, 12 is read twice
    // and 100 completes it on the sixth tick.
    start(3, {0, 0, 5, 12, 12, 100});
    EXPECT_EQ(menu_update, g_okl_menu);
    EXPECT_EQ(row_at(7, "The Device will update"), row(0));
    ticks(2);
    EXPECT_EQ(0, okl_menu_updating_state());
    ticks(1);
    EXPECT_EQ(row_at(7, "Slot 03 Card is Updating"), row(0));
    EXPECT_EQ(row_at(5, "Device Card is Updating    5%"), row(1));
    ticks(1);
    EXPECT_EQ(row_at(5, "Device Card is Updating   12%"), row(1));
    drain(30);
    EXPECT_EQ((std::vector<int>{16, 31}), KbModel::items(kb.lit));
    ticks(2);
    EXPECT_EQ(2, okl_menu_updating_state());
    EXPECT_EQ(row_at(7, "Device complete updating"), row(0));
    EXPECT_EQ(row_at(11, "Please Wait......"), row(1));
    // The completion page stays for 30 ticks and leaves on the 31st: 29 here, then two more.
    ticks(29);
    EXPECT_EQ(menu_update, g_okl_menu);
    ticks(2);
    EXPECT_EQ(menu_vid_display, g_okl_menu);
}

TEST_F(Update, CompletionReturnsToTheLockedPage)
{
    g_okl_lock = true;
    start(5, {100});
    ticks(1);
    EXPECT_EQ(1, okl_menu_updating_state()) << "a first reading of 100 starts the run";
    // The 100 repeats, so the end event reads it again, now in state 1, and completes the update
    // without another tick.
    end_event();
    EXPECT_EQ(2, okl_menu_updating_state());
    ticks(31);
    EXPECT_EQ(menu_lock, g_okl_menu);
}

TEST_F(Update, StalledProgressIsAnErrorAfterThirtySeconds)
{
    start(3, {0, 12});
    ticks(2);
    EXPECT_EQ(1, okl_menu_updating_state());
    // The second tick read 12 and began the run. The same 12 for 299 more ticks is still
    // tolerated, and the 300th, 30 seconds at 100 ms each, is the error.
    ticks(299);
    EXPECT_EQ(1, okl_menu_updating_state());
    ticks(1);
    EXPECT_EQ(3, okl_menu_updating_state());
    // The stored percentage does not stay at the stalled 12: the error state is expected to report
    // 10.
    EXPECT_EQ(10, okl_menu_updating_percent());
    EXPECT_EQ(row_at(4, "The Update Process Has Err Occur"), row(0));
    EXPECT_EQ(row_at(8, "Please update card 03 again"), row(1));
    ticks(30);
    EXPECT_EQ(menu_update, g_okl_menu);
    ticks(1);
    EXPECT_EQ(menu_vid_display, g_okl_menu);
}

TEST_F(Update, FailedReadingsAreNeverShownStoredOrCompared)
{
    // The first tick gets -12 and stays in state 0, the second gets 40, the next three get -2, -12
    // and 40, and the last -12 is left for the end event.
    start(3, {-12, 40, -2, -12, 40, -12});
    ticks(1);
    EXPECT_EQ(0, okl_menu_updating_state());
    ticks(1);
    EXPECT_EQ(1, okl_menu_updating_state());
    EXPECT_EQ(40, okl_menu_updating_percent());
    ticks(3);
    EXPECT_EQ(1, okl_menu_updating_state());
    EXPECT_EQ(40, okl_menu_updating_percent());
    EXPECT_EQ(row_at(5, "Device Card is Updating   40%"), row(1));
    // The end event with a failed reading decides nothing: the next ticks read again.
    end_event();
    EXPECT_EQ(1, okl_menu_updating_state());
    EXPECT_EQ(40, okl_menu_updating_percent());
    g_readings = {-12, 100};
    ticks(1);
    EXPECT_EQ(1, okl_menu_updating_state());
    ticks(1);
    EXPECT_EQ(2, okl_menu_updating_state());
    // In state 2 a failed reading neither fails the update nor counts towards leaving.
    g_readings = {-12};
    // 40 ticks are more than the 31 that would leave the page with good readings.
    ticks(40);
    EXPECT_EQ(2, okl_menu_updating_state());
    EXPECT_EQ(menu_update, g_okl_menu);
    g_readings = {100};
    // The full 31 ticks are still needed here, which shows that the 40 failed ones were not
    // counted.
    ticks(31);
    EXPECT_EQ(menu_vid_display, g_okl_menu);
    for (const Bytes &f : kb.frames) {
        // The size test must come first: it makes f[4] readable and keeps the start of the text at
        // byte 7 from passing its end, one byte before the frame's end.
        if (f.size() > 7 && f[4] == 0x04) {
            // -12 forced into an unsigned byte is 256 - 12 = 244, so these digits in a text would
            // reveal a failed reading that was shown.
            EXPECT_EQ(std::string::npos, std::string(f.begin() + 7, f.end() - 1).find("244")) << "-12 as a byte";
        }
    }
}

TEST_F(Update, FailedReadingsStillTimeOut)
{
    // No valid reading ever arrives, so the run never starts, yet the same 300 ticks lead to the
    // error page with the slot number kept.
    start(7, {-12});
    ticks(300);
    EXPECT_EQ(3, okl_menu_updating_state());
    EXPECT_EQ(row_at(8, "Please update card 07 again"), row(1));
}

TEST_F(Update, EndEventBelowHalfIsAnError)
{
    start(4, {30});
    ticks(1);
    end_event();
    EXPECT_EQ(3, okl_menu_updating_state());
    // State 2 that reads below 50 fails too.
    start(4, {60});
    // No tick has run since the start, so the end event alone takes the update from state 0 to 2,
    // as 60 is not below half. The start before it also shows that a new update can begin from the
    // error state.
    end_event();
    EXPECT_EQ(2, okl_menu_updating_state());
    g_readings = {20};
    ticks(1);
    EXPECT_EQ(3, okl_menu_updating_state());
}

TEST_F(Update, ValuesAbove100CountAsZero)
{
    // Both 250s count as 0 and keep state 0. The 300 arrives during the run and pulls the shown
    // value from 7 back to 0; cut to a byte it would have been 44.
    start(3, {250, 250, 7, 300});
    ticks(2);
    EXPECT_EQ(0, okl_menu_updating_state());
    ticks(1);
    EXPECT_EQ(7, okl_menu_updating_percent());
    ticks(1);
    EXPECT_EQ(0, okl_menu_updating_percent());
    EXPECT_EQ(row_at(5, "Device Card is Updating    0%"), row(1));
}

TEST_F(Update, RowsOfEachSlot)
{
    struct SlotCase {
        int slot;
        std::string running, error;
    };
    // Slots 1 and 17 use the numbered text in both rows. Slot 18 has a name while running but a
    // number in its error, and slots 19 and 20 have names in both, spelled differently in each
    // row, so the texts cannot be derived from one another.
    const SlotCase cases[] = {
        {1, row_at(7, "Slot 01 Card is Updating"), row_at(8, "Please update card 01 again")},
        {17, row_at(7, "Slot 17 Card is Updating"), row_at(8, "Please update card 17 again")},
        {18, row_at(1, "Internal network switcher is Updating"), row_at(8, "Please update card 18 again")},
        {19, row_at(9, "Linux ARM is Updating"), row_at(8, "Please update Linux Arm again")},
        {20, row_at(4, "Matrix Monitoring Card is Updating"), row_at(0, "Please update Matrix Monitor Card again")},
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.slot);
        start(c.slot, {55});
        ticks(1);
        EXPECT_EQ(c.running, row(0));
        EXPECT_EQ(row_at(5, "Device Card is Updating   55%"), row(1));
        // A reading below 50 at the end event moves the running page straight to its error rows.
        // The next slot then starts from that error page, without a return to the home page.
        g_readings = {20};
        end_event();
        EXPECT_EQ(row_at(4, "The Update Process Has Err Occur"), row(0));
        EXPECT_EQ(c.error, row(1));
    }
}

}  // namespace
