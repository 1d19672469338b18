// okl_streamd with the stand-in protocol library: client slots, replies, notification lines
// from standard input, held lines, time-outs, flow control and misbehaving peers.
#include "srv_sbx_support.h"

using namespace srvtest;

namespace {

// Each test starts its own server on this one port, so two tests of this fixture cannot run side
// by side on one machine.
constexpr int kPort = 5000;
// Reply to an empty command, "#" and CR. The tests use the pair as a probe: a client that gets it
// is still being served.
const std::string kOk = "~01@ OK\r\n";

class Streamd : public CoreTest {
protected:
    void SetUp() override
    {
        SRV_REQUIRE(bin("okl_streamd"), stub_dir() + "/libokl_cmdset.so");
        ASSERT_TRUE(core_->ok());
        // The server starts only once core_ reports ok, and set-up fails here rather than in a
        // test body when nothing listens on the port.
        srv_ = std::make_unique<Server>(std::vector<std::string>{bin("okl_streamd"), "-p", std::to_string(kPort)},
                                        stub_env());
        ASSERT_TRUE(tcp_ready(kPort)) << "okl_streamd does not listen";
    }

    // A client that has been answered once, and the kernel id of the server thread that
    // serves it.
    std::unique_ptr<TcpClient> client(long *tid = nullptr)
    {
        // Threads of earlier connections that are ending must not be taken for the new one.
        std::set<long> before;
        // Two equal readings of the task list 50 ms apart count as settled. The result is not
        // checked: if the list never settles, before keeps the last reading.
        okltest::eventually([&] {
            const std::set<long> a = srv_->tasks();
            std::this_thread::sleep_for(50ms);
            before = srv_->tasks();
            return a == before;
        });
        auto c = std::make_unique<TcpClient>(kPort);
        EXPECT_TRUE(c->connected());
        // The reply has to come before new_task looks: by then the serving thread exists and is
        // the task that before does not hold.
        c->send("#\r");
        EXPECT_TRUE(c->expect(kOk));
        if (tid != nullptr)
            *tid = new_task(*srv_, before);
        return c;
    }

    std::string pid() const { return std::to_string(srv_->pid()); }

    // Held by pointer so that a test can put a second server in its place half-way through.
    std::unique_ptr<Server> srv_;
};


}  // namespace

TEST_F(Streamd, ThirtyTwoClientsEachAnsweredTheThirtyThirdClosed)
{
    Log log;
    std::vector<std::unique_ptr<TcpClient>> c;
    for (int i = 0; i < 32; ++i) {
        // All 32 connect and send before any reply is read, so every slot is in use at the same
        // time. The number differs per client (client 0 asks 1, client 31 asks 32), which shows up
        // a reply sent to the wrong one.
        c.push_back(std::make_unique<TcpClient>(kPort));
        ASSERT_TRUE(c.back()->connected()) << i;
        c.back()->send("#\r#vid? " + std::to_string(i + 1) + "\r");
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(c[i]->expect(kOk)) << i;
        EXPECT_TRUE(c[i]->expect("~01@ECHO VID? " + std::to_string(i + 1) + "\r\n")) << i;
        EXPECT_EQ("", c[i]->skipped()) << i;
    }
    TcpClient extra(kPort);
    ASSERT_TRUE(extra.connected());
    extra.send("#\r");
    EXPECT_TRUE(extra.wait_eof(5s));
    EXPECT_EQ("", extra.pending()) << "the 33rd client gets no byte";
    EXPECT_NE("", log.wait_for("TOO MORE CONNECT,SERVER BUSY"));

    // One leaves; the next connection takes its slot once the server has let it go.
    c[5]->close_now();
    // A connection made before the slot is free is turned away like the 33rd, so each try opens a
    // new one instead of waiting on the old.
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        TcpClient again(kPort);
        again.send("#\r");
        served = again.expect(kOk, 1s);
        if (!served)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served);
    // The first and the last client must have come through both the refusal and the reuse of slot
    // 5.
    for (int i : {0, 31}) {
        c[i]->send("#\r");
        EXPECT_TRUE(c[i]->expect(kOk)) << i;
    }
}

