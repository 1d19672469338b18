// Orderly stop of okl_hwsrv (SIGTERM during start-up and while running) and the refusal
// of a second server.
#include <sys/wait.h>

#include "hwsrv_sbx_support.h"
#include "okl_intra_matrix_dll.h"

namespace {

using namespace hwsrvtest;

// Linux shows POSIX shared memory as files under /dev/shm, so a plain file check can find it. No
// slash is added here: the instance name has to bring its own.
std::string shm_file() { return "/dev/shm" + okl_root_instance(OKL_XBAR_SHM_NAME); }

// A server killed by the signal itself has WIFEXITED false, so it does not pass as an exit with 0.
bool exited_with(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Stops the server with SIGTERM: status 0 within 5 s (a busy machine's patience), the pid file and the shared memory
// gone.
void expect_orderly_stop(okltest::Program &server)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int status = server.stop(SIGTERM, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(5s));
    EXPECT_TRUE(exited_with(status, 0)) << "status " << status;
    EXPECT_FALSE(exists(pid_file()));
    EXPECT_FALSE(exists(shm_file())) << shm_file();
}

class Stop : public ::testing::Test {
protected:
    void SetUp() override { HWSRV_REQUIRE_CHASSIS(); }
};

TEST_F(Stop, DuringTheWaitForTheAttachedBoards)
{
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    // The boards are read no sooner than 3 s after the lock, so half a second lands inside that
    // wait.
    std::this_thread::sleep_for(500ms);
    expect_orderly_stop(*server);
    EXPECT_NE("", log.wait_for("OKLEN MATRIX SERVER Over", 1s));
}

TEST_F(Stop, WhileCardsAreInitialised)
{
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("START MAIN LOOP", 15s));
    // State 2 is normal. Waiting for the first such line, not for the end of start-up, lets the
    // signal arrive while other slots may still be initialising.
    ASSERT_NE("", log.wait_for("workstatus change to 2", 10s));
    expect_orderly_stop(*server);
    EXPECT_TRUE(log.contains("card work child thread over"));
    EXPECT_TRUE(log.contains("irq work child thread over"));
}

TEST_F(Stop, WhileRunningAndANewServerStartsAfterwards)
{
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("INIT over time =", 40s));
    // Stays open across the stop and the restart: the files must go even with an application
    // attached.
    App app;
    ASSERT_TRUE(app.opened());
    expect_orderly_stop(*server);

    auto next = start_server();
    EXPECT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    EXPECT_TRUE(next->running());
    expect_orderly_stop(*next);
}

TEST_F(Stop, ASecondServerIsRefused)
{
    Log log;
    auto first = start_server();
    ASSERT_NE("", log.wait_for("Get Device LOCK = ", 10s));
    // The line holds the owner's pid, so a rewrite by the second server would show.
    const std::string line = okltest::read_file(pid_file());

    auto second = start_server();
    const int status = second->wait(10s);
    // Exit codes keep only their low eight bits, so -1 would also arrive as 255.
    EXPECT_TRUE(exited_with(status, 255)) << "status " << status;
    EXPECT_NE("", log.wait_for("Open Matrix DLL failed!", 2s));
    EXPECT_TRUE(first->running());
    EXPECT_EQ(line, okltest::read_file(pid_file())) << "the first server's pid file is left alone";
    // The refused server's exit must not remove the memory the first still uses.
    EXPECT_TRUE(exists(shm_file()));
    expect_orderly_stop(*first);
}

}  // namespace
