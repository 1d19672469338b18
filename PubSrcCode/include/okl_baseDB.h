/* The process's one SQLite connection and its statement helpers.
 * Results: 1 success, 0 failure (row counts excepted).
 * Text that comes from a client, a card, a file or a configuration document is never
 * composed into a statement: it goes through the bound forms at the end of this file. */
#ifndef OKL_BASEDB_H
#define OKL_BASEDB_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*DB_FUN_QUERY)(void *dbparseObj, int ncolumn, char **values, char **names);

int okl_bdb_class_get_version(void);
/* db_path is a device path; it is mapped under the root here (a path already under the
 * root is taken as it is). Callers ask okl_bdb_IsValid whether the open succeeded. */
void okl_bdb_initial(const char *db_path);
void okl_bdb_destroy(void);
int okl_bdb_IsValid(void);

int okl_bdb_exeSQL(const char *sql);
int okl_bdb_opt_insert(const char *sql_insert);
int okl_bdb_opt_update(const char *sql_update);
int okl_bdb_opt_delete(const char *sql_delete);
int okl_bdb_opt_query(const char *sql_query, DB_FUN_QUERY query_callback, void *dbparseObj);

/* The builders compose table names, column lists and conditions written by the program
 * itself; they refuse (0) when those texts add up to more than 224 characters. The count
 * and clear statements refuse texts longer than their 128-byte statements (count: -2). */
int okl_bdb_opt_query_notsql(const char *table_name, const char *query_field, const char *query_where,
                             DB_FUN_QUERY query_callback, void *dbparseObj);
int okl_bdb_opt_insert_notsql(const char *table_name, const char *insert_field_name, const char *insert_value);
int okl_bdb_opt_update_notsql(const char *table_name, const char *update_string, const char *update_where);
int okl_bdb_opt_delete_notsql(const char *table_name, const char *delete_where);
int okl_bdb_opt_query_record_number(const char *table_name, const char *sql_where);
/* table_name must be a plain (or schema-qualified) table name; anything else gives 0. */
int okl_bdb_opt_clear_table(const char *table_name);
void okl_bdb_opt_clearAll_Autoincrement(void);
void okl_bdb_opt_mode_transaction(int bopen);

/* Bound parameters. A statement is prepared with ? placeholders and each value is bound
 * in order; values never become statement text. */
typedef enum OKL_BDB_VALUE_TYPE {
    em_bdb_null = 0,
    em_bdb_int = 1,    /* i */
    em_bdb_double = 2, /* d */
    em_bdb_text = 3,   /* text, len bytes (len < 0: up to the terminator) */
    em_bdb_blob = 4    /* blob, len bytes */
} OKL_BDB_VALUE_TYPE;

typedef struct OKL_BDB_VALUE {
    OKL_BDB_VALUE_TYPE type;
    long long i;
    double d;
    const void *data;
    int len;
} OKL_BDB_VALUE;

/* Runs a statement with bound values; 1 success, 0 failure (logged like okl_bdb_exeSQL).
 * The text must hold exactly one statement and as many ? as nparams. Same mutex and busy
 * handler as the other helpers. */
int okl_bdb_exec_bind(const char *sql, const OKL_BDB_VALUE *params, int nparams);
/* Runs a query with bound values; query_callback gets each row as texts (NULL for SQL NULL),
 * as with okl_bdb_opt_query. 1 success, 0 failure; a callback that returns non-zero ends
 * the query, which then counts as failed (as with okl_bdb_opt_query). */
int okl_bdb_query_bind(const char *sql, const OKL_BDB_VALUE *params, int nparams,
                       DB_FUN_QUERY query_callback, void *dbparseObj);
/* As okl_bdb_query_bind, for a query the program runs over and over (a route or direction
 * query of a client): the text, a constant of the program, is prepared once for the
 * connection and the statement kept, then reset and bound again at each run. */
int okl_bdb_query_cached(const char *sql, const OKL_BDB_VALUE *params, int nparams,
                         DB_FUN_QUERY query_callback, void *dbparseObj);
/* Number of rows changed by the last okl_bdb_exec_bind of this process (0 after a failure). */
int okl_bdb_changes(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* C++ helpers for building parameter lists. */
inline OKL_BDB_VALUE okl_bdb_int(long long v) { OKL_BDB_VALUE x{}; x.type = em_bdb_int; x.i = v; return x; }
inline OKL_BDB_VALUE okl_bdb_double(double v) { OKL_BDB_VALUE x{}; x.type = em_bdb_double; x.d = v; return x; }
inline OKL_BDB_VALUE okl_bdb_text(const std::string &s)
{
    OKL_BDB_VALUE x{}; x.type = em_bdb_text; x.data = s.data(); x.len = static_cast<int>(s.size()); return x;
}
inline OKL_BDB_VALUE okl_bdb_text(const char *s)
{
    OKL_BDB_VALUE x{}; x.type = s ? em_bdb_text : em_bdb_null; x.data = s; x.len = -1; return x;
}
inline OKL_BDB_VALUE okl_bdb_blob(const void *p, int n)
{
    OKL_BDB_VALUE x{}; x.type = em_bdb_blob; x.data = p; x.len = n; return x;
}
inline int okl_bdb_exec_bind(const char *sql, const std::vector<OKL_BDB_VALUE> &params)
{
    return okl_bdb_exec_bind(sql, params.data(), static_cast<int>(params.size()));
}
inline int okl_bdb_query_bind(const char *sql, const std::vector<OKL_BDB_VALUE> &params,
                              DB_FUN_QUERY cb, void *obj)
{
    return okl_bdb_query_bind(sql, params.data(), static_cast<int>(params.size()), cb, obj);
}
inline int okl_bdb_query_cached(const char *sql, const std::vector<OKL_BDB_VALUE> &params,
                                DB_FUN_QUERY cb, void *obj)
{
    return okl_bdb_query_cached(sql, params.data(), static_cast<int>(params.size()), cb, obj);
}
#endif

#endif
