// The queries okl_hub itself writes to the control servers, in its own spelling, sent by a
// client of each server kind (TCP, UDP, RS-232) of the running system: each client gets the
// answer in the normal reply form. Module lines, card parameters, network settings, fans,
// power supplies and the 48 V supply.
#include <regex>
#include <thread>

#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

struct Query {
    const char *line;
    const char *reply;  // a regular expression of the whole reply
};

const Query kQueries[] = {
    {"#module-info? 3\r", "~01@MODULE-INFO 3,0,5,6,3,01\\.08\\.0002,0,0\r\n"},
    {"#module-info? 4\r", "~01@MODULE-INFO 4,2,0,0,0,00\\.00\\.0000,0,3\r\n"},
    {"#module-func? 91,3,3\r", "~01@MODULE-FUNC 91,0,3,[01]\r\n"},
    {"#net-config? 0\r", "~01@NET-CONFIG 0,192\\.168\\.1\\.39,255\\.255\\.255\\.0,192\\.168\\.1\\.1\r\n"},
    {"#net-dhcp? \r", "~01@NET-DHCP 0\r\n"},
    {"#EXT-FAN-LEVEL? 1\r", "~01@EXT-FAN-LEVEL 1,[1-7] (OK|WARN)\r\n"},
    {"#EXT-PSU? 1\r", "~01@EXT-PSU 1,(ON,OK|ON,WARN|ON,POWERDOWN|OFF)\r\n"},
    {"#EXT-POE? 0\r", "~01@EXT-POE 0,(ON|OFF),(OK|WARN|POWERDOWN)\r\n"},
};

// Sends one query; its reply line. okl_hub's own queries keep arriving meanwhile (every
// session answers them to its client): lines of other commands are passed over.
std::string ask_one(const std::function<bool(const std::string &)> &send, srvtest::Reader &r, const Query &q)
{
    const std::string pattern = q.reply;
    const std::string word = pattern.substr(0, pattern.find(' ') + 1);
    if (!send(q.line))
        return "";
    std::string reply;
    while (reply.empty() && r.expect("\r\n", 10s))
        if (r.skipped().rfind(word, 0) == 0)
            reply = r.skipped() + "\r\n";
    return reply;
}

bool answers(const std::function<bool(const std::string &)> &send, srvtest::Reader &r, const Query &q)
{
    return std::regex_match(ask_one(send, r, q), std::regex(q.reply));
}

void ask_all(const char *who, const std::function<bool(const std::string &)> &send, srvtest::Reader &r)
{
    for (const Query &q : kQueries) {
        const std::string reply = ask_one(send, r, q);
        EXPECT_TRUE(std::regex_match(reply, std::regex(q.reply))) << who << " " << q.line << " -> " << reply;
    }
}

TEST(EndToEndQueries, AnsweredToEveryKindOfClient)
{
    HUB_REQUIRE_CHASSIS();
    HubSystem *sys = shared_system(false);
    ASSERT_NE(nullptr, sys) << "okl_hub did not start";
    ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));

    srvtest::TcpClient tcp(5000);
    ASSERT_TRUE(tcp.connected());
    srvtest::UdpPeer udp;
    srvtest::SerialPeer serial("/dev/client-ttyPSC2");
    ASSERT_TRUE(serial.ok());
    // Handshakes first: datagram peers become known, welcome texts and queued notices pass.
    // The servers come up one after the other: asked again until each answers.
    const auto handshake = [](const std::function<bool()> &send, srvtest::Reader &r) {
        for (int i = 0; i < 30; ++i)
            if (send() && r.expect("~01@ OK\r\n", 1s))
                return true;
        return false;
    };
    ASSERT_TRUE(handshake([&] { return udp.send_to(50000, "#\r"); }, udp));
    ASSERT_TRUE(handshake([&] { return serial.send("#\r"); }, serial));
    ASSERT_TRUE(handshake([&] { return tcp.send("#\r"); }, tcp));
    // The hardware server reads the cards after its start-up pass: their module lines are
    // complete once it has read the last of them (long on a busy machine).
    const auto tcp_send = [&](const std::string &l) { return tcp.send(l); };
    ASSERT_TRUE(okltest::eventually(
        [&] {
            if (answers(tcp_send, tcp, kQueries[0]) && answers(tcp_send, tcp, kQueries[1]))
                return true;
            std::this_thread::sleep_for(500ms);
            return false;
        },
        120s));
    for (srvtest::Reader *r : std::initializer_list<srvtest::Reader *>{&tcp, &udp, &serial})
        r->take(1500ms);

    ask_all("TCP", [&](const std::string &l) { return tcp.send(l); }, tcp);
    ask_all("UDP", [&](const std::string &l) { return udp.send_to(50000, l); }, udp);
    ask_all("RS-232", [&](const std::string &l) { return serial.send(l); }, serial);
}

}  // namespace
