// The device row of okl_hub.db: columns, model, name, serial number, serial speed, port
// counts, the record, and the database missing, locked or without its row.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "devinfo_hub_db.h"
#include "okl_test_support.h"
#include "okl_xbar_app_device_info.h"
#include "temp_root.h"

using devinfotest::Conn;
using namespace std::chrono_literals;

namespace {

// Every test works on a freshly built database under its own temporary root. The calls under test
// read and write the single row of tabdevice, and separate Conn connections prepare that row or
// check what was really stored. Most tests read through get, which turns a result of zero or less
// into a marker text. The setters return 0 for a refused or failed write, so their success is
// tested as non-zero, whereas the speed getter returns 0 for success and -1 for failure.
class DevTable : public ::testing::Test {
protected:
    void SetUp() override { devinfotest::build_hub_db(db_file()); }
    std::string db_file() const { return root_.path("/nandflash/database/okl_hub.db"); }
    // Reads one column as text. A result of zero or less comes back as the number in angle
    // brackets, so a NULL model reads as <0> and cannot be mistaken for stored text.
    std::string get(EM_DEV_INFO_INDEX index, int buflen = 64)
    {
        // The filler shows a missing terminator: strlen would run on into the # characters and
        // differ from the returned length. The string's own terminator keeps that scan inside the
        // buffer.
        std::string buf(static_cast<size_t>(buflen), '#');
        const int n = okl_xbar_app_get_from_app_db(index, &buf[0], buflen);
        if (n <= 0)
            return "<" + std::to_string(n) + ">";
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.c_str()));
        return buf.substr(0, static_cast<size_t>(n));
    }

    okltest::TempRoot root_{{"/nandflash/script", "/tmp"}};
};

TEST_F(DevTable, ColumnTableNamesTheRowInOrder)
{
    const char *names[] = {"model",         "type",          "sn",           "name",          "uart_rate",
                           "vid_in_number", "vid_out_number", "aud_in_number", "aud_out_number", "busy_stat"};
    // Entry i must name the column that index i stands for, so the enum and the table have to
    // change together.
    for (int i = 0; i < em_dev_index_max; ++i)
        EXPECT_STREQ(names[i], m_okl_xbar_app_devtable_head[i]);
}

TEST_F(DevTable, ProvidedRowReadsItsDefaults)
{
    EXPECT_EQ("QJ-34QZ", get(em_dev_index_model));
    EXPECT_EQ("34", get(em_dev_index_type));
    EXPECT_EQ("00000000000000", get(em_dev_index_sn));
    EXPECT_EQ("NELVOR_0000", get(em_dev_index_name));
    EXPECT_EQ("115200", get(em_dev_index_uart_rate));
    for (EM_DEV_INFO_INDEX i : {em_dev_index_vid_in_number, em_dev_index_vid_out_number, em_dev_index_aud_in_number,
                                em_dev_index_aud_out_number, em_dev_index_busy_stat})
        EXPECT_EQ("0", get(i)) << i;
    Conn c(db_file());
    EXPECT_EQ(60, c.number("SELECT count(*) FROM tabmacro WHERE used=0 AND vid='' AND aud=''"));
    EXPECT_EQ(0, c.number("SELECT count(*) FROM tabpipe"));
    // The keys of tabpipe and tabconnect come from the autoincrement counter.
    c.exec("INSERT INTO tabconnect(type,up_pipe_id,down_pipe_id) VALUES(0,-1,5)");
    // SQLite keeps a row in sqlite_sequence for an AUTOINCREMENT table once it has been inserted
    // into, and seq is the largest key given so far, here 1.
    EXPECT_EQ(1, c.number("SELECT seq FROM sqlite_sequence WHERE name='tabconnect'"));
}

