// Bursts of commands over datagrams, with the whole system up: a control system that sends
// a macro of 200 route changes in one go gets every answer, in order, on UDP port 50000, on
// the extra UDP port a user sets and through the TCP-to-UDP relay on port 6000; and while
// one peer floods port 50000, another peer's query is answered at once. One table of cases
// against one system.
#include "hub_sbx_whole_system.h"

#include <functional>

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

constexpr int kExtraUdp = 50100;
constexpr int kBurst = 200;
const std::string kOk = "~01@ OK\r\n";

// The inputs of the chassis and the output the bursts switch (17 where it is an output).
struct Ports {
    std::vector<int> inputs;
    int out = 0;
};

const Ports &ports()
{
    static const Ports p = [] {
        Session s;
        const ChassisPorts c = chassis_ports(s.get());
        Ports r;
        r.inputs.assign(c.inputs.begin(), c.inputs.end());
        r.out = c.outputs.count(17) != 0 ? 17 : (c.outputs.empty() ? 0 : *c.outputs.begin());
        return r;
    }();
    return p;
}

// The burst: input k of the cycle to the output; and the answers expected, in order.
std::vector<std::string> burst()
{
    std::vector<std::string> out;
    for (int i = 0; i < kBurst; ++i)
        out.push_back("#VID " + std::to_string(ports().inputs[i % ports().inputs.size()]) + ">" +
                      std::to_string(ports().out) + "\r");
    return out;
}

std::vector<std::string> answers()
{
    std::vector<std::string> out;
    for (const std::string &c : burst())
        out.push_back("~01@" + c.substr(1, c.size() - 2) + " \r\n");
    return out;
}

// What a peer hears besides its answers: notifications of the chassis's own changes (a
// display or a signal coming and going), never a route change (the peer's own are not
// echoed to it, and nobody else switches).
bool notification(const std::string &d) { return d.rfind("~01@VID ", 0) != 0 && d.find("ERR") == std::string::npos; }

// The first mismatch between the answers heard and those expected, for the failure text.
std::string first_difference(const std::vector<std::string> &heard)
{
    const std::vector<std::string> want = answers();
    for (size_t i = 0; i < want.size(); ++i) {
        if (i >= heard.size())
            return std::to_string(heard.size()) + " answers of " + std::to_string(want.size());
        if (heard[i] != want[i])
            return "answer " + std::to_string(i) + " is '" + heard[i] + "', not '" + want[i] + "'";
    }
    return "";
}

// A datagram peer answered its handshake; sends the burst back to back and gathers the
// answers, one datagram each.
void udp_burst(int port)
{
    srvtest::UdpPeer p;
    ASSERT_TRUE(p.send_to(port, "#\r"));
    ASSERT_TRUE(p.expect(kOk, 20s)) << p.pending();
    p.take(500ms);
    for (const std::string &c : burst())
        ASSERT_TRUE(p.send_to(port, c));
    std::vector<std::string> heard;
    const auto end = std::chrono::steady_clock::now() + okltest::patient(120s);
    std::string d;
    while (heard.size() < answers().size() && std::chrono::steady_clock::now() < end) {
        if (!p.next(d, 10s))
            break;
        if (!notification(d))
            heard.push_back(d);
    }
    EXPECT_EQ("", first_difference(heard)) << "UDP port " << port;
}

void burst_on_50000() { udp_burst(50000); }
void burst_on_the_extra_port() { udp_burst(kExtraUdp); }

// The relay's client sends the burst in one write; the answers come back on its stream.
void burst_through_the_relay()
{
    ASSERT_TRUE(srvtest::tcp_ready(6000, 30s));
    srvtest::TcpClient c(6000);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send("#\r"));
    ASSERT_TRUE(c.expect(kOk, 20s)) << c.pending();
    c.take(500ms);
    std::string all;
    for (const std::string &cmd : burst())
        all += cmd;
    ASSERT_TRUE(c.send(all));
    std::vector<std::string> heard;
    while (heard.size() < answers().size() && c.expect("\r\n", 10s))
        if (!notification(c.skipped() + "\r\n"))
            heard.push_back(c.skipped() + "\r\n");
    EXPECT_EQ("", first_difference(heard)) << "relay on TCP port 6000";
}

