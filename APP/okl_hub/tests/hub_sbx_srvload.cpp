// The control servers under heavy, hostile and dying clients, with the whole system up (the
// hardware server, okl_hub and the real servers it starts): a long command holds up no new
// client, a client that hung up costs nothing more, 32 flooding clients are served in turn, a
// flooding datagram peer holds up no other peer, and a killed uploader does not leave the
// device busy. One table of cases, run in order against one system; the last ones kill
// the extra TCP and UDP servers (killed servers are not restarted).
#include "hub_sbx_whole_system.h"

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

constexpr int kExtraTcp = 5100;
constexpr int kExtraUdp = 50100;
const std::string kOk = "~01@ OK\r\n";
const std::string kBusy = "~01@ ERR 006\r\n";

// A TCP client that has had its handshake answered.
// The handshake is asked again until answered: a busy device (an earlier case's upload
// notice can arrive late) answers none, and the one asked then is not answered later.
std::unique_ptr<srvtest::TcpClient> greeted(int port, std::chrono::milliseconds limit = 20s)
{
    auto c = std::make_unique<srvtest::TcpClient>(port);
    if (!c->connected())
        return nullptr;
    const auto end = std::chrono::steady_clock::now() + okltest::patient(limit);
    do {
        if (!c->send("#\r"))
            return nullptr;
        if (c->expect(kOk, 2s))
            return c;
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Two inputs and an output of the chassis for route changes, and a second output.
struct Ports {
    int in1 = 0, in2 = 0, out = 0, out2 = 0;
};

Ports pick_ports()
{
    Session s;
    const ChassisPorts c = chassis_ports(s.get());
    Ports p;
    if (c.inputs.size() < 2 || c.outputs.size() < 2)
        return p;
    p.in1 = *c.inputs.begin();
    p.in2 = *std::next(c.inputs.begin());
    p.out = *c.outputs.rbegin();
    p.out2 = *std::next(c.outputs.rbegin());
    return p;
}

std::string vid(int in, int out) { return "#VID " + std::to_string(in) + ">" + std::to_string(out) + "\r"; }
std::string vid_reply(int in, int out)
{
    return "~01@VID " + std::to_string(in) + ">" + std::to_string(out) + " \r\n";
}

// Asks until a query of out is answered with its route rather than busy.
template <typename Peer, typename Send>
bool answered_again(Peer &peer, Send send, int out, std::chrono::milliseconds limit)
{
    const std::string q = "#VID? " + std::to_string(out) + "\r";
    const std::string route = ">" + std::to_string(out);
    return okltest::eventually(
        [&] {
            peer.take(0ms);
            send(q);
            if (!peer.expect("\r\n", 3s))
                return false;
            const std::string &line = peer.skipped();
            return line.find("~01@VID ") != std::string::npos && line.find(route) != std::string::npos;
        },
        limit);
}

// A datagram peer whose descriptor the test polls itself.
struct RawUdp : srvtest::UdpPeer {
    int fd() const { return rfd_; }
};

struct Context {
    Ports ports;
};

struct Case {
    const char *name;
    std::function<void(Context &)> run;
};

// ---- the cases ------------------------------------------------------------------------------

// A new client is answered while another runs a command that takes tens of seconds: its
// answer comes before the long command's end.
void long_command_then_new_client(Context &)
{
    auto a = greeted(5000);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->send("#EXT-HELP\r"));
    ASSERT_TRUE(a->expect("~01@Device available protocol 7100 commands:\r\n", 20s)) << a->pending();
    const std::string tail = "To get help for command use: HELP\r\n";
    auto b = greeted(5000, 120s);
    ASSERT_TRUE(b) << "a new client's handshake was not answered";
    const std::string so_far = a->take(50ms);
    EXPECT_EQ(0u, count(so_far, tail)) << "the new client was answered only after the long command";
    // The long command ends as it always did (its slot is needed by the next cases).
    if (count(so_far, tail) == 0) {
        EXPECT_TRUE(a->expect(tail, 180s)) << a->pending();
    }
}

// A client sends two thousand route changes and hangs up at once: what it left queued and
// unread never runs, its slot is free for the next client, and the route stays as it is.
void flood_and_close(Context &ctx)
{
    const Ports &p = ctx.ports;
    auto observer = greeted(5000);
    ASSERT_TRUE(observer);
    std::vector<std::unique_ptr<srvtest::TcpClient>> others;
    for (int i = 0; i < 30; ++i) {
        others.push_back(greeted(5000));
        ASSERT_TRUE(others.back()) << "client " << i;
    }
    auto flooder = greeted(5000);
    ASSERT_TRUE(flooder) << "the 32nd client";
    observer->take(500ms);
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += vid(i % 2 == 0 ? p.in1 : p.in2, p.out);
    ASSERT_TRUE(flooder->send(burst));
    flooder->close_now();

    // The 32nd slot is free again while the flood would still be running.
    std::unique_ptr<srvtest::TcpClient> next;
    EXPECT_TRUE(okltest::eventually([&] { return (next = greeted(5000, 2s)) != nullptr; }, 30s))
        << "the flooder's slot was not freed";
    ASSERT_TRUE(next);
    // No route change after it left: a change of another output made after that point is
    // heard, and the flooded output keeps its input.
    const int routed = xpt_input(p.out);
    ASSERT_TRUE(next->send(vid(p.in1, p.out2)));
    ASSERT_TRUE(next->expect(vid_reply(p.in1, p.out2), 20s)) << next->pending();
    ASSERT_TRUE(observer->expect(vid_reply(p.in1, p.out2), 20s)) << observer->pending();
    const std::string heard = observer->skipped() + observer->take(2s);
    const size_t changes = count(heard, "~01@VID " + std::to_string(p.in1) + ">" + std::to_string(p.out) + " ") +
                           count(heard, "~01@VID " + std::to_string(p.in2) + ">" + std::to_string(p.out) + " ");
    EXPECT_LT(changes, 100u) << "the departed client's queue ran";
    EXPECT_EQ(routed, xpt_input(p.out)) << "a route changed after the flooder had left";
}

// 32 clients send queries as fast as they can: each is answered in turn, so every one has had kRound answers to its
// queries before any has had kSpread rounds' worth; and a 33rd client connecting meanwhile is
// answered or closed at once (before the busiest flooder has had kSpread more rounds).
void thirty_two_flooders(Context &ctx)
{
    constexpr size_t kRound = 10;
    constexpr size_t kSpread = 4;
    const Ports &p = ctx.ports;
    std::vector<std::unique_ptr<srvtest::TcpClient>> c;
    for (int i = 0; i < 32; ++i) {
        c.push_back(greeted(5000));
        ASSERT_TRUE(c.back()) << "client " << i;
        fcntl(c.back()->fd(), F_SETFL, fcntl(c.back()->fd(), F_GETFL) | O_NONBLOCK);
    }
    // Only the answers to a client's own queries are counted (a notification of a route
    // change has a blank before its end).
    const std::string query = "#VID? " + std::to_string(p.out) + "\r";
    const std::string answer = ">" + std::to_string(p.out) + "\r\n";
    std::vector<std::string> chunk(c.size());
    for (size_t i = 0; i < c.size(); ++i)
        for (int k = 0; k < 16; ++k)
            chunk[i] += query;
    std::vector<size_t> got(c.size(), 0);
    std::vector<std::string> tail(c.size());
    std::vector<size_t> sent_off(c.size(), 0);
    auto pump = [&] {
        std::vector<pollfd> pf;
        for (auto &cl : c)
            pf.push_back({cl->fd(), POLLIN | POLLOUT, 0});
        if (poll(pf.data(), pf.size(), 200) <= 0)
            return;
        for (size_t i = 0; i < c.size(); ++i) {
            if (pf[i].revents & POLLOUT) {
                const std::string &ch = chunk[i];
                const ssize_t n =
                    ::send(c[i]->fd(), ch.data() + sent_off[i], ch.size() - sent_off[i], MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent_off[i] = (sent_off[i] + static_cast<size_t>(n)) % ch.size();
            }
            if (pf[i].revents & POLLIN) {
                char b[8192];
                const ssize_t n = recv(c[i]->fd(), b, sizeof(b), MSG_DONTWAIT);
                if (n > 0) {
                    tail[i].append(b, static_cast<size_t>(n));
                    const size_t cut = tail[i].rfind("\r\n");
                    if (cut != std::string::npos) {
                        got[i] += count(tail[i].substr(0, cut + 2), answer);
                        tail[i].erase(0, cut + 2);
                    }
                }
            }
        }
    };
    auto counts = [&] {
        std::string t;
        for (size_t g : got)
            t += std::to_string(g) + " ";
        return t;
    };
    // The 33rd client asks for its handshake once the flood runs.
    std::unique_ptr<srvtest::TcpClient> extra;
    std::string extra_heard;
    size_t most_at_extra = 0;
    bool extra_done = false;
    size_t least_at_spread = 0;
    bool spread_reached = false;
    const auto end = std::chrono::steady_clock::now() + okltest::patient(300s);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        const size_t least = *std::min_element(got.begin(), got.end());
        const size_t most = *std::max_element(got.begin(), got.end());
        if (!spread_reached && most >= kSpread * kRound) {
            spread_reached = true;
            least_at_spread = least;
        }
        if (!extra && most >= 1) {
            extra = std::make_unique<srvtest::TcpClient>(5000);
            most_at_extra = most;
            if (!extra->connected() || !extra->send("#\r"))
                extra_done = true;  // refused outright
            else
                fcntl(extra->fd(), F_SETFL, fcntl(extra->fd(), F_GETFL) | O_NONBLOCK);
        }
        if (extra && !extra_done) {
            char b[256];
            const ssize_t n = recv(extra->fd(), b, sizeof(b), MSG_DONTWAIT);
            if (n > 0)
                extra_heard.append(b, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                extra_heard.find(kOk) != std::string::npos) {
                extra_done = true;
                EXPECT_LT(most, most_at_extra + kSpread * kRound)
                    << "the 33rd client waited while the flooders were answered; answers per client: " << counts();
            }
        }
        if ((least >= kRound || spread_reached) && extra_done)
            break;
    }
    const size_t least = *std::min_element(got.begin(), got.end());
    EXPECT_TRUE(spread_reached || least >= kRound) << "answers per client: " << counts();
    if (spread_reached) {
        EXPECT_GE(least_at_spread, kRound) << "a client had " << kSpread * kRound << " answers while another had only "
                                           << least_at_spread << "; answers per client now: " << counts();
    }
    EXPECT_TRUE(extra_done) << "the 33rd client was neither answered nor closed; it heard: " << extra_heard;
    // Every flooder gone, their slots are free again.
    c.clear();
    extra.reset();
    EXPECT_TRUE(okltest::eventually([] { return greeted(5000, 2s) != nullptr; }, 60s));
}

// A datagram peer that floods the UDP server holds up no other peer: the other's handshake
// is answered before the flooder's queue has been worked through. The other peer sends once
// the server has read the flood off its socket (a full socket buffer would drop its
// datagram, whoever reads); the flooder's answers are counted from that send on by the
// times the kernel took them in.
void udp_flood_and_other_peer(Context &ctx)
{
    srvtest::StampedUdp flooder, other;
    ASSERT_TRUE(flooder.send_to(50000, "#\r"));
    ASSERT_TRUE(flooder.expect(kOk, 10s));
    ASSERT_TRUE(other.send_to(50000, "#\r"));
    ASSERT_TRUE(other.expect(kOk, 10s));
    flooder.take(500ms);
    other.take(0ms);
    const std::string q = "#VID? " + std::to_string(ctx.ports.out) + "\r";
    for (int i = 0; i < 2000; ++i)
        flooder.send_to(50000, q);
    ASSERT_TRUE(srvtest::udp_socket_drained(50000));
    flooder.waiting();  // room for the answers still to come
    ASSERT_TRUE(other.send_to(50000, "#\r"));
    const auto sent = srvtest::StampedUdp::Clock::now();
    srvtest::StampedUdp::Datagram a;
    do
        ASSERT_TRUE(other.next_stamped(a, 60s)) << "the other peer was not answered";
    while (a.data.find(kOk) == std::string::npos);
    size_t answered = 0;
    for (const auto &d : flooder.waiting())
        answered += d.at > sent && d.at < a.at ? 1 : 0;
    EXPECT_LT(answered, 64u) << "the other peer waited behind the flood";
}

// A serial line that sends a command stream while an upload runs elsewhere gets a busy
// answer to every command, and answers normally again once the upload has ended.
void serial_stream_during_upload(Context &ctx)
{
    srvtest::SerialPeer serial("/dev/client-ttyPSC2");
    ASSERT_TRUE(serial.ok());
    serial.send("#\r");
    ASSERT_TRUE(serial.expect(kOk, 10s));
    serial.take(500ms);
    auto up = greeted(5000);
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->send("#LOAD K.XPKB,5000\r"));
    ASSERT_TRUE(up->expect("~01@LOAD K.XPKB,5000 READY\r\n", 10s)) << up->pending();
    std::string stream;
    for (int i = 0; i < 20; ++i)
        stream += "#VID? " + std::to_string(ctx.ports.out) + "\r";
    ASSERT_TRUE(serial.send(stream));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(serial.expect(kBusy, 10s)) << i << ": " << serial.pending();
    // The uploader hangs up: its session gives the device back.
    up->close_now();
    EXPECT_TRUE(answered_again(serial, [&](const std::string &s) { serial.send(s); }, ctx.ports.out, 30s));
}

