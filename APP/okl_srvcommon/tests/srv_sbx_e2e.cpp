// End to end on the simulated chassis with the real hardware server and the ASCII protocol
// library: clients of the TCP server, of the relay to the UDP server and of the RS-232
// port switch video, see the route in the crosspoint and hear notification lines.
#include "hwsrv_sbx_support.h"
#include "srv_sbx_support.h"

using namespace srvtest;

namespace {

const std::string kOk = "~01@ OK\r\n";

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !exists(bin("okl_hwsrv")) || !exists(real_cmdset()))
            return;
        Log log;
        hwsrv_ = new okltest::Program({bin("okl_hwsrv")});
        ready_ = !log.wait_for("INIT over time =", 90s).empty();
        // What the main application does at its start: directions restored, device normal.
        app_ = new hwsrvtest::App("okl_hub", false);
        ready_ = ready_ && app_->opened() && app_->ask("setdirs") != "0" && app_->ask("setstat 1") == "0";
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
        delete hwsrv_;
        hwsrv_ = nullptr;
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (!exists(bin("okl_hwsrv")))
            GTEST_SKIP() << "okl_hwsrv is not built: no core for the end-to-end checks";
        if (!exists(real_cmdset()))
            GTEST_SKIP() << "libokl_cmdset is not built";
        ASSERT_TRUE(ready_) << "okl_hwsrv did not bring the chassis up";
    }
    static int routed_input(int out) { return okltest::simctl({"xpt"})["routes"][out - 1]["input"].asInt(); }

    static okltest::Program *hwsrv_;
    static hwsrvtest::App *app_;
    static bool ready_;
};

okltest::Program *EndToEnd::hwsrv_ = nullptr;
hwsrvtest::App *EndToEnd::app_ = nullptr;
bool EndToEnd::ready_ = false;

}  // namespace

TEST_F(EndToEnd, TcpClientsSwitchVideoAndHearEachOther)
{
    Server srv({bin("okl_streamd"), "-p", "5000"});
    ASSERT_TRUE(tcp_ready(5000));
    std::this_thread::sleep_for(100ms);
    std::vector<std::unique_ptr<TcpClient>> c;
    for (int i = 0; i < 32; ++i) {
        c.push_back(std::make_unique<TcpClient>(5000));
        c.back()->send("#\r#VID? 17\r");
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(c[i]->expect(kOk, 10s)) << i;
        EXPECT_TRUE(c[i]->expect("~01@VID ", 10s)) << i;
        EXPECT_TRUE(c[i]->expect("\r\n")) << i;
    }
    c.resize(2);
    std::this_thread::sleep_for(500ms);  // the closed clients' slots are let go

    // A's thread: the one that appears in the server when A connects.
    const std::set<long> before = srv.tasks();
    TcpClient a(5000);
    a.send("#\r");
    ASSERT_TRUE(a.expect(kOk));
    const long tid_a = new_task(srv, before);
    ASSERT_GT(tid_a, 0);

    a.send("#VID 1>17\r");
    EXPECT_TRUE(a.expect("~01@VID 1>17 \r\n", 10s)) << a.pending();
    EXPECT_TRUE(okltest::eventually([] { return routed_input(17) == 1; }));

    // The notification the application then writes: every client but A.
    ASSERT_TRUE(srv.write_stdin("$P" + std::to_string(srv.pid()) + "T" + std::to_string(tid_a) +
                                "#ext-echo-cmd vid,1>17\r"));
    for (auto &x : c)
        EXPECT_TRUE(x->expect("~01@VID 1>17 \r\n"));
    a.send("#\r");
    EXPECT_TRUE(a.expect(kOk));
    EXPECT_EQ("", a.skipped());
}

TEST_F(EndToEnd, RelayToTheDatagramServer)
{
    Server udp({bin("okl_dgramd"), "-p", "50000"});
    ASSERT_TRUE(udp_bound(50000));
    Server relay({bin("okl_relayd"), "-T", "6000", "-U", "50000"});
    ASSERT_TRUE(tcp_ready(6000));
    std::this_thread::sleep_for(100ms);
    TcpClient t(6000);
    t.send("#\r");
    ASSERT_TRUE(t.expect(kOk, 10s));
    t.send("#VID 3>18\r");
    EXPECT_TRUE(t.expect("~01@VID 3>18 \r\n", 10s)) << t.pending();
    EXPECT_TRUE(okltest::eventually([] { return routed_input(18) == 3; }));

    // A line of three commands is answered in three pieces: a peer that asks gets them one
    // datagram each; the same line on standard input sends the same pieces to every
    // registered peer, the relay's client among them.
    const std::string line = "EXT-ECHO-CMD PA,1|EXT-ECHO-CMD PB,2|VID? 18";
    UdpPeer p;
    p.send_to(50000, "#" + line + "\r");
    const std::vector<std::string> asked = p.datagrams(3s, 3);
    ASSERT_EQ(3u, asked.size());
    EXPECT_EQ("~01@PA 1 \r\n", asked[0]);
    EXPECT_EQ("~01@PB 2 \r\n", asked[1]);
    EXPECT_EQ(0u, asked[2].find("~01@VID ")) << asked[2];
    ASSERT_TRUE(udp.write_stdin("$P0T0#" + line + "\r"));
    EXPECT_EQ(asked, p.datagrams(3s, 3));
    EXPECT_TRUE(t.expect(asked[0] + asked[1] + asked[2]));
    EXPECT_EQ("", t.skipped());
}

TEST_F(EndToEnd, SerialPortSwitchesVideo)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    ASSERT_TRUE(peer.ok());
    Server srv({bin("okl_seriald"), "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC2"});
    bool up = false;
    for (int i = 0; i < 40 && !up && srv.running(); ++i) {
        peer.send("#\r");
        up = peer.expect(kOk, 250ms);
    }
    ASSERT_TRUE(up);
    peer.take(100ms);
    peer.send("#VID 5>21\r");
    EXPECT_TRUE(peer.expect("~01@VID 5>21 \r\n", 10s)) << peer.pending();
    EXPECT_TRUE(okltest::eventually([] { return routed_input(21) == 5; }));
    ASSERT_TRUE(srv.write_stdin("#ext-echo-cmd vid,5>21\r"));
    EXPECT_TRUE(peer.expect("~01@VID 5>21 \r\n"));
}
