// okl_echo_cmd.db: the busy queue tabECHO and the EDID notification texts tabEDID.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_nlv_dbtable_intra.h"

namespace {
// In-memory count of rows waiting in tabECHO. It is loaded at start, raised by each successful
// insert and lowered by a read, so an idle poll returns without touching the database.
int m_echo_normal_number = 0;

// cmd_id stays -1 when the query delivers no row, which is how the reader recognises an empty
// table.
struct EchoRow {
    long long cmd_id = -1;
    CEXDB_OBJ_ECHOCMD_NORAML row{};
};

int oldest_row(void *arg, int ncol, char **values, char **names)
{
    if (ncol != 4)
        return -1;
    auto *r = static_cast<EchoRow *>(arg);
    r->cmd_id = strtoll(values[0] ? values[0] : "-1", nullptr, 10);
    // The id is consumed here and the arrays are advanced by one, so the shared callback sees just
    // pid, thread_id and cmd_echo.
    return okl_nlvdb_echocmd_backcall_Query_string(&r->row, 3, values + 1, names + 1);
}

// text points at the caller's buffer, which must hold 64 bytes: up to 63 of text and the
// terminator.
struct EdidRow {
    long long cmd_id = -1;
    char *text = nullptr;
};

int oldest_edid(void *arg, int ncol, char **values, char **)
{
    if (ncol != 2)
        return -1;
    auto *r = static_cast<EdidRow *>(arg);
    r->cmd_id = strtoll(values[0] ? values[0] : "-1", nullptr, 10);
    const char *v = values[1] ? values[1] : "";
    const size_t n = strnlen(v, 63);
    std::memcpy(r->text, v, n);
    r->text[n] = '\0';
    return 0;
}
}  // namespace

int okl_nlvdb_echocmd_class_get_version(void) { return 0x10000; }

int okl_nlvdb_echocmd_initial(void)
{
    std::memset(&m_nelvor_echocmd_dbobj, 0, sizeof m_nelvor_echocmd_dbobj);
    m_echo_normal_number = 0;
    std::string err;
    if (okl_exbdb_initial_ex(&m_nelvor_echocmd_dbobj, OKL_NLV_ECHO_DB, &err) != 0) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, OKL_NLV_ECHO_DB, err.c_str());
        return -2;
    }
    // Rows left by an earlier run in this boot are still due.
    const int pending = okl_exbdb_opt_query_record_number(&m_nelvor_echocmd_dbobj, "tabECHO", nullptr);
    // A failed count comes back negative and is treated as nothing pending.
    m_echo_normal_number = pending > 0 ? pending : 0;
    return 0;
}

void okl_nlvdb_echocmd_destroy(void) { okl_exbdb_destroy(&m_nelvor_echocmd_dbobj); }

int okl_nlvdb_echocmd_pending(void) { return m_echo_normal_number; }

int okl_nlvdb_echocmd_set_normal(u32 pid, u32 thread_id, const char *text, int textlen)
{
    if (text == nullptr || textlen < 0 || textlen > OKL_NLV_ECHO_TEXT_MAX)
        return -2;
    if (!okl_exbdb_IsValid(&m_nelvor_echocmd_dbobj))
        return -5;
    // The copy ends at textlen or at the first zero byte, whichever comes first: "ab", a zero and
    // "cd" with textlen 5 stores "ab".
    const std::string t(text, strnlen(text, static_cast<size_t>(textlen)));
    const OKL_BDB_VALUE params[3] = {okl_bdb_int(pid), okl_bdb_int(thread_id), okl_bdb_text(t)};
    if (okl_exbdb_exec_bind(&m_nelvor_echocmd_dbobj, "insert into tabECHO(pid,thread_id,cmd_echo) values(?,?,?);",
                            params, 3) != 1)
        return -8;
    // Raised after the insert has succeeded, so a failed insert does not announce a row that isn't
    // there.
    ++m_echo_normal_number;
    return 0;
}

// Takes the oldest entry off the queue. The result is the text length, 0 when nothing is waiting,
// or a negative status; pid and thread_id may be null when the caller doesn't need them.
int okl_nlvdb_echocmd_get_normal(u32 *pid, u32 *thread_id, char *buf, int buflen)
{
    if (buf == nullptr || buflen < 128)
        return -2;
    if (m_echo_normal_number <= 0)
        return 0;
    if (!okl_exbdb_IsValid(&m_nelvor_echocmd_dbobj))
        return -5;
    EchoRow r;
    // The callback writes the text straight into the caller's buffer, so this must be set before
    // the query.
    r.row.cmd_buffer = buf;
    if (okl_exbdb_opt_query(&m_nelvor_echocmd_dbobj,
                            "select cmd_id,pid,thread_id,cmd_echo from tabECHO order by cmd_id limit 1;",
                            oldest_row, &r) != 1)
        return -8;
    // A failed query has already returned above with the count intact, so that entry can be tried
    // again.
    --m_echo_normal_number;
    // The counter promised a row but the table is empty; resetting to 0 brings the two back in
    // step.
    if (r.cmd_id < 0) {
        m_echo_normal_number = 0;
        return 0;
    }
    const OKL_BDB_VALUE id = okl_bdb_int(r.cmd_id);
    // Removing the row by its id lets the next call reach the following one, as the select picks
    // the lowest cmd_id.
    okl_exbdb_exec_bind(&m_nelvor_echocmd_dbobj, "delete from tabECHO where cmd_id=?;", &id, 1);
    if (pid)
        *pid = r.row.pid;
    if (thread_id)
        *thread_id = r.row.thread_id;
    return static_cast<int>(strnlen(buf, static_cast<size_t>(buflen)));
}

// Unlike the busy queue, this table has no counter here, so each valid call queries it. A result
// of 0 stands for no row or for an empty text.
int okl_nlvdb_echocmd_get_edid(char *buf, int buflen)
{
    if (buf == nullptr || buflen < 64)
        return -2;
    if (!okl_exbdb_IsValid(&m_nelvor_echocmd_dbobj))
        return -5;
    EdidRow r;
    r.text = buf;
    if (okl_exbdb_opt_query(&m_nelvor_echocmd_dbobj, "select cmd_id,cmd_echo from tabEDID order by cmd_id limit 1;",
                            oldest_edid, &r) != 1)
        return -8;
    if (r.cmd_id < 0)
        return 0;
    const OKL_BDB_VALUE id = okl_bdb_int(r.cmd_id);
    okl_exbdb_exec_bind(&m_nelvor_echocmd_dbobj, "delete from tabEDID where cmd_id=?;", &id, 1);
    return static_cast<int>(strnlen(buf, static_cast<size_t>(buflen)));
}
