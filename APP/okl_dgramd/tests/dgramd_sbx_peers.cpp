// okl_dgramd with the stand-in protocol library: replies to the sender, the peer registry,
// notification lines with their exclusion, replies in pieces, packet mode, bad peers.
#include "srv_sbx_support.h"

using namespace srvtest;

namespace {

constexpr int kPort = 50000;
const std::string kOk = "~01@ OK\r\n";

class Dgramd : public CoreTest {
protected:
    void SetUp() override
    {
        SRV_REQUIRE(bin("okl_dgramd"), stub_dir() + "/libokl_cmdset.so");
        ASSERT_TRUE(core_->ok());
        srv_ = std::make_unique<Server>(std::vector<std::string>{bin("okl_dgramd"), "-p", std::to_string(kPort)},
                                        stub_env());
        ASSERT_TRUE(udp_bound(kPort)) << "okl_dgramd does not listen";
    }

    // Sends a command and waits for its one reply.
    static bool ask(UdpPeer &p, const std::string &cmd, const std::string &reply)
    {
        p.send_to(kPort, cmd);
        std::string d;
        return p.next(d, 5s) && d == reply;
    }
    static std::vector<std::string> quiet(UdpPeer &p) { return p.datagrams(300ms); }
    std::string pid() const { return std::to_string(srv_->pid()); }

    std::unique_ptr<Server> srv_;
};

using V = std::vector<std::string>;

using RawUdp = StampedUdp;

// Every datagram waiting at the peer, without waiting.
void collect(RawUdp &p, V &out)
{
    for (const StampedUdp::Datagram &d : p.waiting())
        out.push_back(d.data);
}

// The receive buffer the server's socket gets, in bytes.
size_t socket_buffer() { return std::stoul(okltest::read_file("/proc/sys/net/core/rmem_default")); }

// A datagram of `size` bytes: padding the session skips, a command that takes `ms`, and an
// echo of its number k ("~01@SLEPT", then "~01@ECHO F<k>").
std::string flood_datagram(size_t size, size_t k, int ms)
{
    const std::string cmds = "#STUB-SLEEP " + std::to_string(ms) + "\r#F" + std::to_string(k) + "\r";
    return std::string(size > cmds.size() ? size - cmds.size() : 0, '.') + cmds;
}

// Sends `each` datagrams from every flooder, taking turns, a flooder's k-th numbered k. In
// rounds the kernel never has to drop (a quarter of the socket's buffer, as it charges them),
// each round once the server has read the last: all reach the server's own queues. The
// flooders' replies are gathered meanwhile.
bool paced_flood(const std::vector<RawUdp *> &flooders, size_t each, size_t size, int ms, std::vector<V> &heard)
{
    const size_t per_round = std::max<size_t>(1, socket_buffer() / 4 / (size + 1024));
    heard.resize(flooders.size());
    size_t in_round = 0;
    for (size_t k = 0; k < each; ++k) {
        for (size_t f = 0; f < flooders.size(); ++f) {
            if (!flooders[f]->send_to(kPort, flood_datagram(size, k, ms)))
                return false;
            if (++in_round < per_round)
                continue;
            in_round = 0;
            if (!udp_socket_drained(kPort))
                return false;
            for (size_t g = 0; g < flooders.size(); ++g)
                collect(*flooders[g], heard[g]);
        }
    }
    return udp_socket_drained(kPort);
}

// The numbers k of the "~01@ECHO F<k>" replies, in the order heard.
std::vector<size_t> echoed(const V &heard)
{
    std::vector<size_t> out;
    for (const std::string &d : heard)
        if (d.rfind("~01@ECHO F", 0) == 0)
            out.push_back(std::stoul(d.substr(10)));
    return out;
}

// How the server tells a burst of a peer's drops: its own excess, or what it gave up so
// that other peers' datagrams were kept.
const std::string kBeyondItsQueue = "datagrams dropped in a burst beyond its queue";
const std::string kForOthers = "datagrams dropped to make room for other peers";

// The log lines since `from` that tell drops of the peer (those with `what` in them).
V drop_lines(const Log &from, const UdpPeer &p, const std::string &what = "datagrams dropped")
{
    const std::string who = "UDP peer 127.0.0.1:" + std::to_string(p.port()) + ": ";
    V out;
    for (const std::string &l : from.lines())
        if (l.find(who) != std::string::npos && l.find(what) != std::string::npos)
            out.push_back(l.substr(l.find(who) + who.size()));
    return out;
}

// How many of the lines have `what` in them.
size_t with(const V &lines, const std::string &what)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string &l) { return l.find(what) != std::string::npos; }));
}

}  // namespace

