// Multi-handle SQLite wrapper: one connection and one mutex per handle.
#include "okl_exbdb.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "okl_root.h"

namespace {

// Runs SQL on SQLite connections, each kept in a caller-owned handle with its own mutex. Once a
// handle is open, the plain calls go through exec_locked to sqlite3_exec, the bound calls and the
// record count step a prepared Statement, and the notsql builders compose text in a fixed buffer
// and hand it to the plain calls. Both routes hold the mutex while SQLite works, row callbacks
// included, so a callback must not use the same handle again.
constexpr size_t kMinStatement = 10;
// Limit for the caller's fragments in a 256-byte buffer. The longest fixed part is the 24
// characters of "insert into (" plus ") values(" and ");", so 224 + 24 + 1 for the zero is 249 and
// nothing is cut.
constexpr size_t kMaxBuilt = 224;
constexpr int kBusyTries = 50;

// Holds the mutex for a scope, so early returns release it too. The mutex has default attributes
// and must not be locked twice by one thread.
class HandleLock {
public:
    explicit HandleLock(CEXDB_OBJ *obj) : m_(&obj->db_mutex) { pthread_mutex_lock(m_); }
    ~HandleLock() { pthread_mutex_unlock(m_); }
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;

private:
    pthread_mutex_t *m_;
};

// Another process (protocol library, JSON tool) may hold the file: 10 ms per retry.
int callback_exdb(void *param, int count)
{
    usleep(10 * 1000);
    syslog(LOG_DEBUG, "func=[%s]param=%p,count=%d\n", __func__, param, count);
    // count starts at 0, so counts 0 to 49 ask for another try and 50 gives up. With the sleep
    // before each answer, a lock that stays held costs at least 51 x 10 ms before SQLite reports
    // busy.
    return count < kBusyTries ? 1 : 0;
}

// Turns SQLite's result into 1 or 0. A callback that returns non-zero makes sqlite3_exec stop with
// SQLITE_ABORT, so the caller sees 0 even if earlier rows were delivered.
int exec_locked(CEXDB_OBJ *obj, const char *sql, EXDB_FUN_QUERY cb, void *arg)
{
    char *err = nullptr;
    int rc;
    {
        HandleLock lk(obj);
        rc = sqlite3_exec(obj->db_optobj, sql, cb, arg, &err);
    }
    sqlite3_free(err);
    return rc == SQLITE_OK ? 1 : 0;
}

// Owns one prepared statement. Users declare it after their HandleLock, so it is finalized before
// the mutex is released.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        // Compiles the first statement of the text; anything after it is ignored. Empty text
        // succeeds but leaves a null statement, which users of get() treat as failure.
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            st_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return st_; }

private:
    sqlite3_stmt *st_ = nullptr;
};

