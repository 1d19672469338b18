/* The unit's own connection to the application database okl_hub.db: opened per
 * operation (the main application owns and rewrites the file), with the same half-second
 * busy wait as the main application's connection and every value bound. */
#ifndef OKL_XBAR_APP_HUB_DB_H
#define OKL_XBAR_APP_HUB_DB_H

#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace okl_app {

/* A value bound to a statement's ? placeholder. */
struct DbValue {
    enum Kind { Int, Text } kind;
    long long i;
    std::string text;
    DbValue(long long v) : kind(Int), i(v) {}
    DbValue(int v) : kind(Int), i(v) {}
    DbValue(std::string v) : kind(Text), i(0), text(std::move(v)) {}
};

class HubDb {
public:
    /* func names the caller in the log lines of failures. */
    explicit HubDb(const char *func);
    ~HubDb();
    HubDb(const HubDb &) = delete;
    HubDb &operator=(const HubDb &) = delete;

    bool ok() const { return db_ != nullptr; }

    /* One statement to its end; *changes gets the rows it changed. */
    bool exec(const char *sql, std::initializer_list<DbValue> params, int *changes = nullptr);
    /* One query; row is called for every row with the prepared statement. */
    bool query(const char *sql, std::initializer_list<DbValue> params,
               const std::function<void(sqlite3_stmt *)> &row);

private:
    void fail(const char *sql, const char *what) const;

    const char *func_;
    sqlite3 *db_ = nullptr;
};

/* The column's text, or none for SQL NULL. */
bool column_text(sqlite3_stmt *st, int col, std::string &out);

}  // namespace okl_app

#endif