TEST_F(Dgramd, RepliesGoToTheSenderNotificationsSkipTheLastSender)
{
    UdpPeer a, b;  // same address, different ports: two peers
    ASSERT_TRUE(ask(a, "#\r", kOk));
    EXPECT_EQ(V{}, quiet(b));
    ASSERT_TRUE(ask(b, "#\r", kOk));
    ASSERT_TRUE(ask(a, "#vid? 1\r", "~01@ECHO VID? 1\r\n"));
    EXPECT_EQ(V{}, quiet(b));

    // A change caused here (this pid): every peer but the last sender, A.
    ASSERT_TRUE(srv_->write_stdin("$P" + pid() + "T0#ext-echo-cmd vid,1>2\r"));
    EXPECT_EQ(V{"~01@VID 1>2 \r\n"}, b.datagrams(1s, 1));
    EXPECT_EQ(V{}, quiet(a));
    // Caused elsewhere: every peer.
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD AUD,1>2\r"));
    EXPECT_EQ(V{"~01@AUD 1>2 \r\n"}, a.datagrams(1s, 1));
    EXPECT_EQ(V{"~01@AUD 1>2 \r\n"}, b.datagrams(1s, 1));
}

TEST_F(Dgramd, EleventhPeerReplacesTheFirstRegistered)
{
    std::vector<std::unique_ptr<UdpPeer>> p;
    for (int i = 0; i < 11; ++i) {
        p.push_back(std::make_unique<UdpPeer>());
        ASSERT_TRUE(ask(*p.back(), "#\r", kOk)) << i;
    }
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD N,1\r"));
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(V{"~01@N 1 \r\n"}, p[i]->datagrams(1s, 1)) << i;
    EXPECT_EQ(V{}, quiet(*p[0])) << "replaced by the eleventh";

    // Peer 0 comes back and takes the place of the next-oldest, peer 1.
    ASSERT_TRUE(ask(*p[0], "#\r", kOk));
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD N,2\r"));
    EXPECT_EQ(V{"~01@N 2 \r\n"}, p[0]->datagrams(1s, 1));
    EXPECT_EQ(V{}, quiet(*p[1]));
    for (int i = 2; i < 11; ++i)
        EXPECT_EQ(V{"~01@N 2 \r\n"}, p[i]->datagrams(1s, 1)) << i;
}

TEST_F(Dgramd, EmptyDatagramRegistersNothingButItsSenderIsTheLastSender)
{
    UdpPeer a, b, c;
    ASSERT_TRUE(ask(a, "#\r", kOk));
    ASSERT_TRUE(ask(b, "#\r", kOk));
    a.send_to(kPort, "");
    c.send_to(kPort, "");
    EXPECT_EQ(V{}, quiet(a));
    // Last sender: C (never registered). A change of this server's: A and B.
    ASSERT_TRUE(srv_->write_stdin("$P" + pid() + "T0#EXT-ECHO-CMD E,1\r"));
    EXPECT_EQ(V{"~01@E 1 \r\n"}, a.datagrams(1s, 1));
    EXPECT_EQ(V{"~01@E 1 \r\n"}, b.datagrams(1s, 1));
    EXPECT_EQ(V{}, quiet(c)) << "an empty datagram registered its sender";
    a.send_to(kPort, "");
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(srv_->write_stdin("$P" + pid() + "T0#EXT-ECHO-CMD E,2\r"));
    EXPECT_EQ(V{"~01@E 2 \r\n"}, b.datagrams(1s, 1));
    EXPECT_EQ(V{}, quiet(a)) << "the empty datagram's sender is the last sender";
}

TEST_F(Dgramd, EveryLineOfAChunkWithItsOwnExclusionASplitLineOnce)
{
    UdpPeer a, b;
    ASSERT_TRUE(ask(b, "#\r", kOk));
    ASSERT_TRUE(ask(a, "#\r", kOk));
    ASSERT_TRUE(srv_->write_stdin("$P" + pid() + "T0#EXT-ECHO-CMD L,1\r$P1T0#EXT-ECHO-CMD L,2\r"));
    EXPECT_EQ((V{"~01@L 1 \r\n", "~01@L 2 \r\n"}), b.datagrams(1s, 2));
    EXPECT_EQ(V{"~01@L 2 \r\n"}, a.datagrams(1s, 1));

    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD SP"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(srv_->write_stdin("LIT,1\r"));
    EXPECT_EQ(V{"~01@SPLIT 1 \r\n"}, a.datagrams(1s, 1));
    EXPECT_EQ(V{"~01@SPLIT 1 \r\n"}, b.datagrams(1s, 1));
}

