// tabcard: the direction and link mode okl_hub last applied to each slot.
#include "okl_nlv_dbtable_intra.h"

namespace {
const char *table() { return okl_nelvordb_c_table_name[em_nlv_table_card]; }
const char *field(int f) { return okl_nelvordb_c_field_tabcard[f]; }
bool field_ok(int f) { return f >= em_field_nlv_card_slotid && f <= em_field_nlv_card_link_mode; }
}  // namespace

int okl_nlvdb_card_class_get_version(void) { return 0x10000; }

// Result and stored value share one int: -2 is a bad argument or a slot without a row, -5 a closed
// database, -8 a failed query. A stored -1 is an ordinary value.
int okl_nlvdb_card_get_record(int slot, int f)
{
    if (slot < 1 || !field_ok(f))
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::query_int(nlvdb::compose("select %s from %s where %s=%d;", field(f), table(), field(0), slot), -2,
                            -8);
}

int okl_nlvdb_card_get_direction(int slot) { return okl_nlvdb_card_get_record(slot, em_field_nlv_card_direction); }
int okl_nlvdb_card_get_linkmode(int slot) { return okl_nlvdb_card_get_record(slot, em_field_nlv_card_link_mode); }

// No column list is given, so the statement relies on the table having exactly three columns with
// the slot first.
int okl_nlvdb_card_insert_record(int slot)
{
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::exec(nlvdb::compose("insert into %s values(%d,-1,0);", table(), slot));
}

int okl_nlvdb_card_set_record(int slot, int f, int value)
{
    if (slot < 1 || !field_ok(f))
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    // An update matches nothing while the slot has no row, so one is created first. Slot 3 without
    // a row reads -2, becomes (3,-1,0), and the update then sets the wanted field. A stored -1
    // skips the insert.
    if (okl_nlvdb_card_get_record(slot, f) < -1)
        okl_nlvdb_card_insert_record(slot);
    return nlvdb::exec(nlvdb::compose("update %s set %s=%d where %s=%d;", table(), field(f), value, field(0), slot));
}

int okl_nlvdb_card_set_direction(int slot, int direction)
{
    // A stored -2 would read back exactly like a missing row, so -1 is the lowest value accepted.
    if (direction < -1)
        return -2;
    return okl_nlvdb_card_set_record(slot, em_field_nlv_card_direction, direction);
}

int okl_nlvdb_card_set_linkmode(int slot, int link_mode)
{
    if (link_mode < -1 || link_mode > 1)
        return -2;
    return okl_nlvdb_card_set_record(slot, em_field_nlv_card_link_mode, link_mode);
}

void okl_nlvdb_card_clearTable(void)
{
    if (okl_nelvordb_is_open())
        okl_exbdb_opt_clear_table(&g_nelvor_dbobj, table());
}
