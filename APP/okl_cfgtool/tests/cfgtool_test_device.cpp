// The real device's database and FIFO pieces in a temporary root.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "cfgtool_test_doc.h"
#include "okl_root.h"
#include "okl_test_support.h"

namespace {

// Builds the database by feeding the source tree's SQL script to the sqlite3 shell, so the device
// works on the real table layout. A failed ASSERT leaves this helper but not the calling test,
// which then goes on without a good database.
void lay_out_db(const okltest::TempRoot &root, const char *name)
{
    const std::string sql = okltest::source_dir() + "/platform/db/nandflash/database/" + name + ".sql";
    const std::string db = root.path(std::string("/nandflash/database/") + name);
    // With sh -c the first argument after the script becomes $0 and the next $1, so quoted paths
    // may hold spaces.
    ASSERT_EQ(0, okltest::run({"sh", "-c", "sqlite3 \"$0\" < \"$1\"", db, sql}));
}

// The exit status is dropped, so a failing statement shows up as missing text in the caller's
// comparison. The shell is a separate process and sees what the device has committed.
std::string query(const std::string &db, const std::string &sql)
{
    std::string out;
    okltest::run({"sqlite3", db, sql}, &out);
    return out;
}

// Routing changes in one transaction: a failure half way keeps the old rows.
TEST(CfgtoolDevice, RoutingIsReplacedAtomically)
{
    okltest::TempRoot root;
    lay_out_db(root, "okl_hub.db");
    const std::string db = root.path("/nandflash/database/okl_hub.db");
    query(db, "INSERT INTO tabconnect(type, up_pipe_id, down_pipe_id) VALUES(0, 1, 3);");
    okl_cfg_device_real dev;
    EXPECT_TRUE(dev.replace_routing({{0, 2, 4}, {1, 5, 7}}));
    EXPECT_EQ("0|2|4\n1|5|7\n", query(db, "SELECT type, up_pipe_id, down_pipe_id FROM tabconnect ORDER BY tab_id;"));
    // The trigger accepts 9 to 11 and aborts on 13, so the failure comes after one new row has
    // already gone in.
    query(db, "CREATE TRIGGER t BEFORE INSERT ON tabconnect WHEN NEW.up_pipe_id = 13 BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_FALSE(dev.replace_routing({{0, 9, 11}, {0, 13, 15}}));
    EXPECT_EQ("0|2|4\n1|5|7\n", query(db, "SELECT type, up_pipe_id, down_pipe_id FROM tabconnect ORDER BY tab_id;"));
}

TEST(CfgtoolDevice, NetDbUserRowAndTableNames)
{
    okltest::TempRoot root;
    lay_out_db(root, "okl_net_db");
    lay_out_db(root, "okl_hub.db");
    const std::string db = root.path("/nandflash/database/okl_net_db");
    okl_cfg_device_real dev;
    EXPECT_TRUE(dev.net_db_set_text("eth0", "IP", "10.1.2.3"));
    EXPECT_TRUE(dev.net_db_set_int("eth1", "DHCP", 1));
    // SQL cannot bind table and column names as parameters, so malformed ones must be refused,
    // while a value with quotes is stored as plain text.
    EXPECT_FALSE(dev.net_db_set_text("eth0; DROP TABLE eth1", "IP", "1.2.3.4"));
    EXPECT_FALSE(dev.net_db_set_text("eth0", "IP=1,cfgname", "x"));
    EXPECT_TRUE(dev.net_db_set_text("eth0", "MAC", "'; DROP TABLE eth0; --"));
    // Descending order puts USER before DEFAULT. Both settings land in the one USER row and the
    // DEFAULT row keeps its values.
    EXPECT_EQ("USER|'; DROP TABLE eth0; --|10.1.2.3|0\nDEFAULT|00:1A:2B:3C:4D:5E|192.168.1.39|0\n",
              query(db, "SELECT cfgname, MAC, IP, DHCP FROM eth0 ORDER BY cfgname DESC;"));
    EXPECT_EQ("1\n", query(db, "SELECT DHCP FROM eth1 WHERE cfgname='USER';"));
    EXPECT_TRUE(dev.set_uart_rate(38400));
    EXPECT_EQ("38400\n", query(root.path("/nandflash/database/okl_hub.db"), "SELECT uart_rate FROM tabdevice;"));
}

// The command FIFO is never created and never waited on.
TEST(CfgtoolDevice, CommandFifoNeverBlocks)
{
    okltest::TempRoot root;
    okl_cfg_device_real dev;
    const std::string fifo = root.path("/var/run/okl_hub.stdin");
    EXPECT_FALSE(dev.write_command_fifo("#EXT-ECHO-CMD EXT-CFGFILE,2\r\n"));
    EXPECT_NE(0, access(fifo.c_str(), F_OK));
    // With no reader, a blocking open for writing would hang here.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev.write_command_fifo("#EXT-ECHO-CMD EXT-CFGFILE,2\r\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(std::chrono::seconds(1)));
    const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    EXPECT_TRUE(dev.write_command_fifo("#EXT-ECHO-CMD EXT-CFGFILE,2\r\n"));
    char buf[64] = {};
    // 27 visible characters plus CR and LF make 29, so the refused attempts left nothing in the
    // pipe.
    EXPECT_EQ(29, read(rd, buf, sizeof buf));
    close(rd);
}

}  // namespace