TEST_F(DevTable, ReadsAreCutAtLineEndsAndAtTheBuffer)
{
    const std::string model(300, 'M');
    ASSERT_NE(0, okl_xbar_app_set_model(nullptr, model.c_str(), 300));
    char buf[32];
    std::memset(buf, '#', sizeof(buf));
    // One byte of the buffer goes to the terminator: 300 stored characters give 31 in a buffer of
    // 32, and a buffer of 1 gives an empty string and 0.
    EXPECT_EQ(31, okl_xbar_app_get_model(nullptr, buf, sizeof(buf)));
    EXPECT_EQ(std::string(31, 'M'), std::string(buf));
    EXPECT_EQ(0, okl_xbar_app_get_model(nullptr, buf, 1));
    EXPECT_EQ('\0', buf[0]);

    struct Case {
        // Reading stops at the first CR or LF, so a text that starts with CR reads as empty and
        // get shows <0>. Quotes, semicolons and dashes must come back whole, which shows that the
        // text is stored as data and not run as SQL.
        std::string stored, read;
    } cases[] = {{"AB\r\nCD", "AB"}, {"AB\nCD", "AB"}, {"\rX", "<0>"}, {"it's; \"q\" -- x", "it's; \"q\" -- x"}};
    for (const Case &k : cases) {
        ASSERT_NE(0, okl_xbar_app_set_sn(nullptr, k.stored.c_str(), static_cast<int>(k.stored.size())));
        EXPECT_EQ(k.read, get(em_dev_index_sn)) << k.stored;
        // A direct look at the column shows that the cut happens on reading; the setter keeps the
        // line ends.
        Conn c(db_file());
        EXPECT_EQ(k.stored, c.text("SELECT sn FROM tabdevice WHERE dev_id=0")) << "stored unchanged";
    }
}

TEST_F(DevTable, BadArgumentsReadAndWriteNothing)
{
    // The known content shows whether a refused read touched the buffer.
    char buf[8] = "keep";
    // The table has ten columns, 0 to 9, so 10 is the first index past the end.
    EXPECT_EQ(0, okl_xbar_app_get_from_app_db(static_cast<EM_DEV_INFO_INDEX>(10), buf, sizeof(buf)));
    EXPECT_EQ(0, okl_xbar_app_get_from_app_db(static_cast<EM_DEV_INFO_INDEX>(-1), buf, sizeof(buf)));
    EXPECT_EQ(0, okl_xbar_app_get_from_app_db(em_dev_index_model, nullptr, 8));
    EXPECT_EQ(0, okl_xbar_app_get_from_app_db(em_dev_index_model, buf, 0));
    EXPECT_STREQ("keep", buf);
    EXPECT_EQ(0, okl_xbar_app_set_to_app_db(em_dev_index_model, nullptr, 5));
    EXPECT_EQ(0, okl_xbar_app_set_to_app_db(em_dev_index_model, "X", 0));
    EXPECT_EQ(0, okl_xbar_app_set_to_app_db(static_cast<EM_DEV_INFO_INDEX>(11), "X", 1));
    // The speed column takes numbers, so a text that merely begins with one is refused whole and
    // 115200 stays.
    EXPECT_EQ(0, okl_xbar_app_set_to_app_db(em_dev_index_uart_rate, "9600; DROP", 10)) << "not a number";
    EXPECT_EQ(0, okl_xbar_app_set_name(nullptr, nullptr, 4));
    EXPECT_EQ(0, okl_xbar_app_set_name(nullptr, "N", 0));
    EXPECT_EQ("QJ-34QZ", get(em_dev_index_model));
    EXPECT_EQ("115200", get(em_dev_index_uart_rate));
    EXPECT_EQ("NELVOR_0000", get(em_dev_index_name));
    EXPECT_EQ("", okltest::read_file(root_.path("/tmp/standin.log"))) << "no script for a refused name";
}