TEST_F(Streamd, NotificationsReachEveryClientButTheOriginator)
{
    long tid_a = -1;
    auto a = client(&tid_a);
    auto b = client();
    auto cc = client();
    ASSERT_GT(tid_a, 0);

    // This server's pid and A's thread: every client but A.
    ASSERT_TRUE(srv_->write_stdin("$P" + pid() + "T" + std::to_string(tid_a) + "#ext-echo-cmd vid,1>2\r"));
    // The line goes in as "vid,1>2" in small letters and comes out in capitals, with a space for
    // the comma and another before the line end.
    EXPECT_TRUE(b->expect("~01@VID 1>2 \r\n"));
    EXPECT_TRUE(cc->expect("~01@VID 1>2 \r\n"));
    // A asks only after B and C have had the line, so a copy sent to A ahead of this reply would
    // be found in skipped().
    a->send("#\r");
    ASSERT_TRUE(a->expect(kOk));
    EXPECT_EQ("", a->skipped()) << "the originator heard its own change";

    // Another process's pid with the same thread id, and this pid with no client's thread:
    // every client.
    for (const std::string &head : {"$P1T" + std::to_string(tid_a), "$P" + pid() + "T0"}) {
        ASSERT_TRUE(srv_->write_stdin(head + "#EXT-ECHO-CMD AUD,3>4\r"));
        for (TcpClient *x : {a.get(), b.get(), cc.get()})
            EXPECT_TRUE(x->expect("~01@AUD 3>4 \r\n")) << head;
    }
}

TEST_F(Streamd, MalformedHeadsAreDroppedSplitAndDoubleLinesArriveOnce)
{
    auto a = client();
    // In order: a wrong first letter, no T part, a pid that is not a number, no "$" at all, a pid
    // of forty digits, and a text of over 300 characters. Each carries BAD, so one search finds
    // any that got through.
    for (const std::string &bad :
         {std::string("$X1T2#EXT-ECHO-CMD BAD,1\r"), std::string("$P12#EXT-ECHO-CMD BAD,2\r"),
          std::string("$PxT1#EXT-ECHO-CMD BAD,3\r"), std::string("junk#EXT-ECHO-CMD BAD,4\r"),
          "$P" + std::string(40, '7') + "T1#EXT-ECHO-CMD BAD,5\r",
          "$P1T1#EXT-ECHO-CMD BAD," + std::string(300, 'X') + "\r"})
        ASSERT_TRUE(srv_->write_stdin(bad));
    // One line in two writes 300 ms apart must be joined, and the two lines of the next write must
    // be taken apart.
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD SPL"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(srv_->write_stdin("IT,1\r"));
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD TWO,1\r$P1T1#EXT-ECHO-CMD TWO,2\r"));
    // SPLIT was written after the bad lines, so whatever those produced earlier is in skipped() by
    // now.
    ASSERT_TRUE(a->expect("~01@SPLIT 1 \r\n"));
    EXPECT_EQ(std::string::npos, a->skipped().find("BAD")) << a->skipped();
    EXPECT_TRUE(a->expect("~01@TWO 1 \r\n~01@TWO 2 \r\n"));
    // Half a second of silence shows that no line is delivered a second time.
    EXPECT_EQ("", a->take(500ms));
}

TEST_F(Streamd, HalfClosedClientGetsItsReply)
{
    TcpClient a(kPort);
    ASSERT_TRUE(a.connected());
    a.send("#VID? 3\r");
    // Only the sending side closes: the server meets the end of input right behind the command,
    // while the reply can still travel back.
    a.shutdown_write();
    EXPECT_TRUE(a.expect("~01@ECHO VID? 3\r\n"));
    EXPECT_TRUE(a.wait_eof(5s)) << "the client ends after its last reply";
}

TEST_F(Streamd, LineWaitsUntilTheCommandBeingTypedIsAnswered)
{
    auto a = client();
    auto b = client();
    // Without the CR the command stays open, and the pause lets the server read this much before
    // the notification comes.
    a->send("#ext-echo-cmd mine,");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD NOTE,1\r"));
    // Once B has the line it has been handed out, so A's silence below means that it is held, not
    // merely late.
    EXPECT_TRUE(b->expect("~01@NOTE 1 \r\n"));
    EXPECT_EQ("", a->take(500ms)) << "the line cut into the command";
    a->send("7\r");
    EXPECT_TRUE(a->expect("~01@MINE 7 \r\n"));
    EXPECT_EQ("", a->skipped());
    EXPECT_TRUE(a->expect("~01@NOTE 1 \r\n"));
}

