// The whole system as the start script brings it up: the hardware server, okl_hub and the
// real control servers it starts. Clients of every kind hear one client's switch once;
// routes survive a stop, a reset and a factory reset ends in the factory state. The tests
// run in this order: the last two reboot the sandbox.
#include "hub_sbx_whole_system.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

// The port of the additional TCP server. The restart test changes the stored setting to 5200 and
// writes this number back at its end.
constexpr int kExtraTcp = 5100;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        start_whole_system({{"TCP_PORT", kExtraTcp}});
        // A failed ASSERT inside the helper returns from the helper only, so SetUp has to look for
        // it itself before it goes on.
        if (HasFatalFailure())
            return;
        sys_ = shared_system(false);
    }
    // A client that has taken in what the servers sent so far (welcome text, queries).
    static void settle(srvtest::Reader &r) { r.take(1500ms); }

    // Borrowed from shared_system; the fixture does not delete it.
    HubSystem *sys_ = nullptr;
};

// One switch is sent by client A and looked for at five other clients: a second one on the same
// port, the extra port, port 6000, UDP and serial. All of them handshake and are drained first, so
// that what is counted later comes from the switch.
TEST_F(EndToEnd, EveryKindOfClientHearsASwitchOnce)
{
    ASSERT_TRUE(srvtest::tcp_ready(kExtraTcp, 30s));
    ASSERT_TRUE(srvtest::tcp_ready(6000, 30s));
    srvtest::TcpClient a(5000), b(5000), c(kExtraTcp), relay(6000);
    ASSERT_TRUE(a.connected() && b.connected() && c.connected() && relay.connected());
    srvtest::UdpPeer udp;
    srvtest::SerialPeer serial("/dev/client-ttyPSC2");
    ASSERT_TRUE(serial.ok());
    // Datagram peers are known to the server once they have sent something.
    udp.send_to(50000, "#\r");
    ASSERT_TRUE(udp.expect("~01@ OK\r\n", 10s));
    relay.send("#\r");
    ASSERT_TRUE(relay.expect("~01@ OK\r\n", 10s));
    serial.send("#\r");
    ASSERT_TRUE(serial.expect("~01@ OK\r\n", 10s));
    for (srvtest::Reader *r : std::initializer_list<srvtest::Reader *>{&a, &b, &c, &relay, &udp, &serial})
        settle(*r);

    // A switch reply has a blank before the line end, and the notification to the others is the
    // same text.
    const std::string line = "~01@VID 1>17 \r\n";
    ASSERT_TRUE(a.send("#VID 1>17\r"));
    EXPECT_TRUE(a.expect(line, 10s)) << a.pending();
    struct Heard {
        const char *who;
        srvtest::Reader *r;
    };
    for (const Heard &h : {Heard{"B on 5000", &b}, Heard{"C on the extra port", &c}, Heard{"relay", &relay},
                           Heard{"UDP peer", &udp}, Heard{"RS-232", &serial}}) {
        EXPECT_TRUE(h.r->expect(line, 10s)) << h.who << ": " << h.r->pending();
        // The expect above has used up the first copy, so a count of 0 in the following 1.5
        // seconds means the line came exactly once.
        EXPECT_EQ(0u, count(h.r->take(1500ms), line)) << h.who;
    }
    // A's own reply was taken by the expect after the send; any copy found now would be its own
    // switch echoed back as a notification.
    EXPECT_EQ(0u, count(a.take(500ms), line)) << "the originator hears its reply only";
    EXPECT_EQ(1, xpt_input(17));
    EXPECT_TRUE(okltest::eventually([] { return cfg_route(configuration(), "v", 17) == 1; }, 10s));
}

