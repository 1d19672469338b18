/* The process's connection and mutex, shared by the statement and bound-parameter units. */
#ifndef OKL_BASEDB_CONN_H
#define OKL_BASEDB_CONN_H

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace okl_bdb_detail {

/* Read without the mutex only to answer okl_bdb_IsValid; every use of the connection
 * itself happens under db_mutex(). */
std::atomic<sqlite3 *> &db_obj();
/* Not recursive: row callbacks must not call back into the wrapper. */
std::mutex &db_mutex();

/* "func=[%s]EXE(%s)_ERROR: %s;%s; \n" at err. */
void log_failure(const char *func, const char *sql, sqlite3 *db, const char *errtext);

} // namespace okl_bdb_detail

#endif
