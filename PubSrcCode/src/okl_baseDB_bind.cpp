#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_baseDB_conn.h"

using okl_bdb_detail::db_mutex;
using okl_bdb_detail::db_obj;
using okl_bdb_detail::log_failure;
using okl_bdb_detail::Stmt;

namespace {
/* Set once the kept statements are gone at exit: a program may still query or close the
 * connection from a later exit step (a static session closed in its destructor), and
 * then runs without them. Constant-initialised, so it outlives every static object. */
std::atomic<bool> m_cached_gone{false};
} // namespace

namespace okl_bdb_detail {

/* The kept statements of a connection, by their text. A function-local static, as the
 * connection itself (see okl_baseDB.cpp); used under db_mutex() only. At exit they are
 * finalised with it, while the connection is still open. */
struct Cached {
    sqlite3 *owner = nullptr;
    std::map<std::string, Stmt> statements;
    ~Cached() { m_cached_gone = true; }
};

Cached &cached()
{
    static Cached c;
    return c;
}

void drop_cached(sqlite3 *db)
{
    if (m_cached_gone)
        return;
    Cached &c = cached();
    if (c.owner == db) {
        c.statements.clear();
        c.owner = nullptr;
    }
}

} // namespace okl_bdb_detail

namespace {

std::atomic<int> m_last_changes{0};

int bind_one(sqlite3_stmt *st, int idx, const OKL_BDB_VALUE &v)
{
    switch (v.type) {
    case em_bdb_null:
        return sqlite3_bind_null(st, idx);
    case em_bdb_int:
        return sqlite3_bind_int64(st, idx, v.i);
    case em_bdb_double:
        return sqlite3_bind_double(st, idx, v.d);
    case em_bdb_text:
        if (!v.data)
            return sqlite3_bind_null(st, idx);
        return sqlite3_bind_text(st, idx, static_cast<const char *>(v.data), v.len < 0 ? -1 : v.len,
                                 SQLITE_TRANSIENT);
    case em_bdb_blob:
        if (v.len < 0)
            return SQLITE_MISUSE;
        if (!v.data)
            return sqlite3_bind_null(st, idx);
        return sqlite3_bind_blob(st, idx, v.data, v.len, SQLITE_TRANSIENT);
    }
    return SQLITE_MISUSE;
}

bool only_separators(const char *tail)
{
    for (; tail && *tail; ++tail)
        if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n')
            return false;
    return true;
}

/* Prepares one statement and binds the values; logs and returns null on failure.
 * A second statement in the text is refused: bound texts run exactly one statement. */
Stmt prepare(const char *func, sqlite3 *db, const char *sql, const OKL_BDB_VALUE *params, int nparams)
{
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, &tail);
    Stmt st(raw);
    if (rc != SQLITE_OK) {
        log_failure(func, sql, db, sqlite3_errstr(rc));
        return nullptr;
    }
    if (!st || !only_separators(tail)) {
        log_failure(func, sql, db, "not exactly one statement");
        return nullptr;
    }
    if (sqlite3_bind_parameter_count(st.get()) != nparams) {
        log_failure(func, sql, db, "parameter count does not match");
        return nullptr;
    }
    for (int i = 0; i < nparams; ++i) {
        rc = bind_one(st.get(), i + 1, params[i]);
        if (rc != SQLITE_OK) {
            log_failure(func, sql, db, sqlite3_errstr(rc));
            return nullptr;
        }
    }
    return st;
}

bool arguments_ok(const char *sql, const OKL_BDB_VALUE *params, int nparams)
{
    return sql && nparams >= 0 && (nparams == 0 || params);
}

