// An eth1 value that cannot be read: nothing is sent in its place, and the one retry
// 30 s later sends the derived value once eth1 is readable again (an address ending in
// 250 gives slot 7 the ending 1).
#include <sys/stat.h>

#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

namespace {

constexpr int kOrderNetwork = 0x22;

// The set and query frames of the network order: sub-command at byte 4 (set) or 5 (query).
int sub_of(const Frame &f) { return f.bytes.size() > 5 ? (f.bytes[4] != 0 ? f.bytes[4] : f.bytes[5]) : -1; }

}  // namespace

TEST(CardNetworkRetry, UnreadableEth1SendsNothingAndTheRetrySucceeds)
{
    HWSRV_REQUIRE_CHASSIS();
    const std::string dir = okltest::path("/etc/okl/ifcfg/eth1");
    ASSERT_EQ(0, okltest::run({"mkdir", "-p", dir}));
    okltest::write_file(dir + "/IP", "192.168.2.x\n");
    Log log;
    auto server = start_server();
    ASSERT_NE("", log.wait_for("Slot[7], workstatus change to 2", 20s));
    ASSERT_NE("", log.wait_for("eth1 IP unreadable", 5s));
    ASSERT_NE("", log.wait_for("network set-up failed: again in 30 s", 5s));
    const std::string ip_before = slot_status(7)["card"]["net"]["ip"].asString();
    std::vector<Frame> first;
    for (const Frame &f : frames_of_order(7, kOrderNetwork))
        first.push_back(f);
    ASSERT_FALSE(first.empty());
    for (const Frame &f : first)
        EXPECT_NE(5, sub_of(f)) << "an address was sent that was not read";
    EXPECT_EQ("00-1A-2B-3C-4D-67", slot_status(7)["card"]["net"]["mac"].asString()) << "the MAC was readable";

    okltest::write_file(dir + "/IP", "192.168.2.250\n");
    ASSERT_TRUE(okltest::eventually([] { return slot_status(7)["card"]["net"]["ip"].asString() == "192.168.2.1"; },
                                    40s));
    EXPECT_NE(ip_before, "192.168.2.1");
    EXPECT_EQ("255.255.255.0", slot_status(7)["card"]["net"]["mask"].asString());
    const std::vector<Frame> all = frames_of_order(7, kOrderNetwork);
    ASSERT_GT(all.size(), first.size());
    const long long retry = all[first.size()].t_ms - first.back().t_ms;
    EXPECT_GE(retry, 30000);
    EXPECT_LE(retry, upper_bound(30000, 17, 30000));
    EXPECT_EQ(6000, db_int("SELECT tcp_port FROM tabcardnetwork WHERE slot_id=7"));
    EXPECT_EQ(0, server->stop(SIGTERM, 5s));
}
