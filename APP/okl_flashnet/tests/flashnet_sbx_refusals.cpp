// okl_flashnet's start refusals: every one exits 255 before anything is stopped.
#include <sys/wait.h>

#include "flashnet_sbx_support.h"

namespace {

using namespace flashnettest;

class FlashnetRefusal : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        lay_out_device_programs();
        victim_ = standin("okl_hwsrv");
        ASSERT_TRUE(okltest::eventually([] { return procs_named("okl_hwsrv").size() == 1; }));
        okltest::write_file(upload_record(), std::string(256, 'r'));
        okltest::write_file(okltest::path("/etc/okl/ifcfg/UDP_PORT"), "50000\n");
    }
    // Runs the server to its end: its exit status (-1 when it did not end).
    int run_server()
    {
        okltest::Program server({flashnet_bin()});
        const int st = server.wait(10s);
        if (st == -1)
            server.stop(SIGINT);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    void expect_nothing_stopped()
    {
        EXPECT_TRUE(victim_->running());
        EXPECT_TRUE(procs_named("okl_flasher").empty());
        EXPECT_TRUE(exists(upload_record()));
    }
    std::unique_ptr<okltest::Program> victim_;
};

TEST_F(FlashnetRefusal, EmptyStartFileIsRemoved)
{
    write_start_file("");
    EXPECT_EQ(255, run_server());
    EXPECT_FALSE(exists(start_file()));
    expect_nothing_stopped();
}

TEST_F(FlashnetRefusal, FewerThanSixNumbers)
{
    for (const char *text : {"3,19200,8,0,1 ", "garbage"}) {
        write_start_file(text);
        EXPECT_EQ(255, run_server()) << text;
        EXPECT_FALSE(exists(start_file())) << text;
        expect_nothing_stopped();
    }
}

TEST_F(FlashnetRefusal, MissingStartFile)
{
    unlink(start_file().c_str());
    EXPECT_EQ(255, run_server());
    expect_nothing_stopped();
}

// A port outside 1..65535 (or a line that is not a number) is refused before the start
// file is even read.
TEST_F(FlashnetRefusal, BadUdpPort)
{
    for (const char *port : {"0\n", "abc\n", "70000\n", "-5\n"}) {
        write_start_file("3,19200,8,0,1,0 ");
        okltest::write_file(okltest::path("/etc/okl/ifcfg/UDP_PORT"), port);
        EXPECT_EQ(255, run_server()) << port;
        EXPECT_TRUE(exists(start_file())) << port;
        expect_nothing_stopped();
    }
}

}  // namespace
