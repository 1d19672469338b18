/* The OEM id of the provided OEM database: one query, read only (a missing database is
 * never created here). */
#include <sqlite3.h>
#include <syslog.h>

#include <cstdlib>
#include <string>

#include "okl_labelweb.h"
#include "okl_root.h"

// *oem_id is written only on success, so a caller's preset stands when the query yields nothing;
// the default-file code presets 0 and ignores the result.
int okl_cgi_matrix_get_oem_id(int *oem_id)
{
    if (oem_id == nullptr)
        return -1;
    const std::string path = okl_root_path(OKL_CGI_OEM_DB);
    sqlite3 *db = nullptr;
    int res = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string answer;
    if (res == SQLITE_OK) {
        // A lock held by another connection is waited out for up to 500 ms before SQLite reports
        // busy.
        sqlite3_busy_timeout(db, 500);
        sqlite3_stmt *st = nullptr;
        res = sqlite3_prepare_v2(db,
                                 "select oem_id from tabname where oem_id="
                                 "(select val from tabrecord where lab='current_oem_id');",
                                 -1, &st, nullptr);
        if (res == SQLITE_OK) {
            res = sqlite3_step(st);
            // The column text belongs to the statement, so it is copied into answer before the
            // finalize below.
            const unsigned char *v = res == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
            if (v != nullptr)
                answer = reinterpret_cast<const char *>(v);
        }
        sqlite3_finalize(st);
    }
    // SQLite usually hands back a handle even when opening fails, so the close runs on both paths.
    sqlite3_close(db);
    if (answer.empty()) {
        syslog(LOG_ERR, "func=[%s]fail to get oem_id,res = %d", __func__, res);
        return -1;
    }
    *oem_id = static_cast<int>(std::strtol(answer.c_str(), nullptr, 10));
    syslog(LOG_INFO, "func=[%s]oem_id == %d", __func__, *oem_id);
    return 0;
}
