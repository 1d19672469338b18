// tabpipe: direction, forced-setting flag and output delay per port and medium.
#include "okl_nlv_dbtable_intra.h"

namespace {
const char *table() { return okl_nelvordb_c_table_name[em_nlv_table_pipe]; }
const char *field(int f) { return okl_nelvordb_c_field_tabpipe[f]; }

// The caller chooses what a failed query returns: -8 for the direction, where -1 is a legitimate
// stored value, and -1 for the flag and delay. A missing row is -2 in both cases.
int get(int port, int medium, int f, int fail)
{
    if (port < 1)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::query_int(nlvdb::compose("select %s from %s where %s=%d and %s=%d;", field(f), table(),
                                           field(em_field_nlv_pipe_phy_index), port, field(em_field_nlv_pipe_type),
                                           medium),
                            -2, fail);
}

// Creates the row first when the read says it is missing (or unreadable).
int set(int port, int medium, int f, int value, int missing_below)
{
    if (!okl_nelvordb_is_open())
        return -5;
    // Must match the code the public getters use for the same column, because the threshold below
    // is compared with it.
    const int fail = f == em_field_nlv_pipe_direction ? -8 : -1;
    // For the direction the threshold is -1, so a stored -1 counts as present while -2 and -8 lead
    // to an insert. For the flag and the delay it is 0, since their setters store nothing
    // negative.
    if (get(port, medium, f, fail) < missing_below)
        okl_nlvdb_pipe_insert_record(port, medium);
    return nlvdb::exec(nlvdb::compose("update %s set %s=%d where %s=%d and %s=%d;", table(), field(f), value,
                                      field(em_field_nlv_pipe_phy_index), port, field(em_field_nlv_pipe_type),
                                      medium));
}
}  // namespace

int okl_nlvdb_pipe_class_get_version(void) { return 0x10000; }

int okl_nlvdb_pipe_get_direction(int port, int medium) { return get(port, medium, em_field_nlv_pipe_direction, -8); }
int okl_nlvdb_pipe_get_forcesetting(int port, int medium) { return get(port, medium, em_field_nlv_pipe_force_set, -1); }
int okl_nlvdb_pipe_get_output_delay(int port, int medium)
{
    return get(port, medium, em_field_nlv_pipe_output_delay, -1);
}

// A new row starts with direction -1, flag 0 and delay 0. The columns are named, so the order of
// values follows this list and not the table layout.
int okl_nlvdb_pipe_insert_record(int port, int medium)
{
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::exec(nlvdb::compose("insert into %s(%s,%s,%s,%s,%s) values(%d,%d,-1,0,0);", table(),
                                      field(em_field_nlv_pipe_phy_index), field(em_field_nlv_pipe_type),
                                      field(em_field_nlv_pipe_direction), field(em_field_nlv_pipe_force_set),
                                      field(em_field_nlv_pipe_output_delay), port, medium));
}

// Only 0 to 3 can be written, so the initial -1 can't be restored through this setter.
int okl_nlvdb_pipe_set_direction(int port, int medium, int direction)
{
    if (port < 1 || direction < 0 || direction > 3)
        return -2;
    return set(port, medium, em_field_nlv_pipe_direction, direction, -1);
}

int okl_nlvdb_pipe_set_forcesetting(int port, int medium, int flag)
{
    if (port < 1 || flag < 0 || flag > 1)
        return -2;
    return set(port, medium, em_field_nlv_pipe_force_set, flag, 0);
}

// Setting delay 5 on port 2, medium 0 without a row reads -2, inserts (2,0,-1,0,0) and then
// updates the delay to 5. The direction stays at -1 until it is set separately.
int okl_nlvdb_pipe_set_output_delay(int port, int medium, int delay)
{
    if (port < 1 || delay < 0 || delay > 15)
        return -2;
    return set(port, medium, em_field_nlv_pipe_output_delay, delay, 0);
}

// Drops the rows of both media; later getters return -2 until a setter creates a row again.
void okl_nlvdb_pipe_clearTable(void)
{
    if (okl_nelvordb_is_open())
        okl_exbdb_opt_clear_table(&g_nelvor_dbobj, table());
}
