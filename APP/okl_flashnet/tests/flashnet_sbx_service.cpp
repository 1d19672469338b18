// okl_flashnet in the sandbox: it stops the hardware server, panel, monitor and web server
// (by exact name), keeps its start file, drops the upload record, bridges slot 3, answers
// the datagram table on the configured UDP port and restarts the bridge on request.
#include <sys/wait.h>

#include "flashnet_sbx_support.h"

namespace {

using namespace flashnettest;

constexpr int kPort = 50000;  // the stand-in okl_ifcfg's UDP_PORT

Json::Value slot(int s) { return okltest::simctl({"status", std::to_string(s)}); }
int reg(const char *addr) { return okltest::simctl({"reg", addr})["value"].asInt(); }
std::vector<int> routed()
{
    std::vector<int> r;
    const Json::Value s = okltest::simctl({"status"});
    for (const Json::Value &v : s["uart"]["routed"])
        r.push_back(v.asInt());
    return r;
}

// Exactly one bridge, and its arguments.
std::string the_bridge()
{
    // None or several bridges both give an empty string, so waiting for text here waits for
    // exactly one.
    const auto p = procs_named("okl_flasher");
    return p.size() == 1 ? cmdline(p[0]) : "";
}

class FlashnetService : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (!exists(okltest::path("/dev/sppchar.sock")))
            GTEST_SKIP() << "simulated chassis not running";
        lay_out_device_programs();
    }
    void TearDown() override
    {
        // The server goes first, so that it cannot start another bridge. SIGINT ends it without
        // stopping its bridge, which is why that is killed separately.
        if (server_)
            server_->stop(SIGINT);
        kill_named("okl_flasher");
    }
    std::unique_ptr<okltest::Program> server_;
};