/* Steps the statement, each row to the callback as texts; 1 when it ran to its end. */
int run_rows(const char *func, sqlite3 *db, sqlite3_stmt *st, const char *sql, DB_FUN_QUERY query_callback,
             void *dbparseObj)
{
    const int ncol = sqlite3_column_count(st);
    std::vector<char *> values(static_cast<size_t>(ncol) + 1, nullptr);
    std::vector<char *> names(static_cast<size_t>(ncol) + 1, nullptr);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < ncol; ++i) {
            values[i] = reinterpret_cast<char *>(const_cast<unsigned char *>(sqlite3_column_text(st, i)));
            names[i] = const_cast<char *>(sqlite3_column_name(st, i));
        }
        if (query_callback(dbparseObj, ncol, values.data(), names.data()) != 0) {
            /* As with sqlite3_exec: a callback that stops the query makes it fail. */
            log_failure(func, sql, db, sqlite3_errstr(SQLITE_ABORT));
            return 0;
        }
    }
    if (rc != SQLITE_DONE) {
        log_failure(func, sql, db, sqlite3_errstr(rc));
        return 0;
    }
    return 1;
}

/* A kept statement is reset (ending its read transaction, so writers are not held up by
 * it) and its values cleared however its run ended. */
struct ResetGuard {
    sqlite3_stmt *st;
    ~ResetGuard()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

/* The kept statement of the text, prepared at its first use; null (logged) on failure. */
sqlite3_stmt *cached_statement(const char *func, sqlite3 *db, const char *sql)
{
    okl_bdb_detail::Cached &c = okl_bdb_detail::cached();
    if (c.owner != db) {
        c.statements.clear();
        c.owner = db;
    }
    auto &kept = c.statements;
    const auto it = kept.find(sql);
    if (it != kept.end())
        return it->second.get();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    Stmt st(raw);
    if (rc != SQLITE_OK) {
        log_failure(func, sql, db, sqlite3_errstr(rc));
        return nullptr;
    }
    if (!st || !only_separators(tail)) {
        log_failure(func, sql, db, "not exactly one statement");
        return nullptr;
    }
    return kept.emplace(sql, std::move(st)).first->second.get();
}

} // namespace

int okl_bdb_exec_bind(const char *sql, const OKL_BDB_VALUE *params, int nparams)
{
    if (!db_obj().load() || !arguments_ok(sql, params, nparams))
        return 0;
    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return 0;
    m_last_changes = 0;
    Stmt st = prepare(__func__, db, sql, params, nparams);
    if (!st)
        return 0;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        log_failure(__func__, sql, db, sqlite3_errstr(rc));
        return 0;
    }
    m_last_changes = sqlite3_changes(db);
    return 1;
}

int okl_bdb_query_bind(const char *sql, const OKL_BDB_VALUE *params, int nparams, DB_FUN_QUERY query_callback,
                       void *dbparseObj)
{
    if (!db_obj().load() || !arguments_ok(sql, params, nparams) || !query_callback)
        return 0;
    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return 0;
    Stmt st = prepare(__func__, db, sql, params, nparams);
    if (!st)
        return 0;
    return run_rows(__func__, db, st.get(), sql, query_callback, dbparseObj);
}

int okl_bdb_query_cached(const char *sql, const OKL_BDB_VALUE *params, int nparams, DB_FUN_QUERY query_callback,
                         void *dbparseObj)
{
    if (m_cached_gone.load())
        return okl_bdb_query_bind(sql, params, nparams, query_callback, dbparseObj);
    if (!db_obj().load() || !arguments_ok(sql, params, nparams) || !query_callback)
        return 0;
    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return 0;
    sqlite3_stmt *st = cached_statement(__func__, db, sql);
    if (!st)
        return 0;
    ResetGuard reset{st};
    if (sqlite3_bind_parameter_count(st) != nparams) {
        log_failure(__func__, sql, db, "parameter count does not match");
        return 0;
    }
    for (int i = 0; i < nparams; ++i) {
        const int rc = bind_one(st, i + 1, params[i]);
        if (rc != SQLITE_OK) {
            log_failure(__func__, sql, db, sqlite3_errstr(rc));
            return 0;
        }
    }
    return run_rows(__func__, db, st, sql, query_callback, dbparseObj);
}

int okl_bdb_changes(void)
{
    return m_last_changes.load();
}
