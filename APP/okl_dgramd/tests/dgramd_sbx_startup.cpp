// okl_dgramd's command line and start-up, without a core session running.
#include "srv_sbx_support.h"

using namespace srvtest;

// Runs okl_dgramd as a child process and judges it by exit status, output and log lines. The cases
// cover runs ended by their arguments, a run that idles until a signal, and starts that fail. Each
// first requires the binary; where a Log is used, it is created before the process starts.
TEST(DgramdStartup, CommandLine)
{
    SRV_REQUIRE(bin("okl_dgramd"));
    Log log;
    std::string out;
    EXPECT_EQ(255, okltest::run({bin("okl_dgramd")}, &out));
    EXPECT_NE("", log.wait_for("argc less"));
    EXPECT_EQ(255, okltest::run({bin("okl_dgramd"), "-q"}, &out));
    EXPECT_EQ(0, okltest::run({bin("okl_dgramd"), "--help"}, &out));
    EXPECT_NE(std::string::npos, out.find("Usage: " + bin("okl_dgramd") + " [OPTION] -p [listen_port]\n")) << out;
    EXPECT_EQ(0, okltest::run({bin("okl_dgramd"), "-v"}, &out));
    EXPECT_EQ(0u, out.find(bin("okl_dgramd") + "  v01.00.0000(")) << out;
}

TEST(DgramdStartup, PortZeroOrNegativeIdlesUntilAHandledSignal)
{
    SRV_REQUIRE(bin("okl_dgramd"));
    for (const char *port : {"0", "-1"}) {
        for (int sig : {SIGHUP, SIGINT}) {
            Log log;
            Server srv({bin("okl_dgramd"), "-p", port});
            // A signal sent before the handlers are installed would kill the process by default
            // action, and exit status 2 would never appear.
            ASSERT_TRUE(okltest::eventually([&] { return catches_signals(srv.pid()); }));
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(srv.running());
            EXPECT_EQ(2, exit_status(srv.stop(sig))) << port << " " << sig;
            EXPECT_NE("", log.wait_for("pause ,wakeup:"));
        }
    }
}

TEST(DgramdStartup, WithoutALibrarySessionItEnds)
{
    SRV_REQUIRE(bin("okl_dgramd"));
    expect_ends_logging({bin("okl_dgramd"), "-p", "50000"}, {"okl_xbar_open failed"});
}

TEST(DgramdStartup, PortInUseEndsIt)
{
    SRV_REQUIRE(bin("okl_dgramd"));
    // The test's own socket holds the port until the daemon has failed to bind.
    const int s = occupy_port(SOCK_DGRAM, 50001);
    ASSERT_GE(s, 0) << "the port could not be taken";
    expect_ends_logging({bin("okl_dgramd"), "-p", "50001"}, {"UDP Server Bind failed(", "open okl_dgramd param:"});
    close(s);
}
