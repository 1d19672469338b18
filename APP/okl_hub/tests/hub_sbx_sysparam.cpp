// System-parameter and alarm events: the extra TCP server restarted on its new port, the
// RS-232 server alone restarted on a new speed, a new name told to every client, and the
// alarm queries.
#include "hub_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

class SysParam : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        sys_ = shared_system();
        ASSERT_NE(nullptr, sys_) << "okl_hub did not start";
    }
    pid_t hub() const { return sys_->hub_pid(); }
    HubSystem *sys_ = nullptr;
};

struct PortCase {
    const char *port;
    const char *arg;
};

TEST_F(SysParam, ANewExtraTcpPortRestartsThatServer)
{
    const std::string fifo = fifo_names()[5];
    // The middle case sets 6000 and expects "-p 0 ", the arguments the startup check expects for
    // this server when no extra port is set. The last case must stay 7001, because the echo lines
    // checked after the loop name that port.
    const PortCase cases[] = {{"7000", "-p 7000 "}, {"6000", "-p 0 "}, {"7001", "-p 7001 "}};
    for (const PortCase &c : cases) {
        const size_t starts = fake_starts(root(), fifo).size();
        ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "TCP_PORT", c.port}));
        ASSERT_EQ(0, raise_sys_param(6, 0));
        ASSERT_TRUE(okltest::eventually([&] { return fake_starts(root(), fifo).size() > starts; }, 10s)) << c.port;
        EXPECT_EQ(c.arg, fake_last_args(root(), fifo));
    }
    EXPECT_TRUE(wait_fake_line(fifo_names()[0], "#ext-echo-cmd eth-port,tcp,7001", 5s));
    // The sender (a tool, pid 0) and its thread travel with the line.
    EXPECT_TRUE(okltest::eventually(
        [] {
            // The prefix must open the line, while the command may stand anywhere behind it, so
            // the thread number in between is not compared.
            for (const std::string &l : fake_lines(root(), fifo_names()[3]))
                if (l.rfind("$P0T", 0) == 0 && l.find("#ext-echo-cmd eth-port,tcp,7001") != std::string::npos)
                    return true;
            return false;
        },
        5s));
}

TEST_F(SysParam, ANewSerialSpeedRestartsOnlyTheRs232Server)
{
    const size_t uart = fake_starts(root(), fifo_names()[0]).size();
    const size_t usb = fake_starts(root(), fifo_names()[1]).size();
    hub_db_exec("update tabdevice set uart_rate=9600 where dev_id=0;");
    ASSERT_EQ(0, raise_sys_param(20, 0));
    ASSERT_TRUE(okltest::eventually([&] { return fake_starts(root(), fifo_names()[0]).size() > uart; }, 10s));
    // Finding the text at position 0 pins the start of the arguments, blanks included; the library
    // and device that follow are not compared.
    EXPECT_EQ(0u, fake_last_args(root(), fifo_names()[0]).find("-s 9600  -m"));
    // That a server did not restart can only be seen by giving it time to do so; without the pause
    // the USB count would match trivially.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(usb, fake_starts(root(), fifo_names()[1]).size());
    EXPECT_TRUE(wait_fake_line(fifo_names()[1], "#ext-echo-cmd baud,9600", 5s));
    // The two blanks after 9600 are the padding an in-place replacement leaves where a
    // six-character value such as 115200 stood.
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("matrix_cfg.segment").find("\"speed\":9600  ,") != std::string::npos; }, 5s));
}

struct NameCase {
    std::string name;
    bool told;
};

TEST_F(SysParam, ANewNameIsToldAndPublished)
{
    // The second name holds quotes, a comma and brackets, which would break the JSON if written
    // raw. The third reaches the configuration but must not be sent to the clients as a command
    // line.
    const NameCase cases[] = {{"Hall-B", true}, {"say \"hi\", {x}]", true}, {"a#b|c@d", false}};
    for (const NameCase &c : cases) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path("/nandflash/database/okl_hub.db").c_str(), &db));
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "update tabdevice set name=? where dev_id=0;", -1, &st, nullptr));
        sqlite3_bind_text(st, 1, c.name.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
        sqlite3_finalize(st);
        sqlite3_close(db);
        ASSERT_EQ(0, raise_sys_param(18, 0));
        ASSERT_TRUE(okltest::eventually([&] { return configuration()["data"]["matrix"]["name"].asString() == c.name; }, 10s))
            << c.name;
        // An untold name has to use up its whole wait before the result is false, hence the
        // shorter 2 s.
        EXPECT_EQ(c.told, wait_fake_line(fifo_names()[0], "#ext-echo-cmd name," + c.name, c.told ? 5s : 2s)) << c.name;
        std::string errs;
        EXPECT_FALSE(parse_json(segment("matrix_cfg.segment"), &errs).isNull()) << errs;
    }
}

struct AlarmCase {
    unsigned type, id;
    const char *query;
};

TEST_F(SysParam, AlarmsBecomeQueries)
{
    const AlarmCase cases[] = {{1, 255, "#EXT-FAN-LEVEL? *"}, {1, 3, "#EXT-FAN-LEVEL? 3"}, {2, 5, "#HW-TEMP? 5"},
                               {3, 100, "#EXT-PSU? 1"},       {3, 101, "#EXT-PSU? 2"},      {3, 102, "#EXT-POE? 0"},
                               {3, 7, "#EXT-VOLT? 7"}};
    for (const AlarmCase &c : cases) {
        // The type goes into the top byte and the id into the one below: type 3 with id 101 gives
        // 0x03650000, which must come out as "#EXT-PSU? 2".
        ASSERT_EQ(0, raise_isig(0x100, (c.type << 24) | (c.id << 16)));
        EXPECT_TRUE(wait_fake_line(fifo_names()[0], c.query, 5s)) << c.query;
    }
}

}  // namespace
