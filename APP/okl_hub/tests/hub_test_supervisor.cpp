// The supervisor's starts: the six command lines, fresh arguments, reaping by pid and the stop.
#include "hub_supervisor_fixture.h"

namespace {
using hubtest::Supervisor;
using namespace std::chrono_literals;

TEST_F(Supervisor, FirstPassStartsTheSixServersWithTheirArguments)
{
    // 0x3F has bits 0 to 5 set, one for each of the six servers.
    EXPECT_EQ(0x3F, okl_nlv_daemons_polling_stat());
    ASSERT_TRUE(passes_until([&] {
        for (size_t r = 0; r < 6; ++r)
            if (!started(r, 1))
                return false;
        return true;
    }));
    const auto &f = hubtest::fifo_names();
    // The texts are compared exactly, including the double space in the first line and the
    // trailing space after "-p 0".
    EXPECT_EQ("-s 115200  -m libokl_cmdset.so " + root() + "/dev/ttyPSC2", hubtest::fake_last_args(root(), f[0]));
    EXPECT_EQ("-s 115200 -m libokl_cmdset.so " + root() + "/dev/ttyPSC6", hubtest::fake_last_args(root(), f[1]));
    EXPECT_EQ("-p 50000", hubtest::fake_last_args(root(), f[2]));
    EXPECT_EQ("-p 5000", hubtest::fake_last_args(root(), f[3]));
    EXPECT_EQ("-p 0 ", hubtest::fake_last_args(root(), f[4]));
    EXPECT_EQ("-p 0 ", hubtest::fake_last_args(root(), f[5]));
    // Lines reach every server through its FIFO.
    okl_nlv_daemons_send_msg2son(getpid(), "#ext-echo-cmd vid,1>17\r", 0, nullptr);
    // The servers read their FIFOs in their own time, so each line is waited for before its text
    // is compared.
    for (size_t r = 0; r < 6; ++r)
        EXPECT_TRUE(passes_until([&] { return !hubtest::fake_lines(root(), f[r]).empty(); }, 3s)) << r;
    EXPECT_EQ("#ext-echo-cmd vid,1>17", hubtest::fake_lines(root(), f[0]).at(0));
    EXPECT_EQ("$P" + std::to_string(getpid()) + "T0#ext-echo-cmd vid,1>17", hubtest::fake_lines(root(), f[3]).at(0));
}

struct PortCase {
    const char *tcp_port;
    const char *arg;
};

TEST_F(Supervisor, ExitTwoRestartsWithAFreshArgument)
{
    okl_nlv_daemons_polling_stat();
    const std::string fifo = hubtest::fifo_names()[5];
    ASSERT_TRUE(passes_until([&] { return started(5, 1); }));
    // 5000 and 6000 both lead to "-p 0 ", while 7000 and 7001 are passed on as they are.
    const PortCase cases[] = {{"7000", "-p 7000 "}, {"6000", "-p 0 "}, {"5000", "-p 0 "}, {"7001", "-p 7001 "}};
    size_t starts = 1;
    for (const PortCase &c : cases) {
        // The new port must be stored before the reset, because the restarted server's argument is
        // built from the stored value.
        const char *argv[] = {"okl_ifcfg", "eth0", "TCP_PORT", c.tcp_port, nullptr};
        ASSERT_EQ(0, okl_btool_run_argv(argv));
        okl_xbar_irq_sys_reset_ethport(0);
        // The count goes up with each case, so an earlier start cannot satisfy the wait.
        ++starts;
        ASSERT_TRUE(passes_until([&] { return started(5, starts); })) << c.tcp_port;
        EXPECT_EQ(c.arg, hubtest::fake_last_args(root(), fifo)) << c.tcp_port;
    }
}

TEST_F(Supervisor, OnlyTheServersAreReapedAndTheStopKillsThem)
{
    okl_nlv_daemons_polling_stat();
    ASSERT_TRUE(passes_until([&] { return started(0, 1) && started(5, 1); }));
    // This child is not one of the servers. After the pause it has ended, and if the polling pass
    // collected any child it found, the waitpid below would fail. _exit keeps the copy from
    // running the test program's exit handlers.
    const pid_t other = fork();
    if (other == 0)
        _exit(7);
    std::this_thread::sleep_for(200ms);
    okl_nlv_daemons_polling_stat();
    int st = 0;
    ASSERT_EQ(other, waitpid(other, &st, 0));
    EXPECT_EQ(7, WEXITSTATUS(st));
    // The pids are noted before the stop. Signal 0 still succeeds on an ended child that nobody
    // has collected, so the check after the stop shows that the servers were killed and reaped.
    std::vector<pid_t> pids;
    for (const auto &f : hubtest::fifo_names())
        pids.push_back(hubtest::fake_last_pid(root(), f));
    okl_nlv_daemons_destory();
    for (pid_t p : pids)
        EXPECT_NE(0, kill(p, 0)) << p;
    for (const OBJ_OKL_NLV_DAEMONS_PROCESS &p : m_okl_nlv_daemons_process_list) {
        EXPECT_EQ(0, p.id);
        EXPECT_EQ(em_okl_nlv_proc_stat_have_stop, p.stat);
    }
}

}  // namespace
