// Connection and bound statements on okl_hub.db.
#include "okl_xbar_app_hub_db.h"

#include <syslog.h>

#include <memory>

#include "okl_root.h"

namespace okl_app {

namespace {

// Opens the hub database and runs one prepared statement per call. The constructor opens the
// connection, exec and query each prepare, bind, step to the end and finalize, and the destructor
// closes it. A failed open leaves db_ null, which makes later calls return false. Failures are
// logged under the caller's name held in func_.
const char kHubDb[] = "/nandflash/database/okl_hub.db";
// As long as the main application's busy handler waits before a statement fails.
constexpr int kBusyWaitMs = 500;

// Finalizes the statement on each way out of exec and query, before the connection can be closed.
struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

}  // namespace

HubDb::HubDb(const char *func) : func_(func)
{
    const std::string path = okl_root_path(kHubDb);
    // Never created here: the file and its tables belong to the main application.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand back a handle even when opening fails; it carries the error text and still
    // has to be closed.
    if (rc != SQLITE_OK) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", func_, path.c_str(), db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyWaitMs);
}

HubDb::~HubDb() { sqlite3_close(db_); }

void HubDb::fail(const char *sql, const char *what) const
{
    // Logs the statement with its ? marks, not the bound values.
    syslog(LOG_ERR, "func=[%s]EXE(%s)_ERROR: %s;", func_, sql, what);
}

namespace {

bool bind_all(sqlite3_stmt *st, std::initializer_list<DbValue> params)
{
    // SQLite would treat an unbound placeholder as NULL, so a count mismatch is refused before
    // anything runs.
    if (sqlite3_bind_parameter_count(st) != static_cast<int>(params.size()))
        return false;
    // SQLite numbers placeholders from 1.
    int idx = 1;
    for (const DbValue &v : params) {
        const int rc = v.kind == DbValue::Int
                           ? sqlite3_bind_int64(st, idx, v.i)
                           : sqlite3_bind_text(st, idx, v.text.data(), static_cast<int>(v.text.size()),
                                               SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            return false;
        ++idx;
    }
    return true;
}

}  // namespace

bool HubDb::exec(const char *sql, std::initializer_list<DbValue> params, int *changes)
{
    if (changes)
        *changes = 0;
    if (!db_)
        return false;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
        fail(sql, sqlite3_errmsg(db_));
        sqlite3_finalize(raw);
        return false;
    }
    Stmt st(raw);
    if (!bind_all(st.get(), params)) {
        fail(sql, "bind");
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(sql, sqlite3_errmsg(db_));
        return false;
    }
    // sqlite3_changes reports the latest INSERT, UPDATE or DELETE on the connection, so the count
    // means nothing new after a BEGIN or COMMIT.
    if (changes)
        *changes = sqlite3_changes(db_);
    return true;
}

bool HubDb::query(const char *sql, std::initializer_list<DbValue> params,
                  const std::function<void(sqlite3_stmt *)> &row)
{
    if (!db_)
        return false;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
        fail(sql, sqlite3_errmsg(db_));
        sqlite3_finalize(raw);
        return false;
    }
    Stmt st(raw);
    if (!bind_all(st.get(), params)) {
        fail(sql, "bind");
        return false;
    }
    int rc;
    // row may already have run for some rows when a later step fails, so callers must check the
    // result before using what they collected.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        row(st.get());
    if (rc != SQLITE_DONE) {
        fail(sql, sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool column_text(sqlite3_stmt *st, int col, std::string &out)
{
    if (sqlite3_column_type(st, col) == SQLITE_NULL)
        return false;
    // The text call comes first because it may convert the value, and the byte count must describe
    // the converted form: integer 9600 becomes "9600" with 4 bytes.
    const unsigned char *t = sqlite3_column_text(st, col);
    const int n = sqlite3_column_bytes(st, col);
    out.assign(t ? reinterpret_cast<const char *>(t) : "", t ? static_cast<size_t>(n) : 0);
    return true;
}

}  // namespace okl_app