TEST_F(Streamd, LinesWaitForAnUploadToEnd)
{
    auto a = client();
    auto b = client();
    a->send("#STUB-PACKET\r");
    ASSERT_TRUE(a->expect("~01@STUB-PACKET READY\r\n"));
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD NOTE,2\r"));
    EXPECT_TRUE(b->expect("~01@NOTE 2 \r\n"));
    EXPECT_EQ("", a->take(500ms));
    // Z ends the packet and is not counted: "abcZ" gives DONE 3. The held line must follow that
    // reply.
    a->send("abcZ");
    EXPECT_TRUE(a->expect("~01@STUB-PACKET DONE 3\r\n"));
    EXPECT_TRUE(a->expect("~01@NOTE 2 \r\n"));
}

TEST_F(Streamd, LinesDoNotWaitForAnotherClientsLongCommand)
{
    auto a = client();
    auto b = client();
    auto cc = client();
    // B's command runs for 3 s in B's thread, and B sends more meanwhile: A (an earlier
    // slot) and C (a later one) are still served and get the line at once, B after its reply.
    b->send("#STUB-SLEEP 3000\r");
    std::this_thread::sleep_for(300ms);
    b->send("#\r");
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD NOTE,3\r"));
    for (TcpClient *x : {a.get(), cc.get()}) {
        // B's command still has about 2.6 s to run when the line is written, so a line held up
        // behind it would miss A's 1.5 s limit.
        EXPECT_TRUE(x->expect("~01@NOTE 3 \r\n", 1500ms));
        x->send("#\r");
        EXPECT_TRUE(x->expect(kOk, 500ms));
    }
    EXPECT_TRUE(b->expect("~01@SLEPT\r\n"));
    EXPECT_EQ("", b->skipped());
    // The order of B's second reply and the line is left open, so the text is searched for both.
    const std::string rest = b->take(1s);
    EXPECT_NE(std::string::npos, rest.find(kOk)) << rest;
    EXPECT_NE(std::string::npos, rest.find("~01@NOTE 3 \r\n")) << rest;
}

TEST_F(Streamd, PartialCommandTimesOutWhileOthersChat)
{
    auto a = client();
    auto b = client();
    a->send("#VI");
    const auto start = std::chrono::steady_clock::now();
    bool timed_out = false;
    // B's traffic keeps the server busy in every round. A time-out that began anew with each event
    // would never run out, and the loop would stop at 8 s.
    while (!timed_out && std::chrono::steady_clock::now() - start < 8s) {
        b->send("#\r");
        EXPECT_TRUE(b->expect(kOk));
        timed_out = a->expect("~01@ ERR 008\r\n", 200ms);
    }
    EXPECT_TRUE(timed_out);
    // The lower bound catches a time-out that cuts off a slow typist too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
    // The unfinished "#VI" must be gone, or it would run into this command and spoil the reply.
    a->send("#\r");
    EXPECT_TRUE(a->expect(kOk));
}

TEST_F(Streamd, NoByteIsDroppedWhenAClientSendsMoreThanItsQueue)
{
    auto a = client();
    // An upload packet larger than the queue, in one write.
    a->send("#STUB-PACKET\r");
    ASSERT_TRUE(a->expect("~01@STUB-PACKET READY\r\n"));
    // The count in the reply is the proof: one lost byte would make it 4999.
    a->send(std::string(5000, 'x') + "Z");
    EXPECT_TRUE(a->expect("~01@STUB-PACKET DONE 5000\r\n", 10s));
    // A thousand commands in one write.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "#\r";
    a->send(many);
    int answered = 0;
    // Stops at the first missing reply, so a failure costs one 5 s wait and not one for each
    // command left.
    while (answered < 1000 && a->expect(kOk, 5s))
        ++answered;
    EXPECT_EQ(1000, answered);
}

