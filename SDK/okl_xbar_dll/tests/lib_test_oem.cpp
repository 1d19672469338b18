// OEM information from the provided OEM database: the current OEM's texts, the device
// name template and the bound update of the requested OEM.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "okl_xbar_dll.h"
#include "xbar_temp_root.h"

namespace {

// Builds a small OEM database with SQLite under a temporary root and reads it back through the
// library, which is handed a session handle but not this connection. One table records the id of
// the current OEM, the other holds rows of texts by id, so a lookup goes from the recorded id to
// its row. Tests write the row of OEM 2 first and then ask for its texts.
class Oem : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = root_.dir() + "/nandflash/database/matrix_oem_info.db";
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db_));
        // OEM 2 is recorded as current but gets no row here; current() adds it. With the row of
        // OEM 1 present, a lookup that ignored the id would return the wrong texts.
        exec("create table tabname(oem_id text, oem_name text, dev_name text, localhost text);"
             "create table tabrecord(lab text, val text);"
             "insert into tabrecord values('current_oem_id','2'),('changeto_oem_id','2');"
             "insert into tabname values('1','Other','X-%d','other');");
        handle_.devtype = 34;
    }
    void TearDown() override { sqlite3_close(db_); }
    void exec(const std::string &sql) { ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr)); }
    void current(const std::string &name, const std::string &dev, const std::string &host = "okl")
    {
        sqlite3_stmt *st = nullptr;
        // The old row goes first, so that repeated calls in one test leave a single row for OEM 2.
        sqlite3_prepare_v2(db_, "delete from tabname where oem_id='2';", -1, &st, nullptr);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db_, "insert into tabname values('2',?,?,?);", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, dev.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, host.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    std::string get(EM_MATRIX_OEM_INFO info, size_t buflen = 64, int *rc = nullptr)
    {
        char buf[256];
        // No zero byte is left in the buffer, so the end of the text has to be written by the
        // library.
        std::memset(buf, 'Z', sizeof(buf));
        const int r = okl_xbar_get_oem_info(&handle_, info, buf, buflen);
        if (rc != nullptr)
            *rc = r;
        return r < 0 ? "<" + std::to_string(r) + ">" : std::string(buf);
    }
    xbartest::TempRoot root_;
    std::string path_;
    sqlite3 *db_ = nullptr;
    OBJ_OKL_XBAR_HANDLE handle_{};
};

TEST_F(Oem, CurrentOemTexts)
{
    current("Okl\r\nSystems", "MX-%dHD", "okl-matrix");
    int rc = 0;
    EXPECT_EQ("OklSystems", get(em_oem_name, 64, &rc)) << "CR and LF removed";
    EXPECT_EQ(10, rc);
    EXPECT_EQ("2", get(em_oem_id));
    EXPECT_EQ("okl-matrix", get(em_oem_hostname));
    EXPECT_EQ("MX-34HD", get(em_oem_devname));
    // A buffer of 4 takes three characters and the terminator, and the result counts those three.
    EXPECT_EQ("Okl", get(em_oem_name, 4, &rc)) << "cut to the buffer";
    EXPECT_EQ(3, rc);
    EXPECT_EQ("<-1>", get(static_cast<EM_MATRIX_OEM_INFO>(4)));
}

TEST_F(Oem, DeviceNameTemplate)
{
    // The first %d gives way to the device type, 34; a later one and a lone percent sign stay as
    // text, unlike in a printf format.
    const struct {
        const char *tmpl;
        const char *out;
    } cases[] = {
        {"Plain", "Plain"}, {"A%dB%dC", "A34B%dC"}, {"100% %d", "100% 34"}, {"%", "%"}, {"%d", "34"}};
    for (const auto &c : cases) {
        current("n", c.tmpl);
        EXPECT_EQ(c.out, get(em_oem_devname)) << c.tmpl;
    }
    handle_.devtype = 16;
    current("n", "MX-%d");
    EXPECT_EQ("MX-16", get(em_oem_devname));
}

TEST_F(Oem, LengthLimits)
{
    current(std::string(127, 'a'), "d");
    EXPECT_EQ(std::string(127, 'a'), get(em_oem_name, 200));
    // One character over the limit is an error and not a cut, although the buffer of 200 would
    // hold it.
    current(std::string(128, 'a'), "d");
    EXPECT_EQ("<-1>", get(em_oem_name, 200));
    current("", "d");
    EXPECT_EQ("<-1>", get(em_oem_name));
    // Nothing remains once CR and LF are removed, so this ends like the empty name.
    current("\r\n", "d");
    EXPECT_EQ("<-1>", get(em_oem_name));
    exec("update tabrecord set val='9' where lab='current_oem_id';");
    EXPECT_EQ("<-1>", get(em_oem_name)) << "no row for the current OEM";
}

TEST_F(Oem, ChangeRequestIsBound)
{
    char name[] = "Other";
    EXPECT_EQ(-2, okl_xbar_set_oem_info(&handle_, em_oem_name, name, 5));
    // Pasted into the SQL text, the quote would end the value and the rest would run as a
    // statement of its own; bound, all of it is stored as the id.
    char hostile[] = "1'; drop table tabname; --";
    EXPECT_EQ(0, okl_xbar_set_oem_info(&handle_, em_oem_id, hostile, 0));
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(db_, "select val from tabrecord where lab='changeto_oem_id';", -1, &st, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_STREQ(hostile, reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    current("still", "here");
    EXPECT_EQ("still", get(em_oem_name)) << "tabname intact";
}

TEST(OemMissing, NoDatabaseGivesMinusOne)
{
    xbartest::TempRoot root;
    OBJ_OKL_XBAR_HANDLE h{};
    char buf[64];
    EXPECT_EQ(-1, okl_xbar_get_oem_info(&h, em_oem_name, buf, sizeof(buf)));
    char id[] = "3";
    EXPECT_NE(0, okl_xbar_set_oem_info(&h, em_oem_id, id, 1));
}

}  // namespace