// The server of an uploading client is killed: the other servers answer busy only until
// the busy state's holder is found gone, then normally.
void killed_tcp_uploader(Context &ctx)
{
    srvtest::UdpPeer udp;
    srvtest::SerialPeer serial("/dev/client-ttyPSC2");
    ASSERT_TRUE(serial.ok());
    auto up = greeted(kExtraTcp);
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->send("#LOAD K.XPKB,5000\r"));
    ASSERT_TRUE(up->expect("~01@LOAD K.XPKB,5000 READY\r\n", 10s)) << up->pending();
    // Busy while the uploader lives.
    ASSERT_TRUE(udp.send_to(50000, "#VID? " + std::to_string(ctx.ports.out) + "\r"));
    EXPECT_TRUE(udp.expect(kBusy, 10s)) << udp.pending();
    const pid_t srv = find_process({"okl_streamd", "-p", std::to_string(kExtraTcp)});
    ASSERT_GT(srv, 0);
    ASSERT_EQ(0, kill(srv, SIGKILL));
    const auto send_udp = [&](const std::string &s) { udp.send_to(50000, s); };
    EXPECT_TRUE(answered_again(udp, send_udp, ctx.ports.out, 60s)) << "UDP still busy";
    EXPECT_TRUE(answered_again(serial, [&](const std::string &s) { serial.send(s); }, ctx.ports.out, 60s))
        << "serial still busy";
}