TEST_F(Streamd, JunkAndPeersThatNeverReadDoNotStopOthers)
{
    auto b = client();
    TcpClient junk(kPort);
    std::string bytes;
    // Every byte value once, then zero bytes, bare CRs and a 10 KB command with no end.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    bytes += std::string(100, '\0') + "\r\r\r" + "#" + std::string(10 * 1024, 'Q');
    junk.send(bytes);
    TcpClient deaf(kPort);
    // Sends 20000 commands and never reads a reply. MSG_DONTWAIT takes what fits and returns, so
    // the join below cannot hang on a full socket.
    std::thread flood([&] {
        std::string lines;
        for (int i = 0; i < 20000; ++i)
            lines += "#\r";
        ::send(deaf.fd(), lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    for (int i = 0; i < 10; ++i) {
        b->send("#\r");
        EXPECT_TRUE(b->expect(kOk)) << i;
    }
    flood.join();
    // The leading CR ends the long run of Q, so that "#" starts a new command.
    junk.send("\r#\r");
    EXPECT_TRUE(junk.expect(kOk));
    EXPECT_TRUE(srv_->running());
}

TEST_F(Streamd, ClosedStandardInputKeepsClientsServedWithoutSpinning)
{
    Log log;
    srv_->close_stdin();
    EXPECT_NE("", log.wait_for("standard input closed"));
    auto a = client();
    const long t0 = srv_->cpu_ticks();
    std::this_thread::sleep_for(2s);
    const long used = srv_->cpu_ticks() - t0;
    // At the usual 100 ticks a second, a loop spinning on the closed input would use about 200.
    EXPECT_LE(used, 20) << "clock ticks used in 2 s idle";
    a->send("#\r");
    EXPECT_TRUE(a->expect(kOk));
}

TEST_F(Streamd, SigintWithClientsConnectedEndsWithStatusTwo)
{
    auto a = client();
    auto b = client();
    // A is left in the middle of an upload, so the shutdown also meets a client that is not
    // between commands.
    a->send("#STUB-PACKET\r");
    ASSERT_TRUE(a->expect("~01@STUB-PACKET READY\r\n"));
    EXPECT_EQ(2, exit_status(srv_->stop(SIGINT)));
    EXPECT_TRUE(a->wait_eof(2s));
    EXPECT_TRUE(b->wait_eof(2s));
}

TEST_F(Streamd, OtherSignalsDoNotEndIt)
{
    auto a = client();
    // The default action of each of these ends a process, so a server still running must have
    // dealt with them itself.
    for (int sig : {SIGHUP, SIGTERM, SIGPIPE})
        ::kill(srv_->pid(), sig);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(srv_->running());
    a->send("#\r");
    EXPECT_TRUE(a->expect(kOk));
}

TEST_F(Streamd, KilledAndStartedAgainServesOnTheSamePort)
{
    auto a = client();
    srv_->stop(SIGKILL);
    EXPECT_TRUE(a->wait_eof(2s));
    // The killed server's connections may linger in the kernel on this port, and the new one must
    // be able to bind all the same.
    srv_ = std::make_unique<Server>(std::vector<std::string>{bin("okl_streamd"), "-p", std::to_string(kPort)},
                                    stub_env());
    ASSERT_TRUE(tcp_ready(kPort));
    auto b = client();
    b->send("#VID? 9\r");
    EXPECT_TRUE(b->expect("~01@ECHO VID? 9\r\n"));
}

TEST_F(Streamd, ConnectionTextNamesTheClientThread)
{
    long tid = -1;
    auto a = client(&tid);
    ASSERT_GT(tid, 0);
    a->send("#STUB-CLINFO\r#STUB-DEVSTAT\r");
    ASSERT_TRUE(a->expect("\r\n"));
    const std::string line = a->skipped();
    // The last field is left out of the comparison: rfind keeps the text up to and including the
    // last space.
    EXPECT_EQ("~01@CLINFO okl_streamd " + pid() + " " + std::to_string(tid) + " 127.0.0.1 ", line.substr(0, line.rfind(' ') + 1));
    EXPECT_TRUE(a->expect("~01@DEVSTAT 1\r\n")) << "session bound to the library handle";
}

TEST_F(Streamd, DescriptorsAreClosedOnExec)
{
    auto a = client();
    const std::string dir = "/proc/" + pid() + "/fd";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    int checked = 0;
    while (dirent *de = readdir(d)) {
        const int fd = std::atoi(de->d_name);
        if (de->d_name[0] == '.' || fd <= 2)
            continue;
        char target[256] = {0};
        if (readlink((dir + "/" + de->d_name).c_str(), target, sizeof(target) - 1) <= 0)
            continue;
        const std::string t = target;
        // The server's own descriptors: TCP sockets, pipes and the epoll set.
        if (t.rfind("pipe:", 0) != 0 && t.find("eventpoll") == std::string::npos && !is_inet_socket(srv_->pid(), t))
            continue;
        const std::string info = okltest::read_file("/proc/" + pid() + "/fdinfo/" + de->d_name);
        const size_t at = info.find("flags:");
        ASSERT_NE(std::string::npos, at);
        // The kernel prints the flags in octal, hence base 8; the 6 skips "flags:".
        const unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
        EXPECT_NE(0u, flags & O_CLOEXEC) << t;
        ++checked;
    }
    closedir(d);
    // Without a minimum, the test would pass when the filter above matched nothing.
    EXPECT_GE(checked, 5) << "listening socket, epoll, client socket and pipe, signal pipe";
}