bool bind_all(sqlite3_stmt *st, const OKL_BDB_VALUE *params, int nparams)
{
    // Markers without a value would silently count as NULL, so the numbers have to agree exactly.
    if (sqlite3_bind_parameter_count(st) != nparams)
        return false;
    for (int i = 0; i < nparams; ++i) {
        const OKL_BDB_VALUE &v = params[i];
        // Stays an error if the type matches no case, so an unknown type is refused.
        int rc = SQLITE_ERROR;
        switch (v.type) {
        case em_bdb_null:
            // SQLite numbers markers from 1, the array from 0: params[0] goes to marker 1.
            rc = sqlite3_bind_null(st, i + 1);
            break;
        case em_bdb_int:
            rc = sqlite3_bind_int64(st, i + 1, v.i);
            break;
        case em_bdb_double:
            rc = sqlite3_bind_double(st, i + 1, v.d);
            break;
        case em_bdb_text:
            rc = v.data ? sqlite3_bind_text(st, i + 1, static_cast<const char *>(v.data), v.len, SQLITE_TRANSIENT)
                        : sqlite3_bind_null(st, i + 1);
            break;
        case em_bdb_blob:
            rc = sqlite3_bind_blob(st, i + 1, v.data, v.len, SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

}  // namespace

int okl_exbdb_class_get_version(void) { return 0x10000; }

// Call it on a closed handle, because the old connection pointer is overwritten without being
// closed. errtext may be null and is not touched when path is null.
int okl_exbdb_initial_ex(CEXDB_OBJ *obj, const char *path, std::string *errtext)
{
    if (obj == nullptr)
        return -1;
    obj->db_optobj = nullptr;
    pthread_mutex_init(&obj->db_mutex, nullptr);
    if (path == nullptr)
        return -2;
    const std::string mapped = okl_root_path(path);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(mapped.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Copy the message before the close below, since it belongs to the connection. db is null
        // when SQLite could not allocate one, and then the code's general text is used.
        if (errtext)
            *errtext = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually hands out a connection even when the open fails, and it must still be
        // closed.
        sqlite3_close(db);
        return -2;
    }
    sqlite3_busy_handler(db, callback_exdb, db);
    obj->db_optobj = db;
    return 0;
}

int okl_exbdb_initial(CEXDB_OBJ *obj, const char *path) { return okl_exbdb_initial_ex(obj, path, nullptr); }

// Unlike okl_exbdb_exeSQL it has no minimum length and can report SQLite's text. errtext is left
// alone when the arguments are refused.
int okl_exbdb_exec_direct(CEXDB_OBJ *obj, const char *sql, std::string *errtext)
{
    if (!okl_exbdb_IsValid(obj) || sql == nullptr)
        return 0;
    char *err = nullptr;
    int rc;
    {
        HandleLock lk(obj);
        rc = sqlite3_exec(obj->db_optobj, sql, nullptr, nullptr, &err);
    }
    if (rc != SQLITE_OK && errtext)
        *errtext = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return rc == SQLITE_OK ? 1 : 0;
}

// A second call does nothing, because the connection is null by then. No lock is taken, so other
// threads must have finished with the handle.
void okl_exbdb_destroy(CEXDB_OBJ *obj)
{
    if (!okl_exbdb_IsValid(obj))
        return;
    sqlite3_close(obj->db_optobj);
    obj->db_optobj = nullptr;
    pthread_mutex_destroy(&obj->db_mutex);
}

int okl_exbdb_IsValid(CEXDB_OBJ *obj) { return obj != nullptr && obj->db_optobj != nullptr ? 1 : 0; }

int okl_exbdb_exeSQL(CEXDB_OBJ *obj, const char *sql)
{
    if (!okl_exbdb_IsValid(obj) || sql == nullptr || std::strlen(sql) < kMinStatement)
        return 0;
    return exec_locked(obj, sql, nullptr, nullptr);
}

// A query that matches no row also returns 1, without calling cb; callers have to preset what arg
// points to.
int okl_exbdb_opt_query(CEXDB_OBJ *obj, const char *sql, EXDB_FUN_QUERY cb, void *arg)
{
    if (!okl_exbdb_IsValid(obj) || sql == nullptr || cb == nullptr)
        return 0;
    return exec_locked(obj, sql, cb, arg);
}

int okl_exbdb_opt_insert(CEXDB_OBJ *obj, const char *sql) { return okl_exbdb_exeSQL(obj, sql); }
int okl_exbdb_opt_update(CEXDB_OBJ *obj, const char *sql) { return okl_exbdb_exeSQL(obj, sql); }
int okl_exbdb_opt_delete(CEXDB_OBJ *obj, const char *sql) { return okl_exbdb_exeSQL(obj, sql); }

int okl_exbdb_exec_bind(CEXDB_OBJ *obj, const char *sql, const OKL_BDB_VALUE *params, int nparams)
{
    if (!okl_exbdb_IsValid(obj) || sql == nullptr || nparams < 0 || (nparams > 0 && params == nullptr))
        return 0;
    HandleLock lk(obj);
    Statement st(obj->db_optobj, sql);
    if (st.get() == nullptr || !bind_all(st.get(), params, nparams))
        return 0;
    int rc;
    // Returned rows are dropped, but stepping goes on until SQLITE_DONE so that the statement
    // completes.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? 1 : 0;
}

int okl_exbdb_query_bind(CEXDB_OBJ *obj, const char *sql, const OKL_BDB_VALUE *params, int nparams,
                         EXDB_FUN_QUERY cb, void *arg)
{
    if (!okl_exbdb_IsValid(obj) || sql == nullptr || cb == nullptr || nparams < 0 ||
        (nparams > 0 && params == nullptr))
        return 0;
    HandleLock lk(obj);
    Statement st(obj->db_optobj, sql);
    if (st.get() == nullptr || !bind_all(st.get(), params, nparams))
        return 0;
    const int ncol = sqlite3_column_count(st.get());
    // The extra entry stays null and ends the array.
    std::vector<char *> values(static_cast<size_t>(ncol) + 1, nullptr);
    std::vector<char *> names(static_cast<size_t>(ncol) + 1, nullptr);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        for (int i = 0; i < ncol; ++i) {
            // The text belongs to SQLite and is valid until the next step, so cb must copy what it
            // keeps. A NULL column arrives as a null pointer.
            values[static_cast<size_t>(i)] =
                reinterpret_cast<char *>(const_cast<unsigned char *>(sqlite3_column_text(st.get(), i)));
            names[static_cast<size_t>(i)] = const_cast<char *>(sqlite3_column_name(st.get(), i));
        }
        // Non-zero stops the query with result 0, matching how sqlite3_exec treats its callback.
        if (cb(arg, ncol, values.data(), names.data()) != 0)
            return 0;
    }
    return rc == SQLITE_DONE ? 1 : 0;
}

int okl_exbdb_opt_query_notsql(CEXDB_OBJ *obj, const char *table, const char *fields, const char *where,
                               EXDB_FUN_QUERY cb, void *arg)
{
    if (table == nullptr || cb == nullptr)
        return 0;
    // Null fields count as 1 for the "*" that takes their place.
    const size_t sum = std::strlen(table) + (fields ? std::strlen(fields) : 1) + (where ? std::strlen(where) : 0);
    if (sum > kMaxBuilt)
        return 0;
    char sql[256] = {0};
    int n = fields ? snprintf(sql, sizeof sql, "select %s from %s", fields, table)
                   : snprintf(sql, sizeof sql, "select * from %s", table);
    // n is the length already written, so the condition or the closing semicolon is appended
    // there.
    if (where)
        snprintf(sql + n, sizeof sql - static_cast<size_t>(n), " where %s;", where);
    else
        snprintf(sql + n, sizeof sql - static_cast<size_t>(n), ";");
    return okl_exbdb_opt_query(obj, sql, cb, arg);
}

// Without fields, values must supply the table's columns in their defined order.
int okl_exbdb_opt_insert_notsql(CEXDB_OBJ *obj, const char *table, const char *fields, const char *values)
{
    if (table == nullptr || values == nullptr)
        return 0;
    const size_t sum = std::strlen(table) + std::strlen(values) + (fields ? std::strlen(fields) : 0);
    if (sum > kMaxBuilt)
        return 0;
    char sql[256] = {0};
    if (fields)
        snprintf(sql, sizeof sql, "insert into %s(%s) values(%s);", table, fields, values);
    else
        snprintf(sql, sizeof sql, "insert into %s values(%s);", table, values);
    return okl_exbdb_exeSQL(obj, sql);
}

// A null where changes every row of the table.
int okl_exbdb_opt_update_notsql(CEXDB_OBJ *obj, const char *table, const char *assign, const char *where)
{
    if (table == nullptr || assign == nullptr)
        return 0;
    const size_t sum = std::strlen(table) + std::strlen(assign) + (where ? std::strlen(where) : 0);
    if (sum > kMaxBuilt)
        return 0;
    char sql[256] = {0};
    if (where)
        snprintf(sql, sizeof sql, "update %s set %s where %s;", table, assign, where);
    else
        snprintf(sql, sizeof sql, "update %s set %s;", table, assign);
    return okl_exbdb_exeSQL(obj, sql);
}

// A null where deletes every row of the table.
int okl_exbdb_opt_delete_notsql(CEXDB_OBJ *obj, const char *table, const char *where)
{
    if (table == nullptr)
        return 0;
    const size_t sum = std::strlen(table) + (where ? std::strlen(where) : 0);
    if (sum > kMaxBuilt)
        return 0;
    char sql[256] = {0};
    if (where)
        snprintf(sql, sizeof sql, "delete from %s where %s;", table, where);
    else
        snprintf(sql, sizeof sql, "delete from %s;", table);
    return okl_exbdb_exeSQL(obj, sql);
}

int okl_exbdb_opt_query_record_number(CEXDB_OBJ *obj, const char *table, const char *where)
{
    if (table == nullptr)
        return -2;
    if (!okl_exbdb_IsValid(obj))
        return -3;
    char sql[128] = {0};
    const int n = where ? snprintf(sql, sizeof sql, "select count(*) from %s where %s;", table, where)
                        : snprintf(sql, sizeof sql, "select count(*) from %s;", table);
    // Text that does not fit is refused rather than run cut. The fixed part with a condition takes
    // 29 characters, so table and where may have 98 together.
    if (n < 0 || static_cast<size_t>(n) >= sizeof sql)
        return -6;
    HandleLock lk(obj);
    Statement st(obj->db_optobj, sql);
    if (st.get() == nullptr)
        return -6;
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE)
        return -1;
    if (rc != SQLITE_ROW)
        return -6;
    const unsigned char *text = sqlite3_column_text(st.get(), 0);
    return text ? atoi(reinterpret_cast<const char *>(text)) : -1;
}

int okl_exbdb_opt_clear_table(CEXDB_OBJ *obj, const char *table)
{
    if (obj == nullptr || table == nullptr || table[0] == '\0')
        return 0;
    char sql[128] = {0};
    int n = snprintf(sql, sizeof sql, "DELETE FROM sqlite_sequence WHERE name = '%s';", table);
    if (n < 0 || static_cast<size_t>(n) >= sizeof sql)
        return 0;
    // The result is ignored because sqlite_sequence exists only in databases that have had an
    // AUTOINCREMENT table. Removing the entry lets numbering start again at 1 once the rows are
    // gone.
    okl_exbdb_exeSQL(obj, sql);
    n = snprintf(sql, sizeof sql, "delete from %s;", table);
    if (n < 0 || static_cast<size_t>(n) >= sizeof sql)
        return 0;
    return okl_exbdb_exeSQL(obj, sql);
}

void okl_exbdb_opt_clearAll_Autoincrement(CEXDB_OBJ *obj) { okl_exbdb_exeSQL(obj, "DELETE FROM sqlite_sequence;"); }

// 1 begins and any other flag commits; a failure is not reported. The mutex covers just this
// statement, so what other threads run on the handle before the commit joins the same transaction.
void okl_exbdb_opt_mode_transaction(CEXDB_OBJ *obj, int flag)
{
    if (!okl_exbdb_IsValid(obj))
        return;
    // Goes to exec_locked directly, since "begin;" and "commit;" have 6 and 7 characters and
    // okl_exbdb_exeSQL refuses fewer than 10.
    exec_locked(obj, flag == 1 ? "begin;" : "commit;", nullptr, nullptr);
}
