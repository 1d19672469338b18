// Test helpers: okl_hub.db built from the provided SQL source under a root, and direct
// statements on it (another connection, as the main application's would be).
#ifndef DEVINFO_HUB_DB_H
#define DEVINFO_HUB_DB_H

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "okl_test_support.h"

namespace devinfotest {

inline std::string hub_db_sql()
{
    return okltest::read_file(okltest::source_dir() + "/platform/db/nandflash/database/okl_hub.db.sql");
}

// A connection of the test's own; closed with the object.
class Conn {
public:
    explicit Conn(const std::string &file)
    {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        } else {
            sqlite3_busy_timeout(db_, 3000);
        }
    }
    ~Conn() { sqlite3_close(db_); }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    bool exec(const std::string &sql)
    {
        char *err = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (err ? err : "?");
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }
    // First column of the first row: its text ("<null>" for SQL NULL, "<none>" without a row).
    std::string text(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        std::string v = "<none>";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            if (sqlite3_column_type(st, 0) == SQLITE_NULL)
                v = "<null>";
            else
                v.assign(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        }
        sqlite3_finalize(st);
        return v;
    }
    long long number(const std::string &sql)
    {
        const std::string t = text(sql);
        return t.empty() || t[0] == '<' ? LLONG_MIN : std::stoll(t);
    }

private:
    sqlite3 *db_ = nullptr;
};

// Builds the provided okl_hub.db at file (replacing one that is there).
inline void build_hub_db(const std::string &file)
{
    std::remove(file.c_str());
    Conn c(file);
    c.exec(hub_db_sql());
}

}  // namespace devinfotest

#endif
