// tabsignal accessors.
#include "okl_dbTableSignal.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
// Keeps one row per registered process: its pid, its name and its signal mark as text. Adding a
// pid that is already present replaces both texts, so a process can register again. A single row
// is read by parsing it into a CDBSIGNAL and copying out the mark, while
// okl_db_signal_get_record_all hands the rows to a callback supplied by the caller.
const char *table() { return okl_serverdb_c_table_name[em_tab_signal]; }
const char *col(int f) { return okl_serverdb_c_field_tabsignal[f]; }
// Below the 72 bytes of CDBSIGNAL::pname, so an accepted name is read back whole.
constexpr size_t kNameMax = 64;
/* Size of the caller's mark buffer. */
constexpr size_t kMarkBytes = sizeof(CDBSIGNAL::signal_mark);
}  // namespace

int okl_db_signal_class_get_version(void) { return 0x10000; }

void okl_db_signal_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

// Returns the number of rows for the pid, so 0 is a valid "not registered"; a failed count becomes
// kBadKey.
int okl_db_signal_have_record(int pid)
{
    if (!is_open())
        return kNotOpen;
    const int n = okl_bdb_opt_query_record_number(table(), fmt("%s=%d", col(0), pid).c_str());
    return n < 0 ? kBadKey : n;
}

int okl_db_signal_add_record(int pid, const char *pname, const char *signal_bitmap)
{
    if (!is_open())
        return kNotOpen;
    if (pname == nullptr || signal_bitmap == nullptr)
        return kBadKey;
    const size_t len = std::strlen(pname);
    // The name becomes a socket path under /var/run: it must stay a single file name.
    if (len < 1 || len > kNameMax || std::strchr(pname, '/') != nullptr)
        return kBadKey;
    // Negative results also count as absent and take the insert path.
    if (okl_db_signal_have_record(pid) < 1)
        return exec_bind(fmt("insert into %s values(%d,?,?);", table(), pid),
                         {okl_bdb_text(pname), okl_bdb_text(signal_bitmap)});
    if (exec_bind(fmt("update %s set %s=? where %s=%d;", table(), col(1), col(0), pid), {okl_bdb_text(pname)}) !=
        kOk)
        return kFailed;
    if (exec_bind(fmt("update %s set %s=? where %s=%d;", table(), col(2), col(0), pid),
                  {okl_bdb_text(signal_bitmap)}) != kOk)
        return kFailed;
    return kOk;
}

int okl_db_signal_delete_record(int pid)
{
    if (!is_open())
        return kNotOpen;
    return exec(fmt("delete from %s where %s=%d;", table(), col(0), pid));
}

int okl_db_signal_get_record_number(void)
{
    if (!is_open())
        return kNotOpen;
    const int n = okl_bdb_opt_query_record_number(table(), nullptr);
    return n < 0 ? kFailed : n;
}

int okl_db_signal_parseDBQuery_Object(void *sql_obj, int field_number, char **field_value, char **field_name)
{
    (void)field_name;
    auto *row = static_cast<CDBSIGNAL *>(sql_obj);
    // Needs the three columns in table order: pid, pname, signal_mark.
    if (row == nullptr || field_number != 3 || field_value == nullptr)
        return -1;
    // Turns a NULL column into empty text, since strtoul and strncpy must not receive null.
    auto text = [&](int i) { return field_value[i] != nullptr ? field_value[i] : ""; };
    row->pid = static_cast<u32>(std::strtoul(text(0), nullptr, 10));
    std::strncpy(row->pname, text(1), sizeof(row->pname) - 1);
    row->pname[sizeof(row->pname) - 1] = '\0';
    std::strncpy(row->signal_mark, text(2), sizeof(row->signal_mark) - 1);
    row->signal_mark[sizeof(row->signal_mark) - 1] = '\0';
    return 0;
}

int okl_db_signal_get_record_object(int pid, char *get_signal_bitmap)
{
    if (get_signal_bitmap == nullptr)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Zeroed so that a query without a match can be recognised by the test below.
    CDBSIGNAL row{};
    if (!okl_bdb_opt_query_notsql(table(), nullptr, fmt("%s=%d", col(0), pid).c_str(),
                                  okl_db_signal_parseDBQuery_Object, &row))
        return kFailed;
    // The pid alone is not enough: for pid 0 a missing row would compare equal to the zeroed one.
    // The empty name settles it, as okl_db_signal_add_record accepts no empty name.
    if (row.pid != static_cast<u32>(pid) || row.pname[0] == '\0')
        return kBadKey;
    /* The parsed mark is zero-padded: the copy matches a bounded string copy. */
    std::memcpy(get_signal_bitmap, row.signal_mark, kMarkBytes - 1);
    // The caller's buffer must hold 40 bytes: 39 are copied and the last is the terminator.
    get_signal_bitmap[kMarkBytes - 1] = '\0';
    return kOk;
}

// The callback gets all columns of each row and must accept three fields. bitmap_mark is passed on
// as its user pointer.
int okl_db_signal_get_record_all(DB_FUN_QUERY query_callback_signal, void *bitmap_mark)
{
    if (!is_open())
        return kNotOpen;
    return okl_bdb_opt_query(fmt("select * from %s;", table()).c_str(), query_callback_signal, bitmap_mark)
               ? kOk
               : kFailed;
}