TEST_F(DevTable, SerialSpeedRoundTrip)
{
    ASSERT_NE(0, okl_xbar_app_set_baud(nullptr, 115200));
    Conn c(db_file());
    // SQLite gives each value its own storage type, and a speed kept as text could still read back
    // as 115200. Only typeof tells the two apart.
    EXPECT_EQ("integer", c.text("SELECT typeof(uart_rate) FROM tabdevice WHERE dev_id=0"));
    long baud = 0;
    EXPECT_EQ(0, okl_xbar_app_get_baud(nullptr, &baud));
    EXPECT_EQ(115200, baud);
    ASSERT_NE(0, okl_xbar_app_set_baud(nullptr, 9600));
    EXPECT_EQ(0, okl_xbar_app_get_baud(nullptr, &baud));
    EXPECT_EQ(9600, baud);
    EXPECT_EQ(-1, okl_xbar_app_get_baud(nullptr, nullptr));
    c.exec("UPDATE tabdevice SET uart_rate=NULL");
    // A marker other than the stored speeds, so that a failed read writing 0 or an old value would
    // show.
    baud = 77;
    EXPECT_EQ(-1, okl_xbar_app_get_baud(nullptr, &baud));
    EXPECT_EQ(77, baud) << "unchanged after a failed read";
}

TEST_F(DevTable, MissingDatabaseRowOrValueGivesNothing)
{
    Conn(db_file()).exec("UPDATE tabdevice SET model=NULL");
    EXPECT_EQ("<0>", get(em_dev_index_model));
    Conn(db_file()).exec("DELETE FROM tabdevice");
    EXPECT_EQ("<0>", get(em_dev_index_name));
    // An UPDATE that matches no row is not an error in SQLite, so a statement that ran well does
    // not yet mean that a value was stored.
    EXPECT_EQ(0, okl_xbar_app_set_sn(nullptr, "1", 1)) << "no row is created";
    EXPECT_EQ(0, Conn(db_file()).number("SELECT count(*) FROM tabdevice"));

    std::remove(db_file().c_str());
    EXPECT_EQ("<0>", get(em_dev_index_model));
    EXPECT_EQ(0, okl_xbar_app_set_model(nullptr, "X", 1));
    // SQLite's plain open creates a missing file, so this fails if either the read or the write
    // above opens the database that way.
    EXPECT_NE(0, access(db_file().c_str(), F_OK)) << "the database is never created";
    long baud = 5;
    EXPECT_EQ(-1, okl_xbar_app_get_baud(nullptr, &baud));
    EXPECT_EQ(5, baud);
}

// Another connection holds a write transaction: a short hold is waited for, one beyond
// the busy wait makes the write fail.
TEST_F(DevTable, WriteWaitsForAnotherWriterBriefly)
{
    // The two holds lie on either side of the busy wait: 200 ms must be sat out, 2000 ms must not.
    for (auto hold : {200ms, 2000ms}) {
        Conn other(db_file());
        // BEGIN IMMEDIATE takes the write lock at once, so the lock is surely held before the
        // thread starts and the setter is called.
        ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE tabdevice SET busy_stat=1;"));
        std::atomic<bool> done{false};
        std::thread release([&] {
            std::this_thread::sleep_for(hold);
            other.exec("COMMIT");
            done = true;
        });
        const int rc = okl_xbar_app_set_model(nullptr, "HELD", 4);
        // Must be read before the join, because after it the flag is true in both rounds.
        const bool released_first = done.load();
        // The thread uses other and done by reference, so it has to end before they go out of
        // scope. In the long round this also waits for the COMMIT.
        release.join();
        if (hold == 200ms) {
            EXPECT_NE(0, rc);
            EXPECT_TRUE(released_first);
            EXPECT_EQ("HELD", get(em_dev_index_model));
        } else {
            EXPECT_EQ(0, rc);
            EXPECT_FALSE(released_first);
            EXPECT_EQ("HELD", get(em_dev_index_model)) << "the earlier value stays";
        }
    }
}

