// tabinnersignallog accessors.
#include "okl_dbTableSignalLog.h"

#include "okl_basetool.h"
#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
// Appends entries to tabinnersignallog, counts them and clears them. Each entry holds a runtime
// stamp and three integers given by the caller.
const char *table() { return okl_serverdb_c_table_name[em_tab_innersignallog]; }
const char *col(int f) { return okl_serverdb_c_field_tabinnersignallog[f]; }
}  // namespace

int okl_db_signallog_class_get_version(void) { return 0x10000; }

void okl_db_signallog_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_signallog_get_record_number(void)
{
    if (!is_open())
        return kNotOpen;
    const int n = okl_bdb_opt_query_record_number(table(), nullptr);
    return n < 0 ? kFailed : n;
}

int okl_db_signallog_add_record(int src, int src_parameter, int src_bitmap)
{
    if (!is_open())
        return kNotOpen;
    // Reduced to a signed 32-bit value first, then widened to long to match %ld.
    const long now = static_cast<long>(static_cast<int32_t>(okl_btool_get_runtime()));
    // Columns start at 1: tab_id is not supplied. The time is written as a quoted literal.
    return exec(fmt("insert into %s(%s,%s,%s,%s) values('%ld',%d,%d,%d);", table(), col(1), col(2), col(3), col(4),
                    now, src, src_parameter, src_bitmap));
}
