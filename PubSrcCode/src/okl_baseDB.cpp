/*
 * Runs SQL text on one SQLite connection held for the whole process. okl_bdb_initial opens it and
 * okl_bdb_destroy closes it; until then every statement is turned down with 0 or a negative code.
 * The builders join table, field and condition texts into a statement and pass it to
 * okl_bdb_exeSQL or okl_bdb_opt_query, which both end in run_statement. The connection pointer is
 * atomic for a cheap early check, but it is used only after being loaded again under the mutex.
 */
#include "okl_baseDB.h"

#include <sqlite3.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "okl_baseDB_conn.h"
#include "okl_root.h"

namespace okl_bdb_detail {

/* Function-local statics: the base library is linked into programs and into the shared
 * libraries they load, and only internal-linkage state keeps one copy from clashing with
 * the other (the program's copy is the one in use). */
std::atomic<sqlite3 *> &db_obj()
{
    static std::atomic<sqlite3 *> obj{nullptr};
    return obj;
}

std::mutex &db_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Reads the connection's latest error text, so call it with the mutex held and before another
// statement replaces that text.
void log_failure(const char *func, const char *sql, sqlite3 *db, const char *errtext)
{
    syslog(LOG_ERR, "func=[%s]EXE(%s)_ERROR: %s;%s; \n", func, sql ? sql : "", db ? sqlite3_errmsg(db) : "",
           errtext ? errtext : "");
}

} // namespace okl_bdb_detail

using okl_bdb_detail::db_mutex;
using okl_bdb_detail::db_obj;
using okl_bdb_detail::drop_cached;
using okl_bdb_detail::log_failure;

namespace {

const int kVersion = 0x10001;
/* Statements shorter than this are not run by okl_bdb_exeSQL ("begin;", "commit;"). */
const size_t kMinStatement = 10;
/* Inserted texts of one built statement; the device composes them in 256 bytes. */
const size_t kBuilderTexts = 224;
/* The count and clear statements are 128-byte statements on the device. */
const size_t kShortStatement = 128;
/* The busy handler gives up on its 51st call: about half a second of 10 ms waits. */
const int kBusyCalls = 50;

// SQLite passes the number of earlier calls for the same lock, starting at 0. Count 50 is thus the
// 51st call, and the zero returned then makes the statement fail as busy.
int callback_db(void *, int count)
{
    usleep(10 * 1000);
    return count != kBusyCalls;
}

// Only the caller's texts count, not the keywords around them: lengths 20, 1 and 203 add up to 224
// and pass, one more character is refused.
bool texts_fit(std::initializer_list<size_t> lengths)
{
    size_t sum = 0;
    for (size_t n : lengths)
        sum += n;
    return sum <= kBuilderTexts;
}

/* Table names are the program's own identifiers (optionally schema-qualified); anything
 * else would be statement text in the clear statement. */
bool is_table_name(const char *name)
{
    if (!name || !name[0])
        return false;
    for (const char *p = name; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '.')
            return false;
    return true;
}

// The callback runs with the mutex held, and the mutex is not recursive, so a callback must not
// call back into functions that lock it. A callback returning nonzero aborts the query, which is
// logged and gives 0. A result of 1 means the statement ran without error, even if it touched no
// row.
int run_statement(const char *func, const char *sql, DB_FUN_QUERY cb, void *obj)
{
    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return 0;
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql, cb, obj, &err);
    if (rc != SQLITE_OK)
        log_failure(func, sql, db, err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? 1 : 0;
}

} // namespace

int okl_bdb_class_get_version(void)
{
    return kVersion;
}

// The old connection is closed before the new one is opened, so a failed open leaves no connection
// at all.
void okl_bdb_initial(const char *db_path)
{
    if (!db_path)
        return;
    std::lock_guard<std::mutex> lk(db_mutex());
    if (sqlite3 *old = db_obj().exchange(nullptr)) {
        // Comes before the close because sqlite3_close refuses a connection that still has
        // unfinalized statements.
        drop_cached(old);
        sqlite3_close(old);
    }
    const std::string path = okl_root_path(db_path ? db_path : "");
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        syslog(LOG_ERR, "func=[%s]open %s failed! \n", __func__, db_path);
        // SQLite usually hands out a handle even when opening fails, and it has to be closed; a
        // null one is ignored.
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_handler(db, callback_db, db);
    // Published last, so that other threads see the connection only once its busy handler is set.
    db_obj().store(db);
}

void okl_bdb_destroy(void)
{
    std::lock_guard<std::mutex> lk(db_mutex());
    if (sqlite3 *db = db_obj().exchange(nullptr)) {
        drop_cached(db);
        sqlite3_close(db);
    }
}

int okl_bdb_IsValid(void)
{
    return db_obj().load() ? 1 : 0;
}

int okl_bdb_exeSQL(const char *sql)
{
    if (!db_obj().load() || !sql || strlen(sql) < kMinStatement)
        return 0;
    return run_statement(__func__, sql, nullptr, nullptr);
}

int okl_bdb_opt_insert(const char *sql_insert)
{
    return okl_bdb_exeSQL(sql_insert);
}

int okl_bdb_opt_update(const char *sql_update)
{
    return okl_bdb_exeSQL(sql_update);
}

int okl_bdb_opt_delete(const char *sql_delete)
{
    return okl_bdb_exeSQL(sql_delete);
}

int okl_bdb_opt_query(const char *sql_query, DB_FUN_QUERY query_callback, void *dbparseObj)
{
    if (!db_obj().load() || !sql_query || !query_callback)
        return 0;
    return run_statement(__func__, sql_query, query_callback, dbparseObj);
}

