// A core restarted after its pid file was removed (a clean stop removes it; after kill -9
// the start scripts do): applications that opened before the restart follow the new file,
// so their events reach the new core and are fanned out, and the new core's device lock
// excludes them.
#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

struct Restart {
    const char *name;
    int signal;
    bool remove_left_file;
};

const Restart kRestarts[] = {
    {"KilledAndFileRemoved", SIGKILL, true},
    {"StoppedCleanly", SIGTERM, false},
};

class CoreRestart : public ::testing::TestWithParam<Restart> {};

TEST_P(CoreRestart, RunningApplicationReachesTheNewCore)
{
    HWSRV_REQUIRE_CHASSIS();
    const Restart &r = GetParam();
    Log log;
    auto first = start_server();
    ASSERT_NE("", log.wait_for("INIT over time =", 40s));
    App sender("okl_streamd", false);  // opened before the restart, not registered
    ASSERT_TRUE(sender.opened());

    first->stop(r.signal, 5s);
    if (r.remove_left_file) {
        ASSERT_TRUE(exists(pid_file()));
        ASSERT_EQ(0, unlink(pid_file().c_str()));
    }
    ASSERT_FALSE(exists(pid_file()));

    Log restart_log;
    auto second = start_server();
    ASSERT_NE("", restart_log.wait_for("Get Device LOCK = ", 10s));
    EXPECT_EQ("1", sender.ask("getdevlock")) << "the new core's device lock is not seen";
    EXPECT_EQ("-1", sender.ask("devlock 1 0"));
    ASSERT_NE("", restart_log.wait_for("INIT over time =", 40s));

    App listener;  // registered with the new core
    ASSERT_TRUE(listener.opened());
    sender.ask("send 20 515");
    EXPECT_TRUE(listener.wait_event(0x20, 515, 5s)) << "the event did not reach the new core";

    // Once followed, events go straight to the new core.
    Log later;
    sender.ask("send 20 516");
    EXPECT_TRUE(listener.wait_event(0x20, 516, 5s));
    EXPECT_EQ("", later.wait_for("mq_sendto", 300ms));

    EXPECT_EQ("0", sender.ask("devlock 1 0"));
    EXPECT_EQ("0", sender.ask("devlock 0 0"));
    EXPECT_EQ(0, second->stop(SIGTERM, 5s));
}

INSTANTIATE_TEST_SUITE_P(Ways, CoreRestart, ::testing::ValuesIn(kRestarts),
                         [](const ::testing::TestParamInfo<Restart> &i) { return std::string(i.param.name); });

}  // namespace