TEST_F(DevTable, RecordTakesTheSessionAndTheStoredCounts)
{
    EXPECT_EQ(nullptr, okl_xbar_app_device_info_init(nullptr));
    okl_xbar_app_device_info_destroy(nullptr);

    OBJ_OKL_XBAR_HANDLE h{};
    // The provided row has type 34, so reading 16 later shows that the device type comes from the
    // handle and not from the database.
    h.devtype = 16;
    Conn(db_file()).exec("UPDATE tabdevice SET vid_in_number=8, vid_out_number=26");
    OKL_XBAR_APP_DEV_INFO *dev = okl_xbar_app_device_info_init(&h);
    ASSERT_NE(nullptr, dev);
    // The record keeps the address of the handle, so the handle has to outlive it.
    EXPECT_EQ(&h, dev->dllhandle);
    EXPECT_EQ(0, dev->app_db_fd);
    EXPECT_EQ(16, okl_xbar_app_get_devtype(dev));
    EXPECT_EQ(8, okl_xbar_app_get_video_in(dev));
    EXPECT_EQ(26, okl_xbar_app_get_video_out(dev));

    u16 in = 0, out = 0;
    // With both counts cleared, the 8 and 26 found in the record afterwards must have been put
    // there by the next call. Its result is their sum, 8 + 26 = 34.
    dev->inport_num = dev->outport_num = 0;
    EXPECT_EQ(34, okl_xbar_app_get_video_infoio(dev, &in, &out));
    EXPECT_EQ(8, in);
    EXPECT_EQ(26, out);
    EXPECT_EQ(8, dev->inport_num);
    EXPECT_EQ(26, dev->outport_num);
    EXPECT_EQ(0, okl_xbar_app_get_video_infoio(dev, nullptr, &out));
    okl_xbar_app_set_model_default(dev);
    EXPECT_EQ("QJ-34QZ", get(em_dev_index_model));
    okl_xbar_app_device_info_destroy(dev);

    // Counts without text: 17; a failed read leaves the caller's number.
    Conn(db_file()).exec("UPDATE tabdevice SET vid_in_number=NULL, vid_out_number=3");
    // The record is made anew because the stored counts changed. The NULL input count falls back
    // to 17, while the output count is the stored 3.
    dev = okl_xbar_app_device_info_init(&h);
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(17, okl_xbar_app_get_video_in(dev));
    EXPECT_EQ(3, okl_xbar_app_get_video_out(dev));
    in = 40;
    // The input count cannot be read, so the caller's 40 stays and is used: 40 + 3 = 43, and 40
    // also goes into the record. Callers must therefore set both numbers before the call.
    EXPECT_EQ(43, okl_xbar_app_get_video_infoio(dev, &in, &out));
    EXPECT_EQ(40, dev->inport_num);
    okl_xbar_app_device_info_destroy(dev);
}

// The host-name script gets -s and the name as one argument, in the background, and the
// caller is left with no child; the name is stored unchanged.
TEST_F(DevTable, NameGoesToTheScriptAsOneArgumentAndIsStored)
{
    const std::string script = root_.path("/nandflash/script/dns-name");
    ASSERT_EQ(0, symlink((okltest::source_dir() + "/platform/bin/dns-name").c_str(), script.c_str()));
    // Spaces, a semicolon and both kinds of quotes: a shell that saw this name unquoted would
    // split it or run part of it.
    const std::string name = "my \"box\"; rm -rf x 'q'";
    ASSERT_NE(0, okl_xbar_app_set_name(nullptr, name.c_str(), static_cast<int>(name.size())));
    EXPECT_EQ(name, get(em_dev_index_name));
    // Builds the quoted form expected in the log. A single quote inside the name closes the
    // quoting, adds an escaped quote and opens it again, so 'q' becomes '\''q'\'' there.
    std::string quoted = "'";
    for (char ch : name)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    const std::string expect = "dns-name '-s' " + quoted + "\n";
    // The script runs in the background and may finish after the setter has returned, so the log
    // is polled.
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(root_.path("/tmp/standin.log")) == expect; }))
        << okltest::read_file(root_.path("/tmp/standin.log"));
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(root_.path("/etc/okl/hostname")) == name; }));
    errno = 0;
    // With WNOHANG a running child would give 0 and a finished one its pid. Only a process without
    // children gets -1 and ECHILD.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "no child left to reap";
    EXPECT_EQ(ECHILD, errno);

    // A missing script: the name is still stored.
    unlink(script.c_str());
    // Storing the name does not depend on the script, so success here says nothing about the host
    // name.
    ASSERT_NE(0, okl_xbar_app_set_name(nullptr, "B", 1));
    EXPECT_EQ("B", get(em_dev_index_name));
}

}  // namespace
