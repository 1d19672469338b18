// Opening and closing of okl_hub.db and okl_echo_cmd.db, the name arrays and the row
// callbacks shared by the table units.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_nlv_dbtable_intra.h"

// Holds the two shared database handles and the helpers that turn SQL results into the table
// units' return codes. Text from compose goes to query_int or exec, which run it on the hub
// handle; the row callbacks write each row into whatever arg points to. A callback that returns
// non-zero makes the whole query fail. Both handles start with a null connection, so they count as
// closed until opened.
CEXDB_OBJ g_nelvor_dbobj = {nullptr, PTHREAD_MUTEX_INITIALIZER};
CEXDB_OBJ m_nelvor_echocmd_dbobj = {nullptr, PTHREAD_MUTEX_INITIALIZER};

// Indexed by OKL_ENUM_NELVORDB_TABLE, so the order must match that enum.
const char *const okl_nelvordb_c_table_name[5] = {"tabdevice", "tabcard", "tabpipe", "tabconnect", "tabmacro"};
// Indexed by the tabdevice field enum: em_field_nlv_device_uart_rate is 5 and picks "uart_rate".
// The arrays below pair with their enums in the same way.
const char *const okl_nelvordb_c_field_tabdevice[11] = {
    "dev_id",        "model",          "type",          "sn",             "name",     "uart_rate",
    "vid_in_number", "vid_out_number", "aud_in_number", "aud_out_number", "busy_stat"};
const char *const okl_nelvordb_c_field_tabcard[3] = {"slot_id", "direction", "link_mode"};
const char *const okl_nelvordb_c_field_tabpipe[6] = {"tab_id",    "phy_index", "type",
                                                     "direction", "force_set", "output_delay"};
const char *const okl_nelvordb_c_field_tabconnect[4] = {"tab_id", "type", "up_pipe_id", "down_pipe_id"};
const char *const okl_nelvordb_c_field_tabmacro[4] = {"tab_id", "used", "aud", "vid"};

namespace nlvdb {

// Formats like printf and keeps at most 127 characters; longer text is cut without notice, so
// callers must stay within that. Quotes inside arguments are not escaped.
std::string compose(const char *fmt, ...)
{
    char sql[128] = {0};
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(sql, sizeof sql, fmt, ap);
    va_end(ap);
    return sql;
}

// Keeps a missing value apart from a failed query: with start -2 and fail -8, no row or a NULL
// column gives -2 and an SQL error gives -8. If several rows match, the last non-NULL one wins.
int query_int(const std::string &sql, int start, int fail)
{
    int value = start;
    if (okl_exbdb_opt_query(&g_nelvor_dbobj, sql.c_str(), okl_nelvordb_backcall_Query_integer, &value) != 1)
        return fail;
    return value;
}

int exec(const std::string &sql) { return okl_exbdb_exeSQL(&g_nelvor_dbobj, sql.c_str()) == 1 ? 0 : -8; }

}  // namespace nlvdb

int okl_nelvordb_class_get_version(void) { return 0x10000; }
int okl_nlv_dbtable_class_get_version(void) { return 0x10000; }

int okl_nelvordb_initial(void)
{
    // Wipes the connection pointer as well, so the database must be closed at this point.
    std::memset(&g_nelvor_dbobj, 0, sizeof g_nelvor_dbobj);
    std::string err;
    if (okl_exbdb_initial_ex(&g_nelvor_dbobj, OKL_NLV_HUB_DB, &err) != 0) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, OKL_NLV_HUB_DB, err.c_str());
        return -2;
    }
    // A corrupt or locked file fails here, before anything is written to it.
    for (const char *pragma : {"PRAGMA journal_mode=WAL; ", "PRAGMA synchronous = FULL; "}) {
        // synchronous applies to the connection and is not stored in the file, so it has to be set
        // at each open.
        if (okl_exbdb_exec_direct(&g_nelvor_dbobj, pragma, &err) != 1) {
            syslog(LOG_ERR, "func=[%s]%s %s:%s", __func__, OKL_NLV_HUB_DB, pragma, err.c_str());
            // Closes again, so that okl_nelvordb_is_open reports 0 after a failed start.
            okl_exbdb_destroy(&g_nelvor_dbobj);
            return -2;
        }
    }
    return 0;
}

