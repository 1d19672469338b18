// Units of the hardware server without a chassis: the change classes of the polls, the
// eth1 value parser, the start-up pass and the one-shot timer events.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "okl_card_network.h"
#include "okl_card_poll.h"
#include "okl_card_work.h"
#include "okl_event.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

using namespace std::chrono_literals;

namespace {

// Builds known records in memory, changes one thing at a time and checks what the poll comparers,
// the value parser, the card pass and the event module return. Table rows carry a change and its
// expected class, and the loop applies that change to a fresh copy beside an untouched one. The
// start-up tests share the global matrixObj and run flags, so their fixture rebuilds that state
// before each test. The timer tests hand heap records to the event module and watch atomics that
// the callbacks write.
OKL_XBAR_OBJ_INPUT_SIGNAL signal_on()
{
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    s.port_id = 3;
    s.signal_status = em_matrix_input_signal_hdmi;
    s.hdcp_version = em_matrix_HDCP_version_1_4;
    s.tmds_rates = em_matrix_signal_TMDS_rates_2K;
    s.cs_status = em_matrix_signal_cs_RGB444;
    s.cd_status = em_matrix_signal_cd_24bit;
    s.scdc_value = 0x2000;
    s.signal_resolution = {1920, 1080};
    return s;
}

// One row of the input table. The change is a plain function pointer, so only lambdas without
// captures fit; what is printed when the row fails.
struct InputCase {
    const char *what;
    void (*change)(OKL_XBAR_OBJ_INPUT_SIGNAL &);
    int expected;
};

// Class 1 is signal presence, 2 is HDCP, SCDC or resolution, 3 is TMDS, colour space or depth, and
// 0 is no change. The lowest class that matches is returned. Presence is compared, not the status
// value: HDMI to DVI gives 0, while unknown counts as gone and gives 1.
TEST(ChangeClasses, InputFirstMatchWins)
{
    const InputCase cases[] = {
        {"nothing", [](OKL_XBAR_OBJ_INPUT_SIGNAL &) {}, 0},
        {"signal went", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.signal_status = em_matrix_input_signal_none; }, 1},
        {"status unknown", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.signal_status = em_matrix_input_signal_unknown; }, 1},
        {"HDMI to DVI", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.signal_status = em_matrix_input_signal_dvi; }, 0},
        {"HDCP", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.hdcp_version = em_matrix_HDCP_version_2_0; }, 2},
        {"SCDC", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.scdc_value = 0x2001; }, 2},
        {"width", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.signal_resolution.active_hor = 3840; }, 2},
        {"height", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.signal_resolution.active_ver = 2160; }, 2},
        {"TMDS", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.tmds_rates = em_matrix_signal_TMDS_rates_4K60; }, 3},
        {"colour space", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.cs_status = em_matrix_signal_cs_YUV422; }, 3},
        {"colour depth", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) { s.cd_status = em_matrix_signal_cd_30bit; }, 3},
        {"DVI and depth", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) {
             // The DVI change alone gives 0, so it must not hide the depth change, which gives 3.
             s.signal_status = em_matrix_input_signal_dvi;
             s.cd_status = em_matrix_signal_cd_36bit;
         }, 3},
        {"went and resolution", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) {
             // A lost signal also spoils the resolution; class 1 has to win over class 2.
             s.signal_status = em_matrix_input_signal_none;
             s.signal_resolution.active_hor = -1;
         }, 1},
        {"HDCP and depth", [](OKL_XBAR_OBJ_INPUT_SIGNAL &s) {
             s.hdcp_version = em_matrix_HDCP_version_none;
             s.cd_status = em_matrix_signal_cd_48bit;
         }, 2},
    };
    for (const InputCase &c : cases) {
        // Both records start equal, so the result comes from the row's change alone.
        const OKL_XBAR_OBJ_INPUT_SIGNAL stored = signal_on();
        OKL_XBAR_OBJ_INPUT_SIGNAL fresh = signal_on();
        c.change(fresh);
        EXPECT_EQ(c.expected, okl_card_work_normal_input_objcmp(&stored, &fresh)) << c.what;
    }
    const OKL_XBAR_OBJ_INPUT_SIGNAL s = signal_on();
    // Each side is tested for null on its own, with a valid record on the other.
    EXPECT_EQ(-1, okl_card_work_normal_input_objcmp(nullptr, &s));
    EXPECT_EQ(-1, okl_card_work_normal_input_objcmp(&s, nullptr));
}

