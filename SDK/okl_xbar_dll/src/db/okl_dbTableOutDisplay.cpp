// taboutputdisplay accessors.
#include "okl_dbTableOutDisplay.h"

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_outputdisplay]; }
// The number is not checked here; readable or writable has to accept it first.
const char *col(int f) { return okl_serverdb_c_field_taboutputdisplay[f]; }
bool readable(int f) { return f >= em_field_outdisplay_phy_index && f <= em_field_outdisplay_cd_ability; }
// Leaves out column 0, as changing the key would assign the row to another port.
bool writable(int f) { return f > em_field_outdisplay_phy_index && f <= em_field_outdisplay_cd_ability; }
}  // namespace

int okl_db_outdisplay_class_get_version(void) { return 0x10000; }

void okl_db_outdisplay_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_outdisplay_insert_record(int pipe_id)
{
    if (!is_open())
        return kNotOpen;
    // Positional values in enum order: 0 for the display and hdcp columns, -1 for the three
    // ability columns. The new row serves as the starting state when a setter meets a port without
    // one.
    return exec(fmt("insert into %s values(%d,0,0,-1,-1,-1);", table(), pipe_id));
}

int okl_db_outdisplay_get_record(int pipe_id, int field_id)
{
    if (!readable(field_id))
        return kBadKey;
    return get_by_key(table(), col(0), pipe_id, col(field_id));
}

int okl_db_outdisplay_set_record(int pipe_id, int field_id, int field_value)
{
    if (!writable(field_id))
        return kBadKey;
    // Passing the insert function lets a port without a row get the defaults above before this one
    // column is changed, so no insert is needed beforehand.
    return set_by_key_upsert(table(), col(0), pipe_id, col(field_id), field_value,
                             okl_db_outdisplay_insert_record);
}

// Builds one getter and setter pair per column. Only the lower limit lo is tested here; the checks
// on column and key are left to the generic functions. There is no upper limit.
#define OKL_DB_OUTDISPLAY_TYPED_IMPL(word, field, lo)                 \
    int okl_db_outdisplay_get_##word(int pipe_id)                     \
    {                                                                 \
        return okl_db_outdisplay_get_record(pipe_id, field);          \
    }                                                                 \
    int okl_db_outdisplay_set_##word(int pipe_id, int value)          \
    {                                                                 \
        if (value < (lo))                                             \
            return kBadKey;                                           \
        return okl_db_outdisplay_set_record(pipe_id, field, value);   \
    }

// Limits follow the insert defaults: status and hdcp start at 0 and refuse negative values, while
// the abilities start at -1 and can be set back to it.
OKL_DB_OUTDISPLAY_TYPED_IMPL(status, em_field_outdisplay_hasdispaly, 0)
OKL_DB_OUTDISPLAY_TYPED_IMPL(hdcp, em_field_outdisplay_hdcpver, 0)
OKL_DB_OUTDISPLAY_TYPED_IMPL(signal_ability, em_field_outdisplay_signal_ability, -1)
OKL_DB_OUTDISPLAY_TYPED_IMPL(colorspace_ability, em_field_outdisplay_cs_ability, -1)
OKL_DB_OUTDISPLAY_TYPED_IMPL(colordepth_ability, em_field_outdisplay_cd_ability, -1)