int okl_bdb_opt_query_notsql(const char *table_name, const char *query_field, const char *query_where,
                             DB_FUN_QUERY query_callback, void *dbparseObj)
{
    if (!db_obj().load() || !table_name || !query_callback)
        return 0;
    // A missing field list counts as 1 for the "*" put in its place.
    if (!texts_fit({strlen(table_name), query_field ? strlen(query_field) : 1,
                    query_where ? strlen(query_where) : 0}))
        return 0;
    std::string sql = "select ";
    sql += query_field ? query_field : "*";
    sql += " from ";
    sql += table_name;
    if (query_where) {
        sql += " where ";
        sql += query_where;
    }
    sql += ";";
    return okl_bdb_opt_query(sql.c_str(), query_callback, dbparseObj);
}

// Texts go in as SQL, so the caller quotes string values: t, "a,b" and "1,'x'" become insert into
// t(a,b) values(1,'x');
int okl_bdb_opt_insert_notsql(const char *table_name, const char *insert_field_name, const char *insert_value)
{
    if (!db_obj().load() || !table_name || !insert_value)
        return 0;
    if (!texts_fit({strlen(table_name), insert_field_name ? strlen(insert_field_name) : 0, strlen(insert_value)}))
        return 0;
    std::string sql = "insert into ";
    sql += table_name;
    if (insert_field_name) {
        sql += "(";
        sql += insert_field_name;
        sql += ")";
    }
    sql += " values(";
    sql += insert_value;
    sql += ");";
    return okl_bdb_exeSQL(sql.c_str());
}

int okl_bdb_opt_update_notsql(const char *table_name, const char *update_string, const char *update_where)
{
    if (!db_obj().load() || !table_name || !update_string)
        return 0;
    if (!texts_fit({strlen(table_name), strlen(update_string), update_where ? strlen(update_where) : 0}))
        return 0;
    std::string sql = "update ";
    sql += table_name;
    sql += " set ";
    sql += update_string;
    // A null condition updates every row. An empty string is not null: it leaves "where ;", which
    // SQLite rejects.
    if (update_where) {
        sql += " where ";
        sql += update_where;
    }
    sql += ";";
    return okl_bdb_exeSQL(sql.c_str());
}

int okl_bdb_opt_delete_notsql(const char *table_name, const char *delete_where)
{
    if (!db_obj().load() || !table_name)
        return 0;
    if (!texts_fit({strlen(table_name), delete_where ? strlen(delete_where) : 0}))
        return 0;
    std::string sql = "delete from ";
    sql += table_name;
    if (delete_where) {
        sql += " where ";
        sql += delete_where;
    }
    sql += ";";
    return okl_bdb_exeSQL(sql.c_str());
}

// Returns the count, -2 for a bad or too long text, -3 without a connection, -6 when the query
// fails and -1 when it yields no row.
int okl_bdb_opt_query_record_number(const char *table_name, const char *sql_where)
{
    if (!db_obj().load())
        return -3;
    if (!table_name)
        return -2;
    // The fixed text takes 22 characters with the semicolon, so without a condition a table name
    // may have up to 105.
    std::string sql = "select count(*) from ";
    sql += table_name;
    if (sql_where) {
        sql += " where ";
        sql += sql_where;
    }
    sql += ";";
    /* Texts that would not fit the device's statement are refused, not cut. */
    if (sql.size() >= kShortStatement)
        return -2;

    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return -3;
    char **table = nullptr;
    int rows = 0;
    int cols = 0;
    char *err = nullptr;
    if (sqlite3_get_table(db, sql.c_str(), &table, &rows, &cols, &err) != SQLITE_OK) {
        log_failure(__func__, sql.c_str(), db, err);
        sqlite3_free(err);
        sqlite3_free_table(table);
        return -6;
    }
    int count = -1;
    // The result array starts with the column names, so table[cols] is the first value of the
    // first row: with one column, table[0] is the heading and table[1] the count.
    if (rows < 1 || cols < 1)
        log_failure(__func__, sql.c_str(), db, "no row");
    else
        count = table[cols] ? static_cast<int>(strtol(table[cols], nullptr, 10)) : 0;
    sqlite3_free_table(table);
    return count;
}

// Resets the autoincrement counter, then deletes the rows; only the delete decides the return
// value.
int okl_bdb_opt_clear_table(const char *table_name)
{
    if (!is_table_name(table_name))
        return 0;
    const std::string clear = std::string("delete from ") + table_name + ";";
    if (clear.size() >= kShortStatement)
        return 0;
    /* The name is bound here; a table without an autoincrement counter has no row. */
    okl_bdb_exec_bind("DELETE FROM sqlite_sequence WHERE name = ?;", std::vector<OKL_BDB_VALUE>{okl_bdb_text(table_name)});
    return okl_bdb_exeSQL(clear.c_str());
}

void okl_bdb_opt_clearAll_Autoincrement(void)
{
    okl_bdb_exeSQL("DELETE FROM sqlite_sequence;");
}

// Only 1 begins a transaction, any other value commits. It calls SQLite directly because
// okl_bdb_exeSQL refuses statements this short. The mutex is released in between, so other
// threads' statements on this connection join the open transaction.
void okl_bdb_opt_mode_transaction(int bopen)
{
    std::lock_guard<std::mutex> lk(db_mutex());
    sqlite3 *db = db_obj().load();
    if (!db)
        return;
    sqlite3_exec(db, bopen == 1 ? "begin;" : "commit;", nullptr, nullptr, nullptr);
}