// Base record for the output rows. Its fields must differ from the values the rows assign, or a
// row would compare as unchanged.
OKL_XBAR_OBJ_OUTPUT_DISPLAY display_on()
{
    OKL_XBAR_OBJ_OUTPUT_DISPLAY d{};
    d.port_id = 18;
    d.display_status = em_matrix_output_display_hdmi;
    d.hdcp_version = em_matrix_HDCP_version_1_4;
    d.ssignal_ability = em_matrix_ssignal_support_4K60;
    d.cs_ability = em_matrix_cs_support_YUV422;
    d.cd_ability = em_matrix_cd_support_30bit;
    return d;
}

// Output counterpart of InputCase, with the same rule on captures.
struct OutputCase {
    const char *what;
    void (*change)(OKL_XBAR_OBJ_OUTPUT_DISPLAY &);
    int expected;
};

// Here any tested change of display status is class 1, so HDMI to DVI gives 1 where the input
// comparer gives 0. HDCP is 2, and sink, colour space and depth are 3.
TEST(ChangeClasses, OutputFirstMatchWins)
{
    const OutputCase cases[] = {
        {"nothing", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &) {}, 0},
        {"display went", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.display_status = em_matrix_output_display_none; }, 1},
        {"HDMI to DVI", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.display_status = em_matrix_output_display_dvi; }, 1},
        {"HDCP", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.hdcp_version = em_matrix_HDCP_version_2_0; }, 2},
        {"sink", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.ssignal_ability = em_matrix_ssignal_support_8K; }, 3},
        {"colour space", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.cs_ability = em_matrix_cs_support_YUV444; }, 3},
        {"colour depth", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) { d.cd_ability = em_matrix_cd_support_48bit; }, 3},
        {"HDCP and sink", [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d) {
             // Classes 2 and 3 change together; the HDCP change decides.
             d.hdcp_version = em_matrix_HDCP_version_none;
             d.ssignal_ability = em_matrix_ssignal_support_2K;
         }, 2},
    };
    for (const OutputCase &c : cases) {
        const OKL_XBAR_OBJ_OUTPUT_DISPLAY stored = display_on();
        OKL_XBAR_OBJ_OUTPUT_DISPLAY fresh = display_on();
        c.change(fresh);
        EXPECT_EQ(c.expected, okl_card_work_normal_output_objcmp(&stored, &fresh)) << c.what;
    }
    EXPECT_EQ(-1, okl_card_work_normal_output_objcmp(nullptr, nullptr));
}

// A parser row: count is the expected return, either the number of values read or -5 for a
// malformed line. Bytes left out of a row are zero and are not compared.
struct NetCase {
    const char *name;
    const char *line;
    int count;
    u8 bytes[6];
};