TEST_F(Dgramd, EveryPieceOfAnAnswerReachesEveryPeerNothingForNoAnswer)
{
    UdpPeer a, b;
    ASSERT_TRUE(ask(a, "#\r", kOk));
    ASSERT_TRUE(ask(b, "#\r", kOk));
    ASSERT_TRUE(srv_->write_stdin("$P1T0#STUB-PIECES 3\r"));
    const V pieces{"~01@PIECE 1\r\n", "~01@PIECE 2\r\n", "~01@PIECE 3\r\n"};
    EXPECT_EQ(pieces, a.datagrams(1s, 3));
    EXPECT_EQ(pieces, b.datagrams(1s, 3));
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD NOCOMMA\r"));
    EXPECT_EQ(V{}, quiet(a)) << "an empty datagram for a line without an answer";
}

TEST_F(Dgramd, MalformedHeadsAreDropped)
{
    UdpPeer a;
    ASSERT_TRUE(ask(a, "#\r", kOk));
    ASSERT_TRUE(srv_->write_stdin("$P1#EXT-ECHO-CMD BAD,1\r#EXT-ECHO-CMD BAD,2\r$P1T1#EXT-ECHO-CMD BAD," +
                                  std::string(300, 'X') + "\r$PT#EXT-ECHO-CMD BAD,3\r"));
    ASSERT_TRUE(srv_->write_stdin("$P1T1#EXT-ECHO-CMD GOOD,1\r"));
    EXPECT_EQ(V{"~01@GOOD 1 \r\n"}, a.datagrams(1s, 1));
}

TEST_F(Dgramd, LinesWaitForACommandBegunAndForAnUpload)
{
    UdpPeer a, b;
    ASSERT_TRUE(ask(b, "#\r", kOk));
    ASSERT_TRUE(ask(a, "#\r", kOk));
    // A command begun: the one session holds the line for everybody.
    a.send_to(kPort, "#ext-echo-cmd mine,");
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD NOTE,1\r"));
    EXPECT_EQ(V{}, quiet(b));
    a.send_to(kPort, "7\r");
    EXPECT_EQ((V{"~01@MINE 7 \r\n", "~01@NOTE 1 \r\n"}), a.datagrams(1s, 2));
    EXPECT_EQ(V{"~01@NOTE 1 \r\n"}, b.datagrams(1s, 1));

    // An upload: only the uploader is served; lines wait for its end.
    Log log;
    ASSERT_TRUE(ask(a, "#STUB-PACKET\r", "~01@STUB-PACKET READY\r\n"));
    b.send_to(kPort, "#\r");
    EXPECT_NE("", log.wait_for("in packet mode,there is different ip and port"));
    ASSERT_TRUE(srv_->write_stdin("$P1T0#EXT-ECHO-CMD NOTE,2\r"));
    EXPECT_EQ(V{}, quiet(b));
    a.send_to(kPort, "abcZ");
    EXPECT_EQ((V{"~01@STUB-PACKET DONE 3\r\n", "~01@NOTE 2 \r\n"}), a.datagrams(1s, 2));
    EXPECT_EQ(V{"~01@NOTE 2 \r\n"}, b.datagrams(1s, 1)) << "the line reaches every peer after the upload";
}

TEST_F(Dgramd, DroppedDatagramDoesNotRedirectTheUploadsAnswers)
{
    UdpPeer a, b;
    ASSERT_TRUE(ask(a, "#STUB-PACKET\r", "~01@STUB-PACKET READY\r\n"));
    b.send_to(kPort, "#\r");
    // The upload stalls: its time-out answer goes to the uploader.
    std::string d;
    ASSERT_TRUE(a.next(d, 10s));
    EXPECT_EQ("~01@ ERR 008\r\n", d);
    EXPECT_EQ(V{}, quiet(b));
    ASSERT_TRUE(ask(b, "#\r", kOk));
}

