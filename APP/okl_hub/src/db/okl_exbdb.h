/* Multi-handle SQLite wrapper of the matrix application: each open database carries its
 * own connection and mutex. Results: 1 success, 0 failure (counts excepted).
 * Builders compose only fragments written by the program itself; values that come from
 * outside go through the bound forms okl_exbdb_exec_bind / okl_exbdb_query_bind. */
#ifndef OKL_EXBDB_H
#define OKL_EXBDB_H

#include <pthread.h>
#include <sqlite3.h>

#include "okl_baseDB.h"
#include "okl_types.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

typedef int (*EXDB_FUN_QUERY)(void *arg, int ncolumn, char **values, char **names);

typedef struct EXDB_OBJ {
    sqlite3 *db_optobj;        /* null while closed */
    pthread_mutex_t db_mutex;  /* held around every statement */
} CEXDB_OBJ;

int okl_exbdb_class_get_version(void);
/* path is a device path (mapped under the root). 0; -1 null handle; -2 open failed. */
int okl_exbdb_initial(CEXDB_OBJ *obj, const char *path);
void okl_exbdb_destroy(CEXDB_OBJ *obj);
int okl_exbdb_IsValid(CEXDB_OBJ *obj);
int okl_exbdb_exeSQL(CEXDB_OBJ *obj, const char *sql);
int okl_exbdb_opt_query(CEXDB_OBJ *obj, const char *sql, EXDB_FUN_QUERY cb, void *arg);
int okl_exbdb_opt_insert(CEXDB_OBJ *obj, const char *sql);
int okl_exbdb_opt_update(CEXDB_OBJ *obj, const char *sql);
int okl_exbdb_opt_delete(CEXDB_OBJ *obj, const char *sql);
/* One statement with ? markers and nparams bound values. */
int okl_exbdb_exec_bind(CEXDB_OBJ *obj, const char *sql, const OKL_BDB_VALUE *params, int nparams);
int okl_exbdb_query_bind(CEXDB_OBJ *obj, const char *sql, const OKL_BDB_VALUE *params, int nparams,
                         EXDB_FUN_QUERY cb, void *arg);
int okl_exbdb_opt_query_notsql(CEXDB_OBJ *obj, const char *table, const char *fields, const char *where,
                               EXDB_FUN_QUERY cb, void *arg);
int okl_exbdb_opt_insert_notsql(CEXDB_OBJ *obj, const char *table, const char *fields, const char *values);
int okl_exbdb_opt_update_notsql(CEXDB_OBJ *obj, const char *table, const char *assign, const char *where);
int okl_exbdb_opt_delete_notsql(CEXDB_OBJ *obj, const char *table, const char *where);
/* The count; -1 no result row; -2 null table; -3 handle not valid; -6 query failed. */
int okl_exbdb_opt_query_record_number(CEXDB_OBJ *obj, const char *table, const char *where);
int okl_exbdb_opt_clear_table(CEXDB_OBJ *obj, const char *table);
void okl_exbdb_opt_clearAll_Autoincrement(CEXDB_OBJ *obj);
void okl_exbdb_opt_mode_transaction(CEXDB_OBJ *obj, int flag);

#ifdef __cplusplus
}
/* The open with SQLite's error text, for callers that report it. */
int okl_exbdb_initial_ex(CEXDB_OBJ *obj, const char *path, std::string *errtext);
/* Runs a statement directly on the connection (pragmas); SQLite's text on failure. */
int okl_exbdb_exec_direct(CEXDB_OBJ *obj, const char *sql, std::string *errtext);
#endif

#endif