// The parser reports how many values it read and leaves the judgement to the caller: "192.168.2"
// gives 3, not an error, so a caller needing a full address must check for 4 or 6. A MAC byte may
// have one or two hex digits, so "0" passes and "001" gives -5. Decimal values stop at 255, and
// signs, spaces, prefixes and empty parts are refused.
TEST(Eth1Values, OnlySixHexBytesOrFourDecimalNumbers)
{
    // Sixty-four digits without a separator. The string must outlive the table, which keeps its
    // c_str pointer.
    const std::string long_line(64, '1');
    const NetCase cases[] = {
        {"MAC", "00:1A:2B:3C:4D:60", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}},
        {"MAC", "0:1a:2b:3c:4d:ff", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}},
        {"IP", "192.168.2.39", 4, {192, 168, 2, 39}},
        {"MASK", "255.255.255.0", 4, {255, 255, 255, 0}},
        {"GATEWAY", "0.0.0.0", 4, {0, 0, 0, 0}},
        {"IP", "192.168.2", 3, {192, 168, 2}},
        {"IP", "1.2.3.4.5", 5, {1, 2, 3, 4, 5}},
        {"MAC", "00:1A:2B:3C:4D", 5, {0x00, 0x1A, 0x2B, 0x3C, 0x4D}},
        {"IP", "", -5, {}},
        {"IP", "192.168.a.1", -5, {}},
        {"IP", "192.168.2.256", -5, {}},
        {"IP", "192.168..1", -5, {}},
        {"IP", "192.168.2.1.", -5, {}},
        {"IP", " 192.168.2.1", -5, {}},
        {"IP", "192.168.2.1 ", -5, {}},
        {"IP", "-1.2.3.4", -5, {}},
        {"IP", "0x10.2.3.4", -5, {}},
        {"IP", "1000.2.3.4", -5, {}},
        {"MAC", "00-1A-2B-3C-4D-60", -5, {}},
        {"MAC", "001:1A:2B:3C:4D:60", -5, {}},
        {"MAC", "00:1A:2B:3C:4D:6G", -5, {}},
        {"IP", long_line.c_str(), -5, {}},
    };
    for (const NetCase &c : cases) {
        u8 buf[16];
        std::memset(buf, 0xAA, sizeof(buf));
        const int n = okl_manager_parse_netstring(c.name, c.line, buf, 16);
        EXPECT_EQ(c.count, n) << c.name << " '" << c.line << "'";
        // A count of -5 skips the loop, so the buffer is not checked after a refused line.
        for (int i = 0; i < c.count && i < 6; ++i)
            EXPECT_EQ(c.bytes[i], buf[i]) << c.line << " byte " << i;
    }
    // At most buflen bytes are stored; the count tells the caller there were more.
    u8 small[4];
    std::memset(small, 0, sizeof(small));
    EXPECT_EQ(6, okl_manager_parse_netstring("MAC", "01:02:03:04:05:06", small, 4));
    EXPECT_EQ(4, small[3]);
    EXPECT_EQ(-1, okl_manager_parse_netstring(nullptr, "1.2.3.4", small, 4));
    EXPECT_EQ(-1, okl_manager_get_netstring_fromdb(1, nullptr, small, 4));
}

// ---- start-up: every slot finished while the counts differ ------------------------------

class StartupPass : public ::testing::Test {
protected:
    // Leaves four finished cards and start-up still running. Counters are set to disagree, 4
    // finished against 3 present, so a test for equal counts cannot end start-up.
    void SetUp() override
    {
        m_sys_run_flag = 1;
        m_sys_reboot_flag = 0;
        matrixObj.pmatrixDllHandle = nullptr;
        matrixObj.slot_total_number = 4;
        matrixObj.port_total_number = 8;
        matrixObj.card_obj_array.clear();
        // Slot numbers start at 1 and array positions at 0, so slot 3 is element 2.
        for (u32 slot = 1; slot <= 4; ++slot) {
            auto card = std::make_unique<CModuleCard>();
            // Defaults go in first, so that they cannot overwrite the slot number and flag set
            // below.
            okl_card_set_default(card.get());
            card->obj_attribute.slot_id = slot;
            card->init_flag = kInitFlagFinished;
            matrixObj.card_obj_array.push_back(std::move(card));
        }
        // A slot absent at start was counted too: more finished than present.
        matrixObj.init_ack_card_number = 3;
        matrixObj.init_over_card_number = 4;
        // A value of 1 means start-up is still in progress; the tests watch for it to become 0.
        matrixObj.own_devblock_flag = 1;
        matrixObj.app_devblock_flag = 0;
        matrixObj.time_start_us = okl_hwsrv_now_us();
    }
    // The slot total is cleared along with the array, so it does not announce cards that are gone.
    void TearDown() override
    {
        matrixObj.card_obj_array.clear();
        matrixObj.slot_total_number = 0;
        matrixObj.own_devblock_flag = 0;
    }
};

// Twenty passes over four slots go round several times. Each must return the pause, even with no
// card left to work on, because the card thread relies on it to avoid spinning.
TEST_F(StartupPass, EveryPassPausesAndTheCountsAloneDoNotEndIt)
{
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(hwsrv::kCardPassPauseMs, okl_card_work_pass()) << "pass " << i;
        EXPECT_EQ(1, matrixObj.own_devblock_flag.load());
    }
    EXPECT_EQ(4u, matrixObj.init_over_card_number.load()) << "finished slots are not counted again";
}

