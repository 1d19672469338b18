// okl_seriald on the simulated chassis's control ports (the tester speaks on
// <root>/dev/client-ttyPSC2 and client-ttyPSC6), with the stand-in protocol library.
#include "srv_sbx_support.h"

using namespace srvtest;

namespace {

const std::string kOk = "~01@ OK\r\n";

// Fixture for tests that each start their own server and talk to it through the peer end of a
// control port.
class Seriald : public CoreTest {
protected:
    void SetUp() override
    {
        SRV_REQUIRE(bin("okl_seriald"), stub() , okltest::path("/dev/client-ttyPSC2"));
        ASSERT_TRUE(core_->ok());
    }
    static std::string stub() { return stub_dir() + "/libokl_cmdset.so"; }

    // Starts the server and waits until it answers on the peer.
    static std::unique_ptr<Server> start(SerialPeer &peer, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{bin("okl_seriald")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto srv = std::make_unique<Server>(argv);
        bool up = false;
        // Waits at most 40 times 250 ms, about 10 s, and stops early if the server has exited.
        for (int i = 0; i < 40 && !up && srv->running(); ++i) {
            peer.send("#\r");
            up = peer.expect(kOk, 250ms);
        }
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(up) << "okl_seriald does not answer";
        // Several "#" may have been sent before the server came up, each with its own answer; late
        // ones must not mix with the test's output.
        peer.take(100ms);
        return srv;
    }

};


// Reads the speed through a descriptor of its own: terminal settings belong to the device, not to
// the descriptor the server holds. Failure gives (speed_t)-1, which matches neither speed expected
// below.
speed_t port_speed(const std::string &dev)
{
    const int fd = open(okltest::path(dev).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    const bool ok = fd >= 0 && tcgetattr(fd, &t) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? cfgetospeed(&t) : static_cast<speed_t>(-1);
}

}  // namespace

TEST_F(Seriald, AnswersOnBothControlPorts)
{
    for (const char *n : {"2", "6"}) {
        SerialPeer peer(std::string("/dev/client-ttyPSC") + n);
        ASSERT_TRUE(peer.ok());
        auto srv = start(peer, {"-m", stub(), std::string("/dev/ttyPSC") + n});
        peer.send("#vid? 1\r");
        EXPECT_TRUE(peer.expect("~01@ECHO VID? 1\r\n")) << n;
    }
}

TEST_F(Seriald, SpeedAndConnectionText)
{
    // args holds only the speed option; the empty list checks the default of 115200.
    struct Case {
        std::vector<std::string> args;
        speed_t speed;
        std::string baud;
    } cases[] = {{{"-s", "9600"}, B9600, "9600"}, {{}, B115200, "115200"}};
    for (const Case &c : cases) {
        SerialPeer peer("/dev/client-ttyPSC2");
        std::vector<std::string> args = c.args;
        // The device goes last because the server takes its final argument as the port.
        args.insert(args.end(), {"-m", stub(), "/dev/ttyPSC2"});
        auto srv = start(peer, args);
        EXPECT_EQ(c.speed, port_speed("/dev/ttyPSC2")) << c.baud;
        peer.send("#STUB-CLINFO\r");
        // The fields are program name, process id, a fixed 0, the device as given without the test
        // root, and the speed.
        EXPECT_TRUE(peer.expect("~01@CLINFO okl_seriald " + std::to_string(srv->pid()) + " 0 /dev/ttyPSC2 " +
                                c.baud + "\r\n"))
            << peer.pending();
        peer.send("#STUB-DEVSTAT\r");
        EXPECT_TRUE(peer.expect("~01@DEVSTAT 1\r\n")) << "session bound to the library handle";
    }
}

TEST_F(Seriald, LinesOnStandardInputAreAnsweredOnThePortNeverInsideACommand)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    ASSERT_TRUE(srv->write_stdin("#ext-echo-cmd vid,1>2\r"));
    EXPECT_TRUE(peer.expect("~01@VID 1>2 \r\n"));

    // No carriage return yet, so the session is inside a command and lines from standard input
    // have to wait.
    peer.send("#ext-echo-cmd mine,");
    // Gives the server time to take in the partial command before the line arrives on the other
    // descriptor.
    std::this_thread::sleep_for(300ms);
    // One write carries a whole line and the start of a second, so the splitting into lines is
    // tested along with the waiting.
    ASSERT_TRUE(srv->write_stdin("#EXT-ECHO-CMD NOTE,1\r#EXT-ECHO-CMD NOTE,"));
    EXPECT_EQ("", peer.take(500ms));
    peer.send("7\r");
    EXPECT_TRUE(peer.expect("~01@MINE 7 \r\n"));
    // Nothing came ahead of the MINE answer, so the waiting line did not break into the command.
    EXPECT_EQ("", peer.skipped());
    EXPECT_TRUE(peer.expect("~01@NOTE 1 \r\n"));
    // The second line's tail completes it.
    ASSERT_TRUE(srv->write_stdin("2\r"));
    EXPECT_TRUE(peer.expect("~01@NOTE 2 \r\n"));
}

// The same hold as inside a command, but here the session is taking packet data.
TEST_F(Seriald, LinesWaitForAnUploadToEnd)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    peer.send("#STUB-PACKET\r");
    ASSERT_TRUE(peer.expect("~01@STUB-PACKET READY\r\n"));
    ASSERT_TRUE(srv->write_stdin("#EXT-ECHO-CMD NOTE,3\r"));
    EXPECT_EQ("", peer.take(500ms));
    // The answer counts 4 for the five bytes sent: "abcd" is the data and "Z" ends it. Only then
    // may the queued NOTE line be answered.
    peer.send("abcdZ");
    EXPECT_TRUE(peer.expect("~01@STUB-PACKET DONE 4\r\n"));
    EXPECT_TRUE(peer.expect("~01@NOTE 3 \r\n"));
}

