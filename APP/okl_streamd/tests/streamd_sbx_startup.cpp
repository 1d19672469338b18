// okl_streamd's command line and start-up, without a core session running.
#include "srv_sbx_support.h"

using namespace srvtest;

TEST(StreamdStartup, CommandLine)
{
    SRV_REQUIRE(bin("okl_streamd"));
    Log log;
    std::string out;
    // An exit status keeps eight bits, so 255 is what a return of -1 looks like from outside.
    EXPECT_EQ(255, okltest::run({bin("okl_streamd")}, &out));
    EXPECT_NE("", log.wait_for("argc less"));
    EXPECT_EQ(255, okltest::run({bin("okl_streamd"), "-x"}, &out));
    EXPECT_EQ(0, okltest::run({bin("okl_streamd"), "-h"}, &out));
    EXPECT_NE(std::string::npos, out.find("okl_streamd  v01.00.0000(")) << out;
    EXPECT_NE(std::string::npos, out.find("Usage: " + bin("okl_streamd") + " [OPTION] -p [port] [devfile]\n")) << out;
    EXPECT_EQ(0, okltest::run({bin("okl_streamd"), "--version"}, &out));
    // Found at position 0: the version text has to begin with the path the program was started by.
    EXPECT_EQ(0u, out.find(bin("okl_streamd") + "  v01.00.0000(")) << out;
}

TEST(StreamdStartup, PortZeroIdlesUntilAHandledSignal)
{
    SRV_REQUIRE(bin("okl_streamd"));
    // Each signal ends the server, so each needs a new one. Waiting for the log line makes sure it
    // is idling before the signal is sent.
    for (int sig : {SIGHUP, SIGTERM, SIGPIPE, SIGINT}) {
        Log log;
        Server srv({bin("okl_streamd"), "-p", "0"});
        ASSERT_NE("", log.wait_for("TCP Server Port is Zero")) << sig;
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(srv.running());
        EXPECT_EQ(2, exit_status(srv.stop(sig))) << sig;
        EXPECT_TRUE(log.contains("pause ,wakeup:")) << sig;
    }
}

TEST(StreamdStartup, WithoutALibrarySessionItEnds)
{
    SRV_REQUIRE(bin("okl_streamd"));
    expect_ends_logging({bin("okl_streamd"), "-p", "5000"}, {"okl_xbar_open failed"});
}

TEST(StreamdStartup, PortInUseEndsIt)
{
    SRV_REQUIRE(bin("okl_streamd"));
    // The test holds the port itself. No core session runs here either, so the bind failure has to
    // be reported without one.
    const int s = occupy_port(SOCK_STREAM, 5001);
    ASSERT_GE(s, 0) << "the port could not be taken";
    expect_ends_logging({bin("okl_streamd"), "-p", "5001"}, {"TCP Server Bind failed:"});
    close(s);
}
