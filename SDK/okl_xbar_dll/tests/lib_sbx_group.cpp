// Switch groups and PoE on the simulated chassis: membership round trips between
// processes, the group-change event at the core, the ports that may join groups, and the
// PoE state that the cards report.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace {

using xbartest::Agent;

// The count is printed first, then at most that many ids. A negative return code skips the loop,
// so -2 prints as just "-2", and a count above the buffer size cannot read past the vector. With n
// = 2 and ids 5, 1, 9 the text is "2 5 1".
std::string id_list(int n, const std::vector<int32_t> &ids)
{
    std::string out = std::to_string(n);
    for (int i = 0; i < n && i < static_cast<int>(ids.size()); ++i)
        out += " " + std::to_string(ids[static_cast<size_t>(i)]);
    return out;
}

// gset TYPE GROUP [PORT...]: an empty list is passed as a count of 0.
xbartest::AgentCommand cmd_gset("gset", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int type = 0, group = 0;
    in >> type >> group;
    std::vector<int32_t> ids;
    // Reading stops at the end of the line, so "gset 0 3" leaves the list empty.
    for (int32_t p; in >> p;)
        ids.push_back(p);
    // data() of an empty vector may be null; pointing at a real integer keeps the count of 0 as
    // the only unusual thing about the call.
    const int32_t none = 0;
    return std::to_string(okl_xbar_set_switch_group(h, static_cast<EM_MATRIX_PORT_TYPE>(type), group,
                                                    ids.empty() ? &none : ids.data(), static_cast<int>(ids.size())));
});

// gget TYPE GROUP BUFLEN -> "N PORT..."
xbartest::AgentCommand cmd_gget("gget", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int type = 0, group = 0, len = 0;
    in >> type >> group >> len;
    // The buffer has at least one element even when len is 0 or negative, while the raw len still
    // goes to the library. The -7 fill makes an entry that was counted but not written show up in
    // the answer.
    std::vector<int32_t> ids(static_cast<size_t>(len > 0 ? len : 1), -7);
    return id_list(okl_xbar_get_switch_group(h, static_cast<EM_MATRIX_PORT_TYPE>(type), group, ids.data(), len), ids);
});

// gsup TYPE BUFLEN -> "N PORT..."
xbartest::AgentCommand cmd_gsup("gsup", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int type = 0, len = 0;
    in >> type >> len;
    std::vector<int32_t> ids(static_cast<size_t>(len > 0 ? len : 1), -7);
    return id_list(okl_xbar_get_support_group_enable_list(h, static_cast<EM_MATRIX_PORT_TYPE>(type), ids.data(), len),
                   ids);
});

// gid PORT TYPE -> "GROUP INDEX" as stored.
xbartest::AgentCommand cmd_gid("gid", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    int port = 0, type = 0;
    in >> port >> type;
    // Reads the stored row without using the handle. The tests expect "0 0" for an ungrouped port
    // and "-2 -2" for a port with no row.
    return std::to_string(okl_db_pipe_get_group_id(port, type)) + " " +
           std::to_string(okl_db_pipe_get_group_index(port, type));
});

xbartest::AgentCommand cmd_seamless("seamless", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    return std::to_string(okl_xbar_refresh_card_seamless_information(h, slot));
});

xbartest::AgentCommand cmd_nosig("nosig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    okl_xbar_pipe_param_disable_sig(h);
    return std::string("ok");
});

xbartest::AgentCommand cmd_poe("poe", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 port = 0;
    in >> port;
    return std::to_string(okl_xbar_get_port_poe(h, port));
});

// The whole answer of "fromapp" when its wait ends without an event. It serves both to drain old
// events in SetUp and to prove that a refused call sent nothing.
constexpr char kNoEvent[] = "0 0 0 0 0";

// Two processes share one chassis: core_ brings it up and receives events, app_ changes the
// groups. Both must be open before a test starts, because the tests check what one process sees of
// the other's work.
class GroupSbx : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        okltest::simctl({"fault", "clear"});
        // Removed before the first agent opens, so that the core does not meet a pid file from an
        // earlier run.
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
        ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
        app_ = std::make_unique<Agent>("okl_hub");
        ASSERT_EQ("ok", app_->ask("open").substr(0, 2));
        // Whatever the bring-up left on the core's socket.
        while (core_->ask("fromapp 200") != kNoEvent) {
        }
    }
    // Runs after a failed assertion too, so a card that a test put in slot 16 does not reach the
    // next test.
    void TearDown() override { okltest::simctl({"remove", "16"}); }
    // The event an application's group change sends to the core.
    std::string group_event(unsigned group) const
    {
        const unsigned pid = static_cast<unsigned>(app_->pid());
        // Group in the top byte, 0x1A below it, and the low 16 bits of the sender's pid. Group 3
        // from pid 1234 gives 0x031A04D2, which is 52036818. The pid field of the event text
        // carries the pid uncut.
        const unsigned param = (group << 24) | (0x1Au << 16) | (pid & 0xFFFFu);
        return "1 2 " + std::to_string(pid) + " " + std::to_string(param) + " 2000";
    }
    std::unique_ptr<Agent> core_;
    std::unique_ptr<Agent> app_;
};

