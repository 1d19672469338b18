// okl_relayd between a TCP client and a stand-in UDP server (the test's own socket on the
// UDP port): datagrams each way, one client at a time, foreign datagrams, signals, pid file.
#include "srv_sbx_support.h"

using namespace srvtest;

namespace {

// Runs the real relay program between a TCP client and a UDP socket that the test owns, and checks
// what comes out at each end. The fixture binds the UDP side, starts the relay and waits for its
// TCP port. The UDP side learns the relay's port only from a datagram it has received, so a test
// must pass bytes upward, as client() does, before it can send anything down. The start-up test at
// the end works without the fixture and looks at exit statuses, output and the pid file.
constexpr int kTcp = 6000;
constexpr int kUdp = 50000;

// The test's UDP server on 127.0.0.1:kUdp; remembers the relay's port from its datagrams.
class FakeUdpServer {
public:
    FakeUdpServer()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kUdp);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only recorded, because a constructor cannot use gtest's fatal assertions; SetUp asserts
        // it through bound().
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    }
    ~FakeUdpServer() { close(fd_); }
    bool bound() const { return bound_; }
    // The next datagram within t, "" on time-out.
    std::string recv(std::chrono::milliseconds t = 3s)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(t.count())) <= 0)
            return "";
        // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut
        // short. An empty datagram also comes back as "", the same as a time-out.
        std::string b(70000, '\0');
        sockaddr_in from{};
        socklen_t l = sizeof(from);
        const ssize_t n = recvfrom(fd_, &b[0], b.size(), 0, reinterpret_cast<sockaddr *>(&from), &l);
        if (n < 0)
            return "";
        relay_port_ = ntohs(from.sin_port);
        b.resize(static_cast<size_t>(n));
        return b;
    }
    int relay_port() const { return relay_port_; }
    void send(const std::string &d) { send_from(fd_, d); }
    // The caller's socket decides the source port the relay sees, which is how a foreign sender is
    // imitated. The destination is port 0 until recv() has taken a datagram.
    void send_from(int fd, const std::string &d)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(relay_port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    int relay_port_ = 0;
};

class Relayd : public ::testing::Test {
protected:
    void SetUp() override
    {
        SRV_REQUIRE(bin("okl_relayd"));
        ASSERT_TRUE(udp_.bound());
        srv_ = std::make_unique<Server>(
            std::vector<std::string>{bin("okl_relayd"), "-T", std::to_string(kTcp), "-U", std::to_string(kUdp)});
        ASSERT_TRUE(tcp_ready(kTcp));
        // tcp_ready's probe connection is a client too; let the relay finish with it.
        std::this_thread::sleep_for(100ms);
    }
    // A connected client whose first datagram has reached the server.
    std::unique_ptr<TcpClient> client(const std::string &first = "#\r")
    {
        auto c = std::make_unique<TcpClient>(kTcp);
        EXPECT_TRUE(c->connected());
        c->send(first);
        // Waiting here proves that the relay has accepted this client and sets relay_port_ for
        // later sends.
        EXPECT_EQ(first, udp_.recv());
        return c;
    }

    FakeUdpServer udp_;
    std::unique_ptr<Server> srv_;
};

}  // namespace

TEST_F(Relayd, BytesUpAsDatagramsRepliesDownWhole)
{
    auto c = client();
    udp_.send("~01@ OK\r\n");
    EXPECT_TRUE(c->expect("~01@ OK\r\n"));
    // A reply far longer than a TCP chunk arrives whole.
    std::string big;
    // 300 bytes is more than two 128-byte chunks, and the running alphabet would show a lost or
    // reordered piece.
    for (int i = 0; i < 300; ++i)
        big.push_back(static_cast<char>('A' + i % 26));
    udp_.send(big);
    EXPECT_TRUE(c->expect(big));
    EXPECT_EQ("", c->skipped());
    // TCP bytes go up at most 128 to a datagram.
    c->send(std::string(300, 'q'));
    size_t got = 0;
    // Stops as soon as 300 bytes are in, which spares a last 3 s time-out. Full reads would give
    // 128 + 128 + 44, but only the upper limit and the sum are checked, since TCP keeps no message
    // boundaries.
    for (std::string d = udp_.recv(); !d.empty(); d = got < 300 ? udp_.recv() : std::string()) {
        EXPECT_LE(d.size(), 128u);
        got += d.size();
    }
    EXPECT_EQ(300u, got);
}

