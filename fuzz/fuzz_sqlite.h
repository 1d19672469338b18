// SQLite set up for speed in a harness whose handlers run many statements an input: the
// library runs every query as a fresh statement on its state database, the application
// database is opened anew for each read or write. Only the harness process is changed;
// the programs keep SQLite's defaults.
#ifndef OKL_FUZZ_SQLITE_H
#define OKL_FUZZ_SQLITE_H

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_root.h"

namespace oklfuzz {

namespace sqlite_detail {

inline std::string &state_db()
{
    static std::string path;
    return path;
}

// Every connection this process opens: no flush to the disk on a commit (what a statement
// reads and writes is the same; only a power cut could lose it). The library's state
// database is this process's alone in the sandbox (no server runs), so its connection
// keeps its lock: a statement no longer takes and drops the file lock and checks the file
// for changes, a handful of system calls each, and a switch runs some hundred statements.
inline int tune(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    const char *file = sqlite3_db_filename(db, "main");
    if (file != nullptr && state_db() == file)
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

}  // namespace sqlite_detail

// Call in the sandbox before the library opens its first connection.
inline void fast_sqlite()
{
    // The library's state database (okl_serverDB.h), as SQLite names the open file.
    char real[4096];
    const std::string dir = okl_root_path("/tmp/db");
    sqlite_detail::state_db() = (realpath(dir.c_str(), real) ? std::string(real) : dir) + "/matrix_server.db";
    sqlite3_shutdown();
    // Memory statistics cost a global lock on every allocation; nothing here reads them.
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK || sqlite3_initialize() != SQLITE_OK ||
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite_detail::tune)) != SQLITE_OK) {
        std::fprintf(stderr, "fuzz: SQLite could not be set up\n");
        std::abort();
    }
}

}  // namespace oklfuzz

#endif