TEST_F(GroupSbx, MembershipRoundTripsAndTellsTheCore)
{
    EXPECT_EQ("0", app_->ask("gset 0 3 5 1 9"));
    // Taking the event here also empties the queue, so the next "fromapp" can only see the next
    // change.
    EXPECT_EQ(group_event(3), core_->ask("fromapp 5000"));
    // Ports come back in the order they were given, not sorted by number.
    EXPECT_EQ("3 5 1 9", app_->ask("gget 0 3 34"));
    EXPECT_EQ("3 5 1 9", core_->ask("gget 0 3 34")) << "another process reads the same";
    EXPECT_EQ("2 5 1", app_->ask("gget 0 3 2")) << "cut to the caller's buffer";
    // The index counts from 1: in the list 5 1 9, port 1 is second.
    EXPECT_EQ("3 2", core_->ask("gid 1 0"));
    EXPECT_EQ("0 0", core_->ask("gid 1 1")) << "audio rows untouched";

    // Setting a group replaces its membership.
    EXPECT_EQ("0", app_->ask("gset 0 3 9 3"));
    EXPECT_EQ(group_event(3), core_->ask("fromapp 5000"));
    EXPECT_EQ("2 9 3", app_->ask("gget 0 3 34"));
    // Port 5 is missing from the new list 9 3, so both its group and its index go back to 0.
    EXPECT_EQ("0 0", core_->ask("gid 5 0"));
    // Group 0 frees the listed ports.
    EXPECT_EQ("0", app_->ask("gset 0 0 3"));
    EXPECT_EQ(group_event(0), core_->ask("fromapp 5000"));
    EXPECT_EQ("1 9", app_->ask("gget 0 3 34"));
    // The largest group id is the port count.
    EXPECT_EQ("0", app_->ask("gset 1 34 1 2"));
    EXPECT_EQ(group_event(34), core_->ask("fromapp 5000"));
    EXPECT_EQ("2 1 2", app_->ask("gget 1 34 34"));
}

TEST_F(GroupSbx, GroupZeroListsThePortsThatMayJoin)
{
    EXPECT_EQ("0", app_->ask("gsup 0 34")) << "no card of the chassis offers a clipper port";
    // A card whose first port is a clipper (seamless parameter 1).
    okltest::simctl({"insert", "16", R"({"kind":"output","type":61,"layout":"tlv","parameters":{"14":[1,0]}})"});
    // The card has to be up before its seamless parameters are refreshed. Slot 16 carries ports 31
    // and 32 (2 * 16 - 1 and 2 * 16), so the values [1,0] make only port 31 a clipper.
    ASSERT_EQ("0", core_->ask("cardup 16"));
    ASSERT_EQ("0", core_->ask("seamless 16"));
    EXPECT_EQ("1 31", app_->ask("gsup 0 34"));
    // Reading group 0 gives the ports that may join but are in no group yet, while "gsup" ignores
    // current membership. The two lists part once port 31 is grouped below.
    EXPECT_EQ("1 31", app_->ask("gget 0 0 34"));
    EXPECT_EQ("0", app_->ask("gsup 1 34")) << "clipper ports are video ports";
    // Port 3 is not in the support list, yet the call accepts it: the list does not limit what
    // "gset" takes.
    EXPECT_EQ("0", app_->ask("gset 0 2 31 3"));
    EXPECT_EQ("0", app_->ask("gget 0 0 34")) << "grouped now";
    EXPECT_EQ("1 31", app_->ask("gsup 0 34")) << "still able to join";
    EXPECT_EQ("0", app_->ask("gset 0 0 31"));
    EXPECT_EQ("1 31", app_->ask("gget 0 0 34"));
}

TEST_F(GroupSbx, EventEvenWithInnerSignalsDisabled)
{
    // Sent to the application, since that is the process whose group change raises the event.
    EXPECT_EQ("ok", app_->ask("nosig"));
    EXPECT_EQ("0", app_->ask("gset 0 4 3"));
    EXPECT_EQ(group_event(4), core_->ask("fromapp 5000"));
}