TEST_F(EndToEnd, ThirtyTwoClientsAndTheThirtyThirdIsClosed)
{
    // The vector keeps the connections open for the whole test; a client destroyed early would
    // free its place and the 33rd would be let in.
    std::vector<std::unique_ptr<srvtest::TcpClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<srvtest::TcpClient>(5000));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    // Every one of them is served.
    for (auto &cl : clients)
        cl->send("#\r");
    for (auto &cl : clients)
        EXPECT_TRUE(cl->expect("~01@ OK\r\n", 10s));
    srvtest::TcpClient extra(5000);
    // Either form of refusal is accepted: the connection fails, or it is taken and then closed by
    // the server.
    EXPECT_TRUE(!extra.connected() || extra.wait_eof(10s));
    // Dropping one client leaves 31, so a new one must be served again. The server may need a
    // moment to notice, hence the repeated attempts, each with a fresh connection because a
    // refused one is of no more use.
    clients.pop_back();
    EXPECT_TRUE(okltest::eventually(
        [] {
            srvtest::TcpClient again(5000);
            return again.send("#\r") && again.expect("~01@ OK\r\n", 1s);
        },
        15s));
}

TEST_F(EndToEnd, ServersAreRestartedOrLeftStoppedAsTheirEndAsks)
{
    ASSERT_TRUE(srvtest::tcp_ready(kExtraTcp, 30s));
    const pid_t first = find_process({"okl_streamd", "-p", std::to_string(kExtraTcp)});
    // The search gives -1 when no process matches, and kill with -1 would signal every process it
    // may reach, so the test must stop here.
    ASSERT_GT(first, 0);
    // SIGINT: the server ends with status 2 and comes back with the port set meanwhile.
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "TCP_PORT", "5200"}));
    ASSERT_EQ(0, kill(first, SIGINT));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(srvtest::tcp_ready(5200, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(5s));
    const pid_t second = find_process({"okl_streamd", "-p", "5200"});
    EXPECT_GT(second, 0);
    // A different pid shows that a new process was started, not that the old one moved to another
    // port.
    EXPECT_NE(first, second);
    {
        srvtest::TcpClient c(5200);
        c.send("#\r");
        EXPECT_TRUE(c.expect("~01@ OK\r\n", 10s));
    }
    // SIGKILL: the server stays stopped; the others go on.
    ASSERT_EQ(0, kill(second, SIGKILL));
    // Long enough for a restart to show: the one after SIGINT had to be done within about 5
    // seconds, and none may follow here.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(-1, find_process({"okl_streamd", "-p", "5200"}));
    srvtest::TcpClient gone(5200, 200ms);
    EXPECT_FALSE(gone.connected());
    srvtest::TcpClient a(5000);
    a.send("#\r");
    EXPECT_TRUE(a.expect("~01@ OK\r\n", 10s));
    // The setting outlives this test, so the stored port is put back for the tests that follow.
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "TCP_PORT", std::to_string(kExtraTcp)}));
}

// Routes set by a client, read back after a restart of okl_hub and after a reset.
struct Routes {
    std::vector<std::pair<int, int>> pairs;  // input, output
};

// Pairs inputs from the front of their list with outputs from the back of theirs. It stops at
// three pairs or when either list ends, so the caller checks that it really got three.
Routes pick_routes()
{
    Session s;
    const ChassisPorts c = chassis_ports(s.get());
    Routes r;
    auto in = c.inputs.begin();
    auto out = c.outputs.rbegin();
    for (int i = 0; i < 3 && in != c.inputs.end() && out != c.outputs.rend(); ++i, ++in, ++out)
        r.pairs.emplace_back(*in, *out);
    return r;
}

// Checks each route on the switch chips first, with time for it to be restored, and then through
// the protocol. A failed ASSERT leaves only this function; the calling test carries on.
void expect_routes(const Routes &r, const char *when)
{
    for (const auto &p : r.pairs)
        EXPECT_TRUE(okltest::eventually([&] { return xpt_input(p.second) == p.first; }, 20s))
            << when << ": output " << p.second;
    srvtest::TcpClient q(5000, 30s);
    ASSERT_TRUE(q.connected()) << when;
    for (const auto &p : r.pairs) {
        // A query's answer has no blank before the line end, unlike a switch reply. For the pair
        // 1, 17 the query "#VID? 17" must bring "~01@VID 1>17".
        const std::string reply = "~01@VID " + std::to_string(p.first) + ">" + std::to_string(p.second) + "\r\n";
        q.send("#VID? " + std::to_string(p.second) + "\r");
        EXPECT_TRUE(q.expect(reply, 10s)) << when << ": " << q.pending();
    }
}

