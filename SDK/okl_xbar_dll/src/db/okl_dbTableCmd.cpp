// tabcmd accessors.
#include "okl_dbTableCmd.h"

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_cmd]; }
// No range check; the callers below use fixed numbers or compare field_id first.
const char *col(int f) { return okl_serverdb_c_field_tabcmd[f]; }
}  // namespace

int okl_db_cmd_class_get_version(void) { return 0x10000; }

void okl_db_cmd_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_cmd_insert_record(int phy_index)
{
    if (!is_open())
        return kNotOpen;
    // The columns are named, so the statement does not depend on the table's column order. The
    // count starts at 0, meaning nothing is due.
    return exec(fmt("insert into %s(%s,%s,%s) values(%d,'',0);", table(), col(0), col(1), col(2), phy_index));
}

int okl_db_cmd_get_record(int phy_index, int field_id)
{
    // cmd is a text column that nothing reads: only the integer columns are offered.
    if (field_id != em_field_cmd_phy_index && field_id != em_field_cmd_send_count)
        return kBadKey;
    return get_by_key(table(), col(0), phy_index, col(field_id));
}

int okl_db_cmd_set_record(int phy_index, int field_id, int field_value)
{
    // Only the count can be written: the key must stay as it is, and the text column does not take
    // integers through this call.
    if (field_id != em_field_cmd_send_count)
        return kBadKey;
    return set_by_key_plain(table(), col(0), phy_index, col(field_id), field_value);
}

int okl_db_cmd_get_sendcount(int phy_index) { return okl_db_cmd_get_record(phy_index, em_field_cmd_send_count); }

int okl_db_cmd_set_sendcount(int phy_index, int sendcount)
{
    // Keeping stored counts at 0 or more means a negative result of the getter can be read as an
    // error code.
    if (sendcount < 0)
        return kBadKey;
    return okl_db_cmd_set_record(phy_index, em_field_cmd_send_count, sendcount);
}