void okl_nelvordb_destroy(void) { okl_exbdb_destroy(&g_nelvor_dbobj); }

int okl_nelvordb_is_open(void) { return okl_exbdb_IsValid(&g_nelvor_dbobj); }

void okl_nelvordb_mode_transaction(int flag) { okl_exbdb_opt_mode_transaction(&g_nelvor_dbobj, flag); }

int okl_nlv_dbtable_initial(void)
{
    const int hub = okl_nelvordb_initial();
    const int echo = okl_nlvdb_echocmd_initial();
    // Both opens are tried even if the first fails. The OR is 0 only when both are 0; for example
    // -2 | 0 is -2.
    return hub | echo;
}

void okl_nlv_dbtable_destroy(void)
{
    okl_nelvordb_destroy();
    okl_nlvdb_echocmd_destroy();
}

int okl_nelvordb_backcall_Query_integer(void *arg, int ncol, char **values, char **)
{
    if (arg == nullptr || ncol != 1)
        return -1;
    // A NULL column counts as no stored value.
    if (values[0] != nullptr)
        *static_cast<int *>(arg) = static_cast<int>(strtol(values[0], nullptr, 10));
    return 0;
}

namespace {
// arg must have room for maxchars + 1 bytes, which cannot be checked here. NULL becomes an empty
// string, and when no row matches the buffer is not touched.
int copy_text(void *arg, int ncol, char **values, size_t maxchars)
{
    if (arg == nullptr || ncol != 1)
        return -1;
    char *out = static_cast<char *>(arg);
    const char *v = values[0] ? values[0] : "";
    const size_t n = strnlen(v, maxchars);
    std::memcpy(out, v, n);
    out[n] = '\0';
    return 0;
}
}  // namespace

int okl_nelvordb_backcall_Query_string(void *arg, int ncol, char **values, char **)
{
    // Needs a buffer of 64 bytes; the macro form below needs 192.
    return copy_text(arg, ncol, values, 63);
}

int okl_nlvdb_macro_backcall_Query_string(void *arg, int ncol, char **values, char **)
{
    return copy_text(arg, ncol, values, 191);
}

// Expects the columns in the order pid, thread id, text; the caller must set cmd_buffer
// beforehand.
int okl_nlvdb_echocmd_backcall_Query_string(void *arg, int ncol, char **values, char **)
{
    if (arg == nullptr || ncol != 3)
        return -1;
    auto *row = static_cast<CEXDB_OBJ_ECHOCMD_NORAML *>(arg);
    row->pid = static_cast<u32>(strtoul(values[0] ? values[0] : "0", nullptr, 10));
    row->thread_id = static_cast<u32>(strtoul(values[1] ? values[1] : "0", nullptr, 10));
    const char *v = values[2] ? values[2] : "";
    const size_t n = strnlen(v, OKL_NLV_ECHO_TEXT_MAX);
    std::memcpy(row->cmd_buffer, v, n);
    row->cmd_buffer[n] = '\0';
    return 0;
}

int okl_nlvdb_connect_parseDBQuery_Array(void *arg, int ncol, char **values, char **)
{
    if (arg == nullptr)
        return -1;
    auto *q = static_cast<CVNLDBConnect *>(arg);
    // The caller sets downPipeID_getLength to 0 before the query. With room for 4 and 5 matching
    // rows, four are stored and the fifth call returns -2, so the query reports failure although
    // the four stay in the buffer.
    if (q->downPipeID_buffer == nullptr || q->downPipeID_bufLength < 1 ||
        q->downPipeID_getLength >= q->downPipeID_bufLength)
        return -2;
    if (ncol != 1)
        return -3;
    q->downPipeID_buffer[q->downPipeID_getLength++] =
        static_cast<s32>(strtol(values[0] ? values[0] : "0", nullptr, 10));
    return 0;
}
