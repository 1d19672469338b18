// A chassis whose device type gives no usable size: the server refuses to start, with
// status 255, and leaves nothing behind.
#include <sys/wait.h>

#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(BadChassis, NoUsableDeviceType)
{
    HWSRV_REQUIRE_CHASSIS();
    Log log;
    auto server = start_server();
    const int status = server->wait(15s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
    EXPECT_NE("", log.wait_for("Open Matrix DLL failed!", 2s));
    EXPECT_FALSE(exists(pid_file()));
    EXPECT_FALSE(log.contains("Get Device LOCK"));
}
