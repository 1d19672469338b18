/* The process's connection and mutex, shared by the statement and bound-parameter units. */
#ifndef OKL_BASEDB_CONN_H
#define OKL_BASEDB_CONN_H

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace okl_bdb_detail {

struct StmtFinalizer {
    void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

/* Read without the mutex only to answer okl_bdb_IsValid; every use of the connection
 * itself happens under db_mutex(). */
std::atomic<sqlite3 *> &db_obj();
/* Not recursive: row callbacks must not call back into the wrapper. */
std::mutex &db_mutex();

/* Finalizes the statements okl_bdb_query_cached kept for the connection; under
 * db_mutex(), before the connection closes (a connection with statements left does not). */
void drop_cached(sqlite3 *db);

/* "func=[%s]EXE(%s)_ERROR: %s;%s; \n" at err. */
void log_failure(const char *func, const char *sql, sqlite3 *db, const char *errtext);

} // namespace okl_bdb_detail

#endif