// The server of an uploading client stops (SIGSTOP): alive, but it can no longer end the
// upload itself. Once the upload's own time-out has passed, the others answer normally;
// the server, let go on, ends its upload without taking the device back.
void stopped_tcp_uploader(Context &ctx)
{
    srvtest::UdpPeer udp;
    auto up = greeted(kExtraTcp);
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->send("#LOAD K.XPKB,5000\r"));
    ASSERT_TRUE(up->expect("~01@LOAD K.XPKB,5000 READY\r\n", 10s)) << up->pending();
    ASSERT_TRUE(udp.send_to(50000, "#VID? " + std::to_string(ctx.ports.out) + "\r"));
    EXPECT_TRUE(udp.expect(kBusy, 10s)) << udp.pending();
    const pid_t srv = find_process({"okl_streamd", "-p", std::to_string(kExtraTcp)});
    ASSERT_GT(srv, 0);
    ASSERT_EQ(0, kill(srv, SIGSTOP));
    const auto send_udp = [&](const std::string &s) { udp.send_to(50000, s); };
    const bool freed = answered_again(udp, send_udp, ctx.ports.out, 90s);
    ASSERT_EQ(0, kill(srv, SIGCONT));
    EXPECT_TRUE(freed) << "UDP still busy after the upload's time-out";
    // The resumed server times its upload out and answers its client; the device stays normal.
    EXPECT_TRUE(up->expect("ERR 008\r\n", 30s)) << up->pending();
    EXPECT_TRUE(answered_again(udp, send_udp, ctx.ports.out, 10s));
    EXPECT_TRUE(up->send("#\r") && up->expect(kOk, 10s)) << up->pending();
}