// With no further bytes coming, only the loop's periodic timeout_check can end the command, so
// this covers that path. The second exchange shows that the session takes commands again.
TEST_F(Seriald, IdleTimeOutEndsAPartialCommand)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    peer.send("#VI");
    // The wait has to be longer than the session's idle time-out plus the loop's one-second check
    // interval.
    EXPECT_TRUE(peer.expect("~01@ ERR 008\r\n", 8s));
    peer.send("#\r");
    EXPECT_TRUE(peer.expect(kOk));
}

TEST_F(Seriald, StartUpFailuresEndWith255)
{
    // The cases follow the order of start-up: arguments, port, library, symbol. In the third the
    // options follow the device, so "9600" is opened as the port. The last has no -m, which also
    // ends in a "dlopen:" message.
    struct Case {
        std::vector<std::string> args;
        std::string log;
    } cases[] = {
        {{}, "argc less"},
        {{"-m", stub(), "/dev/ttyNOPE"}, "open com param:/dev/ttyNOPE"},
        {{"-m", stub(), "/dev/ttyPSC2", "-s", "9600"}, "open com param:9600"},
        {{"-m", "/nowhere/libokl_cmdset.so", "/dev/ttyPSC2"}, "dlopen:/nowhere/libokl_cmdset.so"},
        {{"-m", stub_dir() + "/libokl_srv_nosym.so", "/dev/ttyPSC2"}, "g_okl_prtl_obj"},
        {{"/dev/ttyPSC2"}, "dlopen:"},
    };
    for (const Case &c : cases) {
        Log log;
        std::vector<std::string> argv{bin("okl_seriald")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(255, okltest::run(argv)) << c.log;
        EXPECT_NE("", log.wait_for(c.log, 3s)) << c.log;
    }
    std::string out;
    EXPECT_EQ(0, okltest::run({bin("okl_seriald"), "-h"}, &out));
    EXPECT_NE(std::string::npos, out.find("Usage: " + bin("okl_seriald") + " [OPTION] -p [port] [devfile]\n")) << out;
    EXPECT_EQ(0, okltest::run({bin("okl_seriald"), "-v"}, &out));
    EXPECT_EQ(0u, out.find(bin("okl_seriald") + "  v01.00.0000(")) << out;
}

TEST_F(Seriald, SigintEndsWithStatusTwoOtherSignalsDoNot)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    // The answer afterwards shows that the loop took these signals and went on; only SIGINT ends
    // the server.
    for (int sig : {SIGHUP, SIGTERM, SIGPIPE})
        ::kill(srv->pid(), sig);
    peer.send("#\r");
    EXPECT_TRUE(peer.expect(kOk));
    EXPECT_EQ(2, exit_status(srv->stop(SIGINT)));
}

// A closed pipe reports ready on every poll, so a loop that kept polling it would use a whole
// processor.
TEST_F(Seriald, ClosedStandardInputDoesNotSpin)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    srv->close_stdin();
    std::this_thread::sleep_for(300ms);
    const long t0 = srv->cpu_ticks();
    std::this_thread::sleep_for(2s);
    // At the usual 100 ticks a second, 20 ticks are 0.2 s of processor time in 2 s, far below the
    // 200 or so of a spinning loop.
    EXPECT_LE(srv->cpu_ticks() - t0, 20) << "clock ticks used in 2 s idle";
    peer.send("#\r");
    EXPECT_TRUE(peer.expect(kOk));
}

// Last: it ends the simulated chassis, whose pseudo-terminal masters hang the ports up.
TEST_F(Seriald, HungUpPortIsPolledAgainAfterAPause)
{
    SerialPeer peer("/dev/client-ttyPSC2");
    auto srv = start(peer, {"-m", stub(), "/dev/ttyPSC2"});
    pid_t sim = -1;
    DIR *d = opendir("/proc");
    // Finds the simulator by its process name. The number test skips entries such as "self", and
    // the kernel ends comm with a newline, hence the one in the comparison.
    while (dirent *de = readdir(d))
        if (std::atoi(de->d_name) > 0 && okltest::read_file(std::string("/proc/") + de->d_name + "/comm") == "okl_sim\n")
            sim = std::atoi(de->d_name);
    closedir(d);
    // Must stop the test here: kill() with -1 would signal every process the user may signal.
    ASSERT_GT(sim, 0);
    Log log;
    ::kill(sim, SIGKILL);
    EXPECT_NE("", log.wait_for("hung up or failed"));
    const long t0 = srv->cpu_ticks();
    std::this_thread::sleep_for(2s);
    EXPECT_LE(srv->cpu_ticks() - t0, 20) << "clock ticks used in 2 s with the port hung up";
    EXPECT_TRUE(srv->running());
    // Standard input and signals are still served while the port is paused, so SIGINT must end the
    // server with its usual status.
    ASSERT_TRUE(srv->write_stdin("#EXT-ECHO-CMD STILL,1\r"));
    EXPECT_EQ(2, exit_status(srv->stop(SIGINT)));
}
