// A temporary root with okl_hub.db and okl_echo_cmd.db laid out from the provided SQL
// sources, opened through okl_hub's accessors.
#ifndef HUB_DB_FIXTURE_H
#define HUB_DB_FIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>

#include "okl_nlv_dbtable.h"
#include "temp_root.h"

namespace hubtest {

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the device path abs under root from the SQL source platform/db/<abs>.sql.
inline void lay_out_db(const okltest::TempRoot &root, const std::string &abs)
{
    const std::string sql = read_text(std::string(OKL_HUB_PLATFORM_DIR) + "/db" + abs + ".sql");
    ASSERT_FALSE(sql.empty()) << abs;
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(root.path(abs).c_str(), &db));
    char *err = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err)) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Runs one statement on a database of the root (outside okl_hub's connection).
inline void sql_exec(const okltest::TempRoot &root, const std::string &abs, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(root.path(abs).c_str(), &db));
    char *err = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err)) << (err ? err : "") << sql;
    sqlite3_free(err);
    sqlite3_close(db);
}

class HubDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        lay_out_db(root_, OKL_NLV_HUB_DB);
        lay_out_db(root_, OKL_NLV_ECHO_DB);
        ASSERT_EQ(0, okl_nlv_dbtable_initial());
    }
    void TearDown() override { okl_nlv_dbtable_destroy(); }

    okltest::TempRoot root_{"/nandflash/webserver/thttpd/www"};
};

}  // namespace hubtest

#endif