// The same for a UDP server killed during a datagram peer's upload.
void killed_udp_uploader(Context &ctx)
{
    srvtest::UdpPeer up;
    srvtest::SerialPeer serial("/dev/client-ttyPSC2");
    ASSERT_TRUE(serial.ok());
    // Connected before the upload: a handshake is not answered while the device is busy.
    auto tcp = greeted(5000);
    ASSERT_TRUE(tcp);
    ASSERT_TRUE(up.send_to(kExtraUdp, "#\r"));
    ASSERT_TRUE(up.expect(kOk, 10s));
    ASSERT_TRUE(up.send_to(kExtraUdp, "#LOAD K.XPKB,5000\r"));
    ASSERT_TRUE(up.expect("~01@LOAD K.XPKB,5000 READY\r\n", 10s)) << up.pending();
    ASSERT_TRUE(tcp->send("#VID? " + std::to_string(ctx.ports.out) + "\r"));
    EXPECT_TRUE(tcp->expect(kBusy, 10s)) << tcp->pending();
    const pid_t srv = find_process({"okl_dgramd", "-p", std::to_string(kExtraUdp)});
    ASSERT_GT(srv, 0);
    ASSERT_EQ(0, kill(srv, SIGKILL));
    EXPECT_TRUE(answered_again(*tcp, [&](const std::string &s) { tcp->send(s); }, ctx.ports.out, 60s))
        << "TCP still busy";
    EXPECT_TRUE(answered_again(serial, [&](const std::string &s) { serial.send(s); }, ctx.ports.out, 60s))
        << "serial still busy";
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"LongCommandThenNewClient", long_command_then_new_client},
        {"FloodAndClose", flood_and_close},
        {"ThirtyTwoFloodersServedInTurnAndAThirtyThird", thirty_two_flooders},
        {"UdpFloodAndAnotherPeer", udp_flood_and_other_peer},
        {"SerialStreamDuringUpload", serial_stream_during_upload},
        {"StoppedTcpUploader", stopped_tcp_uploader},
        {"KilledTcpUploader", killed_tcp_uploader},
        {"KilledUdpUploader", killed_udp_uploader},
    };
    return table;
}

class ServersUnderLoad : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        start_whole_system({{"TCP_PORT", kExtraTcp}, {"UDP_PORT", kExtraUdp}});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(srvtest::udp_bound(50000, 60s));
        static Ports ports = pick_ports();
        ASSERT_GT(ports.out2, 0) << "no two inputs and two outputs on the chassis";
        ctx_.ports = ports;
    }
    Context ctx_;
};

}  // namespace

TEST_P(ServersUnderLoad, Case)
{
    const Case &c = cases()[GetParam()];
    okltest::Log log;
    c.run(ctx_);
    if (HasFailure()) {
        std::string tail;
        for (const std::string &l : log.lines())
            if (l.find("okl_streamd") != std::string::npos || l.find("okl_dgramd") != std::string::npos ||
                l.find("okl_seriald") != std::string::npos || l.find("okl_xbar") != std::string::npos)
                tail += l + "\n";
        if (tail.size() > 6000)
            tail.erase(0, tail.size() - 6000);
        ADD_FAILURE() << c.name << ": server log lines meanwhile:\n" << tail;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ServersUnderLoad, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return std::string(cases()[i.param].name); });
