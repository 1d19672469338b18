// The supervisor's answers to exit statuses and signal deaths, and the back-off of a server
// that fails at every start.
#include "hub_supervisor_fixture.h"

namespace {
using hubtest::Supervisor;
using namespace std::chrono_literals;

TEST_F(Supervisor, ExitStatusDecidesTheRestart)
{
    okl_nlv_daemons_polling_stat();
    ASSERT_TRUE(passes_until([&] { return started(2, 1) && started(3, 1) && started(4, 1); }));
    const auto &f = hubtest::fifo_names();
    // 7: restarted with the same arguments.
    hubtest::fake_exit_with(root(), f[2], 7);
    kill(hubtest::fake_last_pid(root(), f[2]), SIGINT);  // ends with 2; the next start ends with 7
    ASSERT_TRUE(passes_until([&] { return started(2, 3); }));
    hubtest::fake_clear_exit(root(), f[2]);
    ASSERT_TRUE(passes_until([&] { return started(2, 4); }, 8s));
    EXPECT_EQ("-p 50000", hubtest::fake_last_args(root(), f[2]));
    // SIGKILL: parked, never restarted, its pid forgotten.
    const int pid = hubtest::fake_last_pid(root(), f[3]);
    kill(pid, SIGKILL);
    passes_until([] { return false; }, 2500ms);
    EXPECT_EQ(1u, hubtest::fake_starts(root(), f[3]).size());
    EXPECT_EQ(0, m_okl_nlv_daemons_process_list[3].id);
    EXPECT_EQ(em_okl_nlv_proc_stat_run, m_okl_nlv_daemons_process_list[3].stat);
    EXPECT_EQ(-1, m_okl_nlv_daemons_process_list[3].stdinfd);
    // 0: a reset request; not restarted, the row stays in run with its FIFO closed.
    hubtest::fake_exit_with(root(), f[4], 0);
    kill(hubtest::fake_last_pid(root(), f[4]), SIGINT);
    ASSERT_TRUE(passes_until([&] { return started(4, 2); }));
    passes_until([] { return false; }, 2500ms);
    EXPECT_EQ(2u, hubtest::fake_starts(root(), f[4]).size());
    EXPECT_EQ(em_okl_nlv_proc_stat_run, m_okl_nlv_daemons_process_list[4].stat);
    EXPECT_EQ(-1, m_okl_nlv_daemons_process_list[4].stdinfd);
}

TEST_F(Supervisor, AServerFailingAtEveryStartBacksOff)
{
    const auto &f = hubtest::fifo_names();
    hubtest::fake_exit_with(root(), f[1], 255);
    passes_until([] { return false; }, 8s);
    // Without back-off a start every other pass (about 40 in 8 s); with it at about 0, 1, 3
    // and 7 s. A busy machine only makes fewer, so the count is bounded above; that it is
    // started again at all is waited for.
    EXPECT_LE(hubtest::fake_starts(root(), f[1]).size(), 5u);
    EXPECT_TRUE(passes_until([&] { return started(1, 3); }, 60s)) << "the failing server was not started again";
    const size_t n = hubtest::fake_starts(root(), f[1]).size();
    // Once it runs again, a lasting run resets the back-off.
    hubtest::fake_clear_exit(root(), f[1]);
    EXPECT_TRUE(passes_until([&] { return started(1, n + 1); }, 20s));
}

}  // namespace