TEST_F(StartupPass, TheTimeRuleEndsIt)
{
    // The limit is in milliseconds and the clock in microseconds, hence the factor 1000: 59,000 ms
    // becomes 59,000,000 us back in time.
    matrixObj.time_start_us = okl_hwsrv_now_us() - (hwsrv::kStartupLimitMs - 1000) * 1000;
    EXPECT_EQ(hwsrv::kCardPassPauseMs, okl_card_work_pass());
    EXPECT_EQ(1, matrixObj.own_devblock_flag.load()) << "59 s are not 60";
    // Exactly the limit is enough, since the clock can only have moved on when the pass reads it.
    matrixObj.time_start_us = okl_hwsrv_now_us() - hwsrv::kStartupLimitMs * 1000;
    EXPECT_EQ(hwsrv::kCardPassPauseMs, okl_card_work_pass());
    EXPECT_EQ(0, matrixObj.own_devblock_flag.load());
}

// Starts from 4 present and 3 finished, so finishing slot 3 makes the counts equal and ends
// start-up by the count rule, long before the time rule.
TEST_F(StartupPass, FinishedSlotsArePassedOverWithoutAPause)
{
    // Slot 3 alone still has work: a working card seen twice more finishes start-up.
    CModuleCard *card = matrixObj.card_obj_array[2].get();
    card->obj_attribute.card_status = em_matrix_card_normal;
    // The step time starts now, so that the card is not seen as long overdue in its step.
    card->time_step_start = okl_hwsrv_now_us();
    card->init_flag = kInitFlagPresent;
    matrixObj.init_ack_card_number = 4;
    matrixObj.init_over_card_number = 3;
    EXPECT_EQ(hwsrv::kCardPassPauseMs, okl_card_work_pass());
    // One pass moves the flag by one step only; the second pass has to bring it to finished.
    EXPECT_EQ(kInitFlagPresent + 1, card->init_flag) << "the first pass reaches slot 3 whatever slot is next";
    EXPECT_EQ(hwsrv::kCardPassPauseMs, okl_card_work_pass());
    EXPECT_EQ(kInitFlagFinished, card->init_flag);
    EXPECT_EQ(0, matrixObj.own_devblock_flag.load()) << "two passes visit slot 3 twice and end start-up";
}