TEST_F(FlashnetService, StopsTheSystemBridgesAndServes)
{
    // A pid file left by an earlier run would end the wait below before this okl_hwsrv is up.
    unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
    okltest::Program hwsrv({"okl_hwsrv"});
    ASSERT_TRUE(okltest::eventually([] { return exists(okltest::path("/var/run/okl_xbar_dll.pid")); }));
    std::vector<std::unique_ptr<okltest::Program>> stopped;
    for (const char *name : {"okl_panel", "okl_sentry", "thttpd", "webserver_deamo"})
        stopped.push_back(standin(name));
    // Names that only contain a stopped program's name are left alone.
    auto decoy = standin("okl_panel_menu");
    auto decoy2 = standin("my_thttpd");
    ASSERT_TRUE(okltest::eventually([] { return procs_named("webserver_deamo").size() == 1; }));
    write_start_file("3,19200,8,0,1,0 ");
    okltest::write_file(upload_record(), std::string(256, 'r'));

    server_ = std::make_unique<okltest::Program>(std::vector<std::string>{flashnet_bin()});
    // The bridge is started last, so once it appears the stopping and the file handling checked
    // below are done.
    ASSERT_TRUE(okltest::eventually([] { return !the_bridge().empty(); }, 10s));
    EXPECT_NE(std::string::npos, the_bridge().find("--baud 19200 --data 8 --parity 0 --stop 1 --wait 0 3"))
        << the_bridge();
    // The programs must have died from a signal, not exited by themselves.
    EXPECT_TRUE(WIFSIGNALED(hwsrv.wait(5s)));
    for (auto &p : stopped)
        EXPECT_TRUE(WIFSIGNALED(p->wait(5s)));
    EXPECT_TRUE(decoy->running());
    EXPECT_TRUE(decoy2->running());
    EXPECT_TRUE(exists(start_file()));
    EXPECT_FALSE(exists(upload_record()));
    EXPECT_NE(std::string::npos, okltest::read_file(okltest::path("/tmp/standin.log")).find("kill_matrix_app.sh"));
    // The bridge sets the route itself after it starts, so the route may come later than the
    // process.
    ASSERT_TRUE(okltest::eventually([] { return routed() == std::vector<int>{3}; }));
    EXPECT_TRUE(slot(3)["powered"].asBool());
    EXPECT_FALSE(slot(1)["powered"].asBool());

    UdpClient client(kPort);
    // The lower-case request comes back in capitals because the reply echoes the converted text.
    EXPECT_EQ("~01@MODULE-ISP POWERON,5 OK\r\n", client.ask("#module-isp poweron,5"));
    EXPECT_TRUE(slot(5)["powered"].asBool());
    // The slot number ends at the carriage return, but the echo keeps it, so it stands before "
    // OK".
    EXPECT_EQ("~01@MODULE-ISP POWEROFF,5\r OK\r\n", client.ask("#MODULE-ISP POWEROFF,5\r"));
    EXPECT_FALSE(slot(5)["powered"].asBool());
    EXPECT_TRUE(slot(3)["powered"].asBool());
    EXPECT_EQ("~01@MODULE-ISP POWERON,* OK\r\n", client.ask("#MODULE-ISP POWERON,*"));
    EXPECT_EQ(0xFF, reg("0x110"));
    EXPECT_EQ(0xFF, reg("0x120"));
    EXPECT_EQ("~01@MODULE-ISP POWEROFF,* OK\r\n", client.ask("#MODULE-ISP POWEROFF,*"));
    EXPECT_EQ(0, reg("0x110"));
    EXPECT_EQ(0, reg("0x120"));
    // Switching every slot off leaves this bit set, as it belongs to the network switch.
    EXPECT_EQ(2, reg("0x130"));

    const std::string word40 = "#" + std::string(39, 'W');
    std::string long_dgram = "#MODULE-ISP POWERON,*";
    // The command takes 21 characters and the filler 2027, which makes the largest datagram the
    // server reads whole.
    long_dgram.resize(2048, 'x');
    struct Case {
        std::string dgram;
        std::string reply;
    } errors[] = {
        {"#MODULE-ISP POWERON,18", "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,14400,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,1", "~01@MODULE-ISP ERR 001\r\n"},
        {"#ISP 5,115200,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
        {word40 + " 5,115200,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
        {"hello", "~01@MODULE-ISP ERR 001\r\n"},
    };
    // Error 3 covers a bad slot, speed or first word beside complete numbers; error 1 covers five
    // values or plain text.
    for (const Case &c : errors)
        EXPECT_EQ(c.reply, client.ask(c.dgram)) << c.dgram;
    const std::string cut = client.ask(long_dgram);
    // 4 characters of head, 118 of echo and 5 of tail make 127, leaving one of the 128 bytes for
    // the terminator.
    EXPECT_EQ(127u, cut.size());
    EXPECT_EQ(0u, cut.find("~01@MODULE-ISP POWERON,*XXX"));
    EXPECT_EQ(" OK\r\n", cut.substr(cut.size() - 5));
    // Nothing above touched the bridge.
    EXPECT_NE(std::string::npos, the_bridge().find(" 3"));

    // A restart: the old bridge killed (and reaped), one new bridge for slot 5.
    const pid_t old = procs_named("okl_flasher").at(0);
    EXPECT_EQ("~01@MODULE-ISP 5,115200,8,0,1,10 OK\r\n", client.ask("#MODULE-ISP 5,115200,8,0,1,10"));
    // The pid must differ too, since the old bridge alone would already satisfy a count of one.
    ASSERT_TRUE(okltest::eventually([&] {
        const auto p = procs_named("okl_flasher");
        return p.size() == 1 && p[0] != old;
    }));
    EXPECT_NE(std::string::npos, the_bridge().find("--baud 115200 --data 8 --parity 0 --stop 1 --wait 10 5"));
    // A killed child that was not reaped would keep its /proc entry, so its absence proves the
    // wait was done.
    EXPECT_FALSE(exists("/proc/" + std::to_string(old)));
    ASSERT_TRUE(okltest::eventually([] { return routed() == std::vector<int>{5}; }));
    // The long datagram had powered every slot again, so slot 3 is off only because the new bridge
    // run switched it off.
    EXPECT_FALSE(slot(3)["powered"].asBool());
}

}  // namespace