// One peer floods port 50000 with queries; another peer's query, sent once the server has
// read the flood, is answered before the flooder has had more than two more answers (the
// one being run and one more), counted by the times the kernel took them in.
void query_during_a_flood()
{
    srvtest::StampedUdp flooder, other;
    for (srvtest::StampedUdp *p : {&flooder, &other}) {
        ASSERT_TRUE(p->send_to(50000, "#\r"));
        ASSERT_TRUE(p->expect(kOk, 20s)) << p->pending();
    }
    flooder.take(500ms);
    other.take(0ms);
    const std::string q = "#VID? " + std::to_string(ports().out) + "\r";
    for (int i = 0; i < 2000; ++i)
        flooder.send_to(50000, q);
    ASSERT_TRUE(srvtest::udp_socket_drained(50000));
    // Both peers also hear the notifications of the earlier cases' route changes (a blank
    // before the end), still on their way.
    const std::string route = ">" + std::to_string(ports().out) + "\r\n";
    const auto answer = [&](const std::string &d) {
        return d.rfind("~01@VID ", 0) == 0 && d.size() > route.size() &&
               d.compare(d.size() - route.size(), route.size(), route) == 0;
    };
    // The flooder's buffer emptied, so that none of its answers from now on is lost.
    size_t total = 0;
    for (const auto &d : flooder.waiting())
        total += answer(d.data) ? 1 : 0;
    // From the send's return on: what the server sent before is never counted against it.
    ASSERT_TRUE(other.send_to(50000, q));
    const auto sent = srvtest::StampedUdp::Clock::now();
    srvtest::StampedUdp::Datagram a;
    do
        ASSERT_TRUE(other.next_stamped(a, 10s)) << "the other peer was not answered";
    while (!answer(a.data));
    size_t between = 0;
    for (const auto &d : flooder.waiting()) {
        if (!answer(d.data))
            continue;
        ++total;
        between += d.at > sent && d.at < a.at ? 1 : 0;
    }
    EXPECT_GT(total, 0u) << "the flood was not answered";
    EXPECT_LE(between, 2u) << "the other peer waited behind the flood";
}

struct Case {
    const char *name;
    std::function<void()> run;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"BurstOn50000", burst_on_50000},
        {"BurstOnTheExtraUdpPort", burst_on_the_extra_port},
        {"BurstThroughTheRelay", burst_through_the_relay},
        // Last: the flood's queue is still being answered when it ends.
        {"QueryOfAnotherPeerDuringAFlood", query_during_a_flood},
    };
    return table;
}

class UdpBurst : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        start_whole_system({{"UDP_PORT", kExtraUdp}});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(srvtest::udp_bound(50000, 60s));
        ASSERT_TRUE(srvtest::udp_bound(kExtraUdp, 60s));
        ASSERT_GE(ports().inputs.size(), 2u) << "no two inputs on the chassis";
        ASSERT_GT(ports().out, 0) << "no output on the chassis";
    }
};

}  // namespace

TEST_P(UdpBurst, Case)
{
    const Case &c = cases()[GetParam()];
    okltest::Log log;
    c.run();
    if (HasFailure()) {
        std::string tail;
        for (const std::string &l : log.lines())
            if (l.find("okl_dgramd") != std::string::npos || l.find("okl_relayd") != std::string::npos)
                tail += l + "\n";
        if (tail.size() > 6000)
            tail.erase(0, tail.size() - 6000);
        ADD_FAILURE() << c.name << ": server log lines meanwhile:\n" << tail;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UdpBurst, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return std::string(cases()[i.param].name); });