TEST_F(Relayd, ForeignDatagramsAreNotRelayed)
{
    auto c = client();
    const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. It cannot be kUdp, which udp_ holds, so the
    // address matches the server's and only the port differs.
    ASSERT_EQ(0, bind(other, reinterpret_cast<sockaddr *>(&a), sizeof(a)));
    Log log;
    // Sent before the server's own datagram, so a relayed copy would reach the client ahead of
    // "OWN".
    udp_.send_from(other, "FOREIGN\r\n");
    udp_.send("OWN\r\n");
    EXPECT_TRUE(c->expect("OWN\r\n"));
    EXPECT_EQ("", c->skipped());
    EXPECT_NE("", log.wait_for("is not the UDP server's: dropped"));
    close(other);
}

TEST_F(Relayd, DatagramsWithoutAClientGoToTheNextOne)
{
    {
        // This client must come and go first: its datagram teaches udp_ the relay's port. The
        // relay's UDP socket outlives the client, so the datagram sent below waits in the kernel
        // until the next client's loop reads it.
        auto c = client();
    }
    std::this_thread::sleep_for(200ms);
    udp_.send("~01@VID 1>2 \r\n");
    std::this_thread::sleep_for(200ms);
    TcpClient next(kTcp);
    EXPECT_TRUE(next.expect("~01@VID 1>2 \r\n"));
}

TEST_F(Relayd, ASecondClientWaitsForTheFirst)
{
    auto first = client();
    TcpClient second(kTcp);
    // The kernel completes the connection from the listen backlog, so connecting works although
    // the relay has not accepted it. The bytes wait unread until the first client has closed.
    ASSERT_TRUE(second.connected());
    second.send("#SECOND\r");
    EXPECT_EQ("", udp_.recv(500ms));
    first->close_now();
    EXPECT_EQ("#SECOND\r", udp_.recv());
    udp_.send("back\r\n");
    EXPECT_TRUE(second.expect("back\r\n"));
}

TEST_F(Relayd, IdleWithAClientUsesNoProcessorTime)
{
    auto c = client();
    const long t0 = srv_->cpu_ticks();
    std::this_thread::sleep_for(2s);
    // Where a second has 100 ticks, 10 ticks are 0.1 s, or 5 percent of the 2 s; a loop that spins
    // instead of blocking in poll would use far more.
    EXPECT_LE(srv_->cpu_ticks() - t0, 10) << "clock ticks used in 2 s";
}

TEST_F(Relayd, SigintEndsWithOneOthersDoNot)
{
    auto c = client();
    for (int sig : {SIGHUP, SIGTERM, SIGPIPE})
        ::kill(srv_->pid(), sig);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(srv_->running());
    udp_.send("still\r\n");
    // Traffic after the signals shows that the client's connection survived, not just the process.
    EXPECT_TRUE(c->expect("still\r\n"));
    EXPECT_EQ(1, exit_status(srv_->stop(SIGINT)));
}

TEST(RelaydStartup, PidFileCommandLineAndSetUpFailures)
{
    SRV_REQUIRE(bin("okl_relayd"));
    const std::string pidfile = okltest::path("/var/run/okl_relayd_test.pid");
    // Twelve digits, longer than a pid, so digits left over from the old content would make the
    // comparison fail.
    okltest::write_file(pidfile, "123456789012");
    {
        Server srv({bin("okl_relayd"), "-p", pidfile, "-T", "6100", "-U", "50100"});
        ASSERT_TRUE(okltest::eventually([&] { return okltest::read_file(pidfile) == std::to_string(srv.pid()); }));
        struct stat st {};
        ASSERT_EQ(0, stat(pidfile.c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 0777u);
    }
    std::string out;
    // The pid file is written while options are parsed, so this ends before a socket is opened.
    EXPECT_EQ(255, okltest::run({bin("okl_relayd"), "-p", "/no/such/dir/x.pid"}, &out));
    EXPECT_EQ("pid file [/no/such/dir/x.pid] open error\n", out);
    EXPECT_EQ(255, okltest::run({bin("okl_relayd")}, &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(255, okltest::run({bin("okl_relayd"), "-z"}, &out));
    EXPECT_EQ(0, okltest::run({bin("okl_relayd"), "-v"}, &out));
    EXPECT_EQ(0u, out.find(bin("okl_relayd") + "  v1.0.0 (")) << out;
    EXPECT_EQ(0, okltest::run({bin("okl_relayd"), "--help"}, &out));
    EXPECT_NE(std::string::npos, out.find("Usage: " + bin("okl_relayd") + " [OPTION] -T [TCP] -U [UDP] -p [pidfile]\n"));

    // A TCP port someone else listens on: logged, 255.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(6200);
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)));
    ASSERT_EQ(0, listen(s, 1));
    Log log;
    // SO_REUSEADDR does not let the relay bind a port on which another socket is listening.
    EXPECT_EQ(255, okltest::run({bin("okl_relayd"), "-T", "6200"}));
    EXPECT_NE("", log.wait_for("cannot be listened on", 3s));
    close(s);
}