// Returns the processor time used by thread t, not elapsed time, so sleeping adds nothing. For
// example, 1 s and 500,000,000 ns give 1500 ms. A failed clock call gives -1, which the caller
// checks for.
double thread_cpu_ms(pthread_t t)
{
    clockid_t cid;
    struct timespec ts{};
    if (pthread_getcpuclockid(t, &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs the real thread function to see that it honours the pause. Checks are EXPECT and not
// ASSERT, because an early return would destroy a joinable std::thread and end the process.
TEST_F(StartupPass, TheCardThreadIdlesUntilTheTimeRule)
{
    std::thread worker(pthread_card_work);
    std::this_thread::sleep_for(1s);
    const double cpu = thread_cpu_ms(worker.native_handle());
    EXPECT_GE(cpu, 0.0);
    // The thread has lived for about 1 s, so 250 ms allows a quarter of one core; a loop without
    // pauses would use far more.
    EXPECT_LT(cpu, 250.0) << "the card thread spins";
    EXPECT_EQ(1, matrixObj.own_devblock_flag.load());
    // Moves the start back while the worker runs, which saves waiting out the real limit.
    matrixObj.time_start_us = okl_hwsrv_now_us() - hwsrv::kStartupLimitMs * 1000;
    // Polls with a 2 s bound, so a worker that never ends start-up fails the test instead of
    // hanging it here.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (matrixObj.own_devblock_flag.load() == 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(0, matrixObj.own_devblock_flag.load());
    // The flag must be cleared before join, since it is what tells the worker to leave its loop.
    m_sys_run_flag = 0;
    worker.join();
}

// ---- one-shot timer events ---------------------------------------------------------------

std::atomic<int> g_runs{0};
std::atomic<long long> g_ran_at{0};
std::atomic<int> g_seen_value{0};

// Uses the steady clock, so a change of the system time cannot distort a measured delay.
long long steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Default callback of make_job. It reads the value only when the length matches an int, so a job
// without data still counts as a run.
void count_job(okl_event_param_t *p)
{
    if (p->val != nullptr && p->len == sizeof(int))
        g_seen_value = *static_cast<int *>(p->val);
    // The run counter is raised last. Tests wait on it, so once they see 1 the time and the value
    // are already stored.
    g_ran_at = steady_ms();
    ++g_runs;
}

// Builds a job for okl_event_create, which takes over the record and its data and frees them. Both
// therefore come from the C heap, and a test must not touch them after the call. The calloc leaves
// the data null and its length 0 when with_data is false.
okl_event_t *make_job(long sec, long nsec, int value, bool with_data, void (*fn)(okl_event_param_t *) = count_job)
{
    auto *job = static_cast<okl_event_t *>(std::calloc(1, sizeof(okl_event_t)));
    job->timerid = OKL_EVENT_INVALID;
    job->timecount.tv_sec = sec;
    job->timecount.tv_nsec = nsec;
    if (with_data) {
        auto *v = static_cast<int *>(std::malloc(sizeof(int)));
        *v = value;
        job->param.val = v;
        job->param.len = sizeof(int);
    }
    job->func = fn;
    return job;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_runs = 0;
        g_ran_at = 0;
        g_seen_value = 0;
    }
    // Removes whatever a test left armed, so a late job cannot raise the counters of the next
    // test.
    void TearDown() override { okl_event_destroy_all(); }
};

TEST_F(Events, RunsOnceAfterItsDelayAndFreesItsData)
{
    // Taken before the timer is created, so the measured time covers the whole delay. Rounding
    // both times down to milliseconds cannot turn a true 300 ms into 299.
    const long long created = steady_ms();
    ASSERT_NE(OKL_EVENT_INVALID, okl_event_create(make_job(0, 300 * 1000000L, 42, true)));
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (g_runs.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(1, g_runs.load());
    EXPECT_GE(g_ran_at.load() - created, 300);
    EXPECT_EQ(42, g_seen_value.load());
    // Another 700 ms covers two further periods of 300 ms, so a repeating timer would be counted.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(1, g_runs.load()) << "one shot only";
    // The data and the record are freed by the module: the leak checker would report them.
}

TEST_F(Events, NullDataIsAllowed)
{
    ASSERT_NE(OKL_EVENT_INVALID, okl_event_create(make_job(0, 1000000L, 0, false)));
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (g_runs.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(1, g_runs.load());
}

// The state of an armed job is its remaining time in milliseconds: just after creation at most
// 30000, with 1 s of slack for a slow machine. Once destroyed, the id is unknown and both calls
// give -1.
TEST_F(Events, ThirtySecondJobIsArmedAndCanBeDestroyed)
{
    const timer_t id = okl_event_create(make_job(30, 0, 1, true));
    ASSERT_NE(OKL_EVENT_INVALID, id);
    const long left = okl_event_state(id);
    EXPECT_GT(left, 29000);
    EXPECT_LE(left, 30000);
    EXPECT_EQ(0, okl_event_destroy(id));
    EXPECT_EQ(-1, okl_event_state(id));
    EXPECT_EQ(-1, okl_event_destroy(id));
    EXPECT_EQ(0, g_runs.load());
}

// A refused job is still taken over by the module, so the test frees neither the record nor its
// data.
TEST_F(Events, AJobWithoutAFunctionIsFreedAndRefused)
{
    EXPECT_EQ(OKL_EVENT_INVALID, okl_event_create(make_job(0, 1000, 0, true, nullptr)));
    EXPECT_EQ(OKL_EVENT_INVALID, okl_event_create(nullptr));
}

// These two flags belong to a single test; the fixture does not reset them.
std::atomic<bool> g_slow_started{false};
std::atomic<bool> g_slow_done{false};

// Stays busy for 400 ms, and sets the done flag last so that it proves the job ran to its end.
void slow_job(okl_event_param_t *)
{
    g_slow_started = true;
    std::this_thread::sleep_for(400ms);
    g_slow_done = true;
}

TEST_F(Events, DestroyAllWaitsForARunningJobAndDropsArmedOnes)
{
    ASSERT_NE(OKL_EVENT_INVALID, okl_event_create(make_job(0, 1000000L, 0, true, slow_job)));
    ASSERT_NE(OKL_EVENT_INVALID, okl_event_create(make_job(5, 0, 7, true)));
    const auto until = std::chrono::steady_clock::now() + 3s;
    // The slow job must be running before the teardown call; otherwise it could be dropped as
    // merely armed and the wait would not be tested.
    while (!g_slow_started.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(g_slow_started.load());
    okl_event_destroy_all();
    EXPECT_TRUE(g_slow_done.load()) << "returned before the running job ended";
    // Only the 5 s job uses count_job, so zero runs shows that it was dropped and not run early.
    EXPECT_EQ(0, g_runs.load());
}

}  // namespace