TEST_F(GroupSbx, PortWithoutARowJoinsItsGroup)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(okltest::path("/tmp/db/matrix_server.db").c_str(), &db));
    // The agents use the same database file, so a statement here may meet their lock; it waits up
    // to 20 seconds instead of failing as busy.
    sqlite3_busy_timeout(db, 20000);
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(db, "delete from tabpipe where phy_index=32 and type=0;", nullptr, nullptr, nullptr));
    ASSERT_EQ("-2 -2", core_->ask("gid 32 0")) << "port 32 has no video row";
    EXPECT_EQ("0", app_->ask("gset 0 4 9 32"));
    EXPECT_EQ(group_event(4), core_->ask("fromapp 5000"));
    EXPECT_EQ("2 9 32", app_->ask("gget 0 4 34")) << "the group as asked for";
    // The missing row was created by the call, with port 32 second in the list 9 32.
    EXPECT_EQ("4 2", core_->ask("gid 32 0"));

    // A write the database refuses fails the whole group: nothing of it stays.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "create trigger held before update of group_index on tabpipe "
                                      "when new.group_index = 2 begin select raise(abort, 'held'); end;",
                                      nullptr, nullptr, nullptr));
    // The trigger matches the second port of the list, so port 3 with index 1 can already be
    // written when port 5 is refused. Any negative code passes.
    EXPECT_GT(0, std::stoi(app_->ask("gset 0 5 3 5")));
    EXPECT_EQ(kNoEvent, core_->ask("fromapp 300"));
    EXPECT_EQ("0", app_->ask("gget 0 5 34")) << "rolled back";
    EXPECT_EQ("0 0", core_->ask("gid 3 0"));
    // A trigger is stored in the database file and outlives this connection, so it has to go
    // before groups can be set again.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "drop trigger held;", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    EXPECT_EQ("0", app_->ask("gset 0 5 3 5")) << "the database is free again";
    EXPECT_EQ("2 3 5", app_->ask("gget 0 5 34"));
}

TEST_F(GroupSbx, BadArgumentsChangeNothingAndSendNothing)
{
    ASSERT_EQ("0", app_->ask("gset 0 3 5"));
    ASSERT_EQ(group_event(3), core_->ask("fromapp 5000"));
    // An empty list for a real group, group ids outside 0 to 34, unknown types, and ports outside
    // 1 to 34. The last case puts valid port 3 ahead of 35, so the whole list must be checked
    // before anything is written; port 3 is read back below.
    for (const char *cmd : {"gset 0 3", "gset 0 -1 3", "gset 0 35 3", "gset 3 3 3", "gset -1 3 3", "gset 0 3 0",
                            "gset 0 3 3 35"}) {
        EXPECT_EQ("-2", app_->ask(cmd)) << cmd;
    }
    EXPECT_EQ(kNoEvent, core_->ask("fromapp 300"));
    EXPECT_EQ("1 5", app_->ask("gget 0 3 34"));
    EXPECT_EQ("0 0", core_->ask("gid 3 0"));
    // The agent passes a real buffer even for length 0, so that refusal comes from the length
    // alone.
    for (const char *cmd : {"gget 0 -1 4", "gget 0 35 4", "gget 0 3 0", "gget 3 3 4", "gsup 0 0", "gsup 4 4"})
        EXPECT_EQ("-2", app_->ask(cmd)) << cmd;
}

TEST_F(GroupSbx, PoeOfTheCardsPorts)
{
    // Slot 6 (input, type 56): PoE on its first port only; slot 14 (output, type 59): both.
    EXPECT_EQ("1", app_->ask("poe 11"));
    EXPECT_EQ("0", app_->ask("poe 12"));
    EXPECT_EQ("1", app_->ask("poe 27"));
    EXPECT_EQ("1", app_->ask("poe 28"));
    // Only bit 0 means "on".
    okltest::simctl({"insert", "16", R"({"kind":"output","type":59,"layout":"tlv","parameters":{"171":[3,2]}})"});
    ASSERT_EQ("0", core_->ask("cardup 16"));
    // The values are 3 and 2: binary 11 has bit 0 set and reads as 1, binary 10 does not and reads
    // as 0.
    EXPECT_EQ("1", app_->ask("poe 31"));
    EXPECT_EQ("0", app_->ask("poe 32"));
    EXPECT_EQ("-2", app_->ask("poe 0"));
}

}  // namespace