TEST_F(Dgramd, TimeoutCheckRunsWhileDatagramsArrive)
{
    UdpPeer a, c;
    a.send_to(kPort, "#VI");
    // Empty datagrams feed nothing but keep the server from ever idling half a second.
    const auto start = std::chrono::steady_clock::now();
    bool got = false;
    while (!got && std::chrono::steady_clock::now() - start < 8s) {
        c.send_to(kPort, "");
        std::string d;
        got = c.next(d, 200ms) && d == "~01@ ERR 008\r\n";
    }
    EXPECT_TRUE(got) << "the answer goes to the latest sender";
}

TEST_F(Dgramd, FloodFromManyPortsLeavesTheServerServing)
{
    std::vector<std::unique_ptr<UdpPeer>> flood;
    for (int i = 0; i < 60; ++i) {
        flood.push_back(std::make_unique<UdpPeer>());
        for (int k = 0; k < 20; ++k)
            flood.back()->send_to(kPort, k % 2 ? std::string(2000, '\xff') : std::string("#\r"));
    }
    flood.clear();
    UdpPeer a;
    std::string d;
    bool ok = false;
    for (int i = 0; i < 50 && !ok; ++i) {
        a.send_to(kPort, "#\r");
        while (a.next(d, 300ms))
            ok = ok || d == kOk;
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(srv_->running());
}

TEST_F(Dgramd, ClosedStandardInputKeepsPeersServedWithoutSpinning)
{
    Log log;
    srv_->close_stdin();
    EXPECT_NE("", log.wait_for("standard input closed"));
    const long t0 = srv_->cpu_ticks();
    std::this_thread::sleep_for(2s);
    EXPECT_LE(srv_->cpu_ticks() - t0, 20) << "clock ticks used in 2 s idle";
    UdpPeer a;
    EXPECT_TRUE(ask(a, "#\r", kOk));
}

TEST_F(Dgramd, SigintEndsWithStatusTwoOtherSignalsDoNot)
{
    UdpPeer a;
    ASSERT_TRUE(ask(a, "#\r", kOk));
    for (int sig : {SIGHUP, SIGTERM, SIGPIPE})
        ::kill(srv_->pid(), sig);
    EXPECT_TRUE(ask(a, "#\r", kOk));
    EXPECT_EQ(2, exit_status(srv_->stop(SIGINT)));
}

// A peer beyond its budget (three times what the socket's buffer holds, sent as fast as the
// server reads) loses its own excess only, the newest: what it kept is answered in order,
// another peer's command meanwhile waits behind at most one more of its commands, and its
// drops are told once, with its address, when its burst has ended. Every datagram it sent
// is answered or counted as dropped.
TEST_F(Dgramd, APeerBeyondItsBudgetLosesOnlyItsOwnExcessToldOnceWithItsAddress)
{
    const Log start;
    RawUdp a, b;
    ASSERT_TRUE(ask(a, "#\r", kOk));
    ASSERT_TRUE(ask(b, "#\r", kOk));
    const size_t size = 1400;
    const size_t sent = 3 * socket_buffer() / size;
    const UdpSocketQueue kernel_before = udp_socket_queue(kPort);
    ASSERT_TRUE(kernel_before.found);
    std::vector<V> heard;
    ASSERT_TRUE(paced_flood({&a}, sent, size, 20, heard));
    V &heard_a = heard[0];

    // b's command waits for the one of a's being run and one more at most (two replies
    // each), counted by the times the kernel took the replies in.
    for (const StampedUdp::Datagram &x : a.waiting())
        heard_a.push_back(x.data);
    ASSERT_TRUE(b.send_to(kPort, "#\r"));
    const auto sent_b = StampedUdp::Clock::now();
    StampedUdp::Datagram answer;
    ASSERT_TRUE(b.next_stamped(answer, 10s)) << "b was not answered";
    EXPECT_EQ(kOk, answer.data);
    size_t between = 0;
    for (const StampedUdp::Datagram &x : a.waiting()) {
        heard_a.push_back(x.data);
        between += x.at > sent_b && x.at < answer.at ? 1 : 0;
    }
    EXPECT_LE(between, 4u) << "b waited behind a's queue";

    EXPECT_TRUE(okltest::eventually(
        [&] {
            collect(a, heard_a);
            return !drop_lines(start, a).empty();
        },
        60s))
        << "a's drops were not told with its address";
    for (const std::string &x : a.datagrams(300ms))
        heard_a.push_back(x);
    const V told = drop_lines(start, a);
    ASSERT_EQ(1u, told.size()) << "a burst of drops told not exactly once";
    EXPECT_NE(std::string::npos, told[0].find(kBeyondItsQueue)) << told[0];
    const size_t dropped = std::stoul(told[0]);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(V{}, drop_lines(start, b)) << "b lost nothing";

    const std::vector<size_t> ks = echoed(heard_a);
    EXPECT_TRUE(std::is_sorted(ks.begin(), ks.end()) && std::adjacent_find(ks.begin(), ks.end()) == ks.end())
        << "a's commands were not answered in order";
    EXPECT_GT(ks.size(), sent / 4) << "a kept less than its budget";
    const unsigned long kernel = udp_socket_queue(kPort).dropped - kernel_before.dropped;
    EXPECT_EQ(sent, ks.size() + dropped + kernel)
        << ks.size() << " answered, " << dropped << " told dropped, " << kernel << " dropped by the kernel";
    EXPECT_EQ(0u, kernel) << "the flood was meant to reach the server whole";
}

// Twelve flooders fill every queue the server keeps (each beyond its share of the whole):
// a quiet peer's one command is kept all the same (the peer holding the most gives way) and
// answered within a turn of the flooders, counted by the times the kernel took their replies
// in; every flooder's drops are told once, its own excess apart from what it gave up for the
// others, and the quiet peer has none.
TEST_F(Dgramd, AQuietPeersCommandIsKeptWhileFloodersFillEveryQueue)
{
    const Log start;
    std::vector<std::unique_ptr<RawUdp>> flooders;
    std::vector<RawUdp *> fp;
    for (int i = 0; i < 12; ++i) {
        flooders.push_back(std::make_unique<RawUdp>());
        fp.push_back(flooders.back().get());
    }
    const size_t size = 1400;
    std::vector<V> heard;
    ASSERT_TRUE(paced_flood(fp, 3 * socket_buffer() / (2 * size), size, 5, heard));

    // The flooders' replies are read as they come (a full buffer would lose some), stamped.
    std::vector<StampedUdp::Datagram> replies;
    const auto gather = [&] {
        for (RawUdp *f : fp)
            for (StampedUdp::Datagram &x : f->waiting())
                replies.push_back(std::move(x));
    };
    RawUdp quiet;
    gather();
    ASSERT_TRUE(quiet.send_to(kPort, "#QUIET\r"));
    const auto sent_quiet = StampedUdp::Clock::now();
    StampedUdp::Datagram answer;
    ASSERT_TRUE(okltest::eventually(
        [&] {
            gather();
            return quiet.next_stamped(answer, 0ms);
        },
        10s))
        << "the quiet peer's command was dropped or waits behind the flood";
    EXPECT_EQ("~01@ECHO QUIET\r\n", answer.data);
    gather();  // what came before the answer is waiting by now
    // In turn: the command being run when it came, then one of each flooder's at most; two
    // replies each.
    const size_t between = static_cast<size_t>(std::count_if(replies.begin(), replies.end(), [&](const auto &x) {
        return x.at > sent_quiet && x.at < answer.at;
    }));
    EXPECT_LE(between, 2 * (fp.size() + 1)) << "the quiet peer waited behind more than a turn of the flooders";

    // While the flood fills the whole, the serving meanwhile leaves some flooders holding less
    // than others: those holding the most give way to them, told apart from their own excess.
    EXPECT_TRUE(okltest::eventually(
        [&] {
            for (RawUdp *f : fp)
                if (drop_lines(start, *f, kBeyondItsQueue).empty())
                    return false;
            return true;
        },
        60s))
        << "not every flooder's drops were told";
    // A flooder's lines come together, once its queue has run empty.
    EXPECT_TRUE(okltest::eventually(
        [&] {
            for (RawUdp *f : fp)
                if (!drop_lines(start, *f, kForOthers).empty())
                    return true;
            return false;
        },
        2s))
        << "no flooder's drops told as given up for the others";
    for (RawUdp *f : fp) {
        const V told = drop_lines(start, *f);
        const size_t own = with(told, kBeyondItsQueue), for_others = with(told, kForOthers);
        EXPECT_EQ(1u, own) << "flooder on port " << f->port();
        EXPECT_GE(1u, for_others) << "flooder on port " << f->port();
        EXPECT_EQ(told.size(), own + for_others) << "flooder on port " << f->port();
    }
    EXPECT_EQ(V{}, drop_lines(start, quiet));
}
