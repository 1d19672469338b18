// Host address changes made by one control client of the whole running system: every other
// client hears the interface's three addresses together, and configuration.json holds what
// the network tool holds, also the address the system moved by itself.
#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// One value of the network tool (okl_ifcfg IFACE KEY).
std::string ifcfg(const std::string &iface, const std::string &key)
{
    std::string v;
    if (okltest::run({"okl_ifcfg", iface, key}, &v) != 0)
        return "";
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

struct Addresses {
    std::string ip, mask, gate;
    bool operator==(const Addresses &o) const { return ip == o.ip && mask == o.mask && gate == o.gate; }
};

std::ostream &operator<<(std::ostream &os, const Addresses &a) { return os << a.ip << "," << a.mask << "," << a.gate; }

Addresses tool_addresses(const std::string &iface)
{
    return {ifcfg(iface, "IP"), ifcfg(iface, "MASK"), ifcfg(iface, "GATEWAY")};
}

Addresses document_addresses(int index)
{
    const Json::Value e = configuration()["data"]["communication"]["Ethernet"][index];
    return {trimmed(e["ip"].asString()), trimmed(e["mask"].asString()), trimmed(e["gate"].asString())};
}

// Waits for the notification of one interface's addresses; everything heard before it is
// added to heard.
bool heard_config(srvtest::TcpClient &c, int id, const Addresses &want, std::string &heard)
{
    // Notifications end in a blank, as every reply that echoes parameters.
    const std::string line =
        "~01@NET-CONFIG " + std::to_string(id) + "," + want.ip + "," + want.mask + "," + want.gate + " ";
    if (!c.expect(line + "\r\n", 20s))
        return false;
    heard += c.skipped() + line + "\r\n";
    return true;
}

struct Change {
    const char *command;
    const char *iface;     // whose addresses the system reports
    int id;                // its protocol number
    Addresses after;       // empty where the system picks the new value itself
};
TEST(EndToEndNetwork, EveryAddressChangeReportsAndStoresTheWholeInterface)
{
    HUB_REQUIRE_CHASSIS();
    HubSystem *sys = shared_system(false);
    ASSERT_NE(nullptr, sys) << "okl_hub did not start";
    ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
    srvtest::TcpClient a(5000), b(5000);
    ASSERT_TRUE(a.connected() && b.connected());
    // Welcome texts and okl_hub's start-up queries pass first.
    for (srvtest::TcpClient *c : {&a, &b}) {
        ASSERT_TRUE(c->send("#\r"));
        ASSERT_TRUE(c->expect("~01@ OK\r\n", 20s));
        c->take(1500ms);
    }
    const Change changes[] = {
        // The gateway falls outside the smaller subnet and is moved with the mask.
        {"NET-MASK 255.255.255.240", "eth0", 0, {"192.168.1.39", "255.255.255.240", "192.168.1.33"}},
        {"NET-GATE 192.168.1.46", "eth0", 0, {"192.168.1.39", "255.255.255.240", "192.168.1.46"}},
        {"NET-IP 192.168.1.40", "eth0", 0, {"192.168.1.40", "255.255.255.240", "192.168.1.46"}},
        // eth0 takes eth1's gateway: eth1's gateway is moved (eth1 reported as 101).
        {"NET-GATE 192.168.2.1", "eth1", 101, {}},
        // eth0 takes eth1's address: eth1's address is moved.
        {"NET-IP 192.168.2.39", "eth1", 101, {}},
    };
    std::string heard;
    for (const Change &ch : changes) {
        const std::string word = std::string(ch.command).substr(0, std::string(ch.command).find(' '));
        const Addresses before = tool_addresses(ch.iface);
        ASSERT_TRUE(a.send(std::string("#") + ch.command + "\r"));
        ASSERT_TRUE(a.expect("~01@" + word + " ", 20s)) << ch.command << ": " << a.pending();
        // The tool is written right after the reply (one value at a time).
        ASSERT_TRUE(okltest::eventually(
            [&] {
                const Addresses t = tool_addresses(ch.iface);
                return ch.after.ip.empty() ? !(t == before) : t == ch.after;
            },
            20s))
            << ch.command << ": " << ch.iface << " holds " << tool_addresses(ch.iface);
        const Addresses now = tool_addresses(ch.iface);
        const int index = ch.id == 0 ? 0 : 1;
        EXPECT_TRUE(heard_config(b, ch.id, now, heard))
            << ch.command << ": the other client did not hear " << now << "; it got: " << b.pending();
        EXPECT_TRUE(okltest::eventually([&] { return document_addresses(index) == now; }, 20s))
            << ch.command << ": configuration.json holds " << document_addresses(index) << ", the tool " << now;
    }
    // Single addresses are never reported alone.
    heard += b.take(1500ms);
    for (const char *single : {"NET-IP ", "NET-MASK ", "NET-GATE "})
        EXPECT_EQ(std::string::npos, heard.find(single)) << heard;
}

}  // namespace