// Sets three routes, then reads them back twice: after okl_hub alone was stopped and started, and
// after a reset asked for through the flag file. Both configuration files are read before the stop
// and must be unchanged at the end.
TEST_F(EndToEnd, RoutesAndFilesSurviveAStopAndAReset)
{
    const Routes r = pick_routes();
    ASSERT_EQ(3u, r.pairs.size());
    {
        srvtest::TcpClient a(5000);
        for (const auto &p : r.pairs) {
            const std::string cmd = std::to_string(p.first) + ">" + std::to_string(p.second);
            a.send("#VID " + cmd + "\r");
            ASSERT_TRUE(a.expect("~01@VID " + cmd + " \r\n", 10s)) << a.pending();
        }
    }
    const std::string defaults = read_file("/nandflash/config/okl_hub.cfg");
    const std::string groups = read_file("/nandflash/config/matrix_app_switchgroup.cfg");
    ASSERT_FALSE(defaults.empty());
    // Let the database writes of the events settle.
    std::this_thread::sleep_for(2s);

    ASSERT_EQ(0, WEXITSTATUS(sys_->stop_hub(SIGTERM)));
    ASSERT_TRUE(sys_->start_hub());
    ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
    expect_routes(r, "after a restart of okl_hub");

    // Connected and drained before the flag is written, so that the reset notice finds a listening
    // client and is not mixed with start-up text.
    srvtest::TcpClient a(5000);
    settle(a);
    okltest::Log log;
    ASSERT_EQ(0, okltest::run({"sh", "-c", "echo 1 > \"$OKL_ROOT/tmp/okl_q7_reboot.flag\""}));
    EXPECT_TRUE(a.expect("~01@RESET OK", 10s)) << a.pending();
    const int st = sys_->wait_hub(30s);
    // -1 is not a wait status, so it is ruled out before the macros decode the value.
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_NE(std::string::npos, standin_log().find("shutdown '-r' 'now'"));
    ASSERT_TRUE(sys_->reboot_and_start());
    ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
    expect_routes(r, "after a reset");
    EXPECT_EQ(defaults, read_file("/nandflash/config/okl_hub.cfg"));
    EXPECT_EQ(groups, read_file("/nandflash/config/matrix_app_switchgroup.cfg"));
}

TEST_F(EndToEnd, AFactoryResetEndsInTheFactoryState)
{
    // Gives the reset something to undo: without the changed name, a reset that left the database
    // alone could pass.
    hub_db_exec("update tabdevice set name='renamed' where dev_id=0;");
    srvtest::TcpClient a(5000);
    settle(a);
    // Flag value 2 asks for the factory reset, where 1 asked for the plain one.
    ASSERT_EQ(0, okltest::run({"sh", "-c", "echo 2 > \"$OKL_ROOT/tmp/okl_q7_reboot.flag\""}));
    EXPECT_TRUE(a.expect("~01@FACTORY OK", 10s)) << a.pending();
    const int st = sys_->wait_hub(60s);
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // The length is given because the first byte is zero; from the bare literal the string would
    // be empty.
    EXPECT_EQ(std::string("\x00\x21", 2), read_file("/nandflash/config/matrix_fct.flag"));
    EXPECT_NE(std::string::npos, standin_log().find("nelvor_factory"));

    ASSERT_TRUE(sys_->reboot_and_start());
    const std::string sn = hub_db_text("select sn from tabdevice where dev_id=0;");
    // The last four characters of the serial number, or all of it when it has fewer than five:
    // "12345678" gives "5678", "123" stays "123".
    const std::string tail = sn.size() < 5 ? sn : sn.substr(sn.size() - 4);
    const std::string name = hub_db_text("select name from tabdevice where dev_id=0;");
    EXPECT_NE("renamed", name);
    // Compares the name from its last underscore on, so "X_5678" gives "_5678". Without an
    // underscore rfind returns npos; min turns that into the length, and substr gives an empty
    // string and a failed check instead of throwing.
    EXPECT_EQ("_" + tail, name.substr(std::min(name.size(), name.rfind('_')))) << name;
    // Both bytes are zero again once the system has started, so the next start does not find the
    // mark set before the reboot.
    EXPECT_EQ(std::string("\x00\x00", 2), read_file("/nandflash/config/matrix_fct.flag"));
}

}  // namespace
