// One value read from a database of the sandbox's root, read-only, waiting up to 2 s for
// a writer's lock.
#ifndef OKL_TEST_DB_H
#define OKL_TEST_DB_H

#include <sqlite3.h>

#include <climits>
#include <string>

#include "okl_test_support.h"

namespace okltest {

// The first column of the first row of sql in the database at abs (a path in the root):
// as a number, or INT_MIN when there is none.
inline long long db_int(const std::string &abs, const std::string &sql)
{
    sqlite3 *db = nullptr;
    long long v = INT_MIN;
    if (sqlite3_open_v2(path(abs).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_type(st, 0) != SQLITE_NULL)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
}

// The same as text, "" when there is none.
inline std::string db_text(const std::string &abs, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string v;
    if (sqlite3_open_v2(path(abs).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_text(st, 0) != nullptr)
            v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
}

}  // namespace okltest

#endif
