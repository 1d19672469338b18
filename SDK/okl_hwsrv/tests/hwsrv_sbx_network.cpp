// Card network set-up on the default chassis: addresses derived from eth1 at
// initialisation, VLAN and control ports recorded, and every card refreshed when an
// application announces an eth1 change.
#include <map>

#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

constexpr int kOrderNetwork = 0x22;
constexpr int kSubPortOperation = 9;

Json::Value net_of(int slot) { return slot_status(slot)["card"]["net"]; }

// Frames pile up from the server's start, so a count means something only when set against an
// earlier one. The size test keeps the read of byte 4 within short frames.
size_t port_resets_heard(int slot)
{
    size_t n = 0;
    for (const Frame &f : frames_of_order(slot, kOrderNetwork))
        if (f.bytes.size() > 4 && f.bytes[4] == kSubPortOperation)
            ++n;
    return n;
}

// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the caller
// runs on, with the test already marked as failed.
void ifcfg(const std::string &key, const std::string &value)
{
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth1", key, value}));
}

class CardNetwork : public ServerTest {
protected:
    void prepare() override
    {
        // The last bytes are picked so that the slot can be read off the result: a MAC ending in
        // 60 and an IP ending in 39 become 62 and 41 for slot 2.
        ifcfg("MAC", "00:1A:2B:3C:4D:60");
        ifcfg("IP", "192.168.2.39");
        ifcfg("MASK", "255.255.255.0");
        ifcfg("GATEWAY", "192.168.2.1");
    }
};

TEST_F(CardNetwork, NetworkCardsGetEth1AddressesPlusTheirSlot)
{
    struct Expect {
        int slot;
        const char *mac;
        const char *ip;
    };
    // The slot is added to the last byte of both addresses. For slot 11 that is 0x60 + 0x0B = 0x6B
    // and 39 + 11 = 50; mask and gateway are taken over unchanged.
    for (const Expect &e : {Expect{2, "00-1A-2B-3C-4D-62", "192.168.2.41"}, Expect{11, "00-1A-2B-3C-4D-6B", "192.168.2.50"}}) {
        const Json::Value net = net_of(e.slot);
        EXPECT_EQ(e.mac, net["mac"].asString()) << e.slot;
        EXPECT_EQ(e.ip, net["ip"].asString()) << e.slot;
        EXPECT_EQ("255.255.255.0", net["mask"].asString()) << e.slot;
        EXPECT_EQ("192.168.2.1", net["gateway"].asString()) << e.slot;
        EXPECT_GE(net["resets"].asInt(), 1) << e.slot;
        const std::string row = " FROM tabcardnetwork WHERE slot_id=" + std::to_string(e.slot);
        EXPECT_EQ(5000, db_int("SELECT tcp_port" + row)) << e.slot;
        EXPECT_EQ(50000, db_int("SELECT udp_port" + row)) << e.slot;
    }
    // Their switch ports keep VLAN 2 (no network switch of their own).
    const Json::Value vlan = slot_status(18)["card"]["vlan"];
    EXPECT_EQ(2, vlan["8"].asInt());
    EXPECT_EQ(2, vlan["24"].asInt());
    // A card without network support is left alone.
    EXPECT_EQ("000000000000", db_text("SELECT net_mac FROM tabcardnetwork WHERE slot_id=1"));
    EXPECT_EQ(0u, frames_of_order(1, kOrderNetwork).size());
}

TEST_F(CardNetwork, Eth1ChangeResendsAddressesAndResetsEverySlotsPort)
{
    std::map<int, size_t> before;
    // Counted before the change is announced, so that resets sent during initialisation do not
    // pass for an answer to it. Slot 1 is among them although it gets no address: the reset goes
    // to cards without network support too.
    for (int slot : {1, 2, 3, 9, 11})
        before[slot] = port_resets_heard(slot);
    ifcfg("IP", "10.1.2.30");
    const unsigned pid = static_cast<unsigned>(app_->agent().pid());
    // The parameter holds a code from bit 16 up and the low 16 bits of the sender's pid below it.
    // Code 11 goes with the new IP here, code 10 with the new MAC further down.
    app_->ask("send 2000 " + std::to_string((11u << 16) | (pid & 0xFFFF)));
    EXPECT_TRUE(okltest::eventually([] { return net_of(2)["ip"].asString() == "10.1.2.32"; }, 20s));
    EXPECT_TRUE(okltest::eventually([] { return net_of(11)["ip"].asString() == "10.1.2.41"; }, 20s));
    EXPECT_EQ("255.255.255.0", net_of(11)["mask"].asString());
    for (const auto &b : before)
        EXPECT_TRUE(okltest::eventually([&] { return port_resets_heard(b.first) > b.second; }, 20s))
            << "slot " << b.first << " was not asked to reset its network port";
    EXPECT_TRUE(app_->wait_event(0x2000, (11u << 16) | (pid & 0xFFFF), 2s)) << "forwarded too";

    ifcfg("MAC", "02:00:00:00:00:F0");
    app_->ask("send 2000 " + std::to_string((10u << 16) | (pid & 0xFFFF)));
    // 0xF0 + 0x0B = 0xFB. Slot 2 is read once without waiting, so the check counts on its refresh
    // being done by the time slot 11 shows the new MAC.
    EXPECT_TRUE(okltest::eventually([] { return net_of(11)["mac"].asString() == "02-00-00-00-00-FB"; }, 20s));
    EXPECT_EQ("02-00-00-00-00-F2", net_of(2)["mac"].asString());
}

}  // namespace
