// tabinputsignal accessors.
#include "okl_dbTableInSignal.h"

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_inputsignal]; }
// Unchecked index into the column names; the range tests below have to come first for numbers
// supplied by callers.
const char *col(int f) { return okl_serverdb_c_field_tabinputsignal[f]; }
bool readable(int f) { return f >= em_field_insignal_phy_index && f <= em_field_insignal_vactive; }
// The strict lower bound leaves out the key, which may be read but not written.
bool writable(int f) { return f > em_field_insignal_phy_index && f <= em_field_insignal_vactive; }
}  // namespace

int okl_db_insignal_class_get_version(void) { return 0x10000; }

void okl_db_insignal_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_insignal_insert_record(int pipe_id)
{
    if (!is_open())
        return kNotOpen;
    // Values in enum order. The fourth is quoted because scdc is a text column; the five after it
    // start at -1, which the typed setters also accept.
    return exec(fmt("insert into %s values(%d,0,0,'8192',-1,-1,-1,-1,-1);", table(), pipe_id));
}

int okl_db_insignal_get_record(int pipe_id, int field_id)
{
    if (!readable(field_id))
        return kBadKey;
    return get_by_key(table(), col(0), pipe_id, col(field_id));
}

int okl_db_insignal_set_record(int pipe_id, int field_id, int field_value)
{
    if (!writable(field_id))
        return kBadKey;
    // The integer columns share the common upsert, which can create the row from the defaults.
    // Only scdc takes the path below, because its value has to be written in quotes.
    if (field_id != em_field_insignal_scdc)
        return set_by_key_upsert(table(), col(0), pipe_id, col(field_id), field_value,
                                 okl_db_insignal_insert_record);
    // scdc is kept as decimal text.
    if (pipe_id < 1)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Does by hand what the upsert does for the other columns: a result below -1 is taken as no
    // row, and the default row is inserted first, since the update would otherwise match nothing.
    // A result of -1 counts as a stored value.
    if (get_by_key(table(), col(0), pipe_id, col(field_id)) < -1)
        okl_db_insignal_insert_record(pipe_id);
    return exec(fmt("update %s set %s='%d' where %s=%d;", table(), col(field_id), field_value, col(0), pipe_id));
}

// Generates the getter and setter for one column; lo is the smallest value the setter accepts.
// With lo at 0, setting -1 returns kBadKey before any database access, while with lo at -1 the
// same value is stored.
#define OKL_DB_INSIGNAL_TYPED_IMPL(word, field, lo)                   \
    int okl_db_insignal_get_##word(int pipe_id)                       \
    {                                                                 \
        return okl_db_insignal_get_record(pipe_id, field);            \
    }                                                                 \
    int okl_db_insignal_set_##word(int pipe_id, int value)            \
    {                                                                 \
        if (value < (lo))                                             \
            return kBadKey;                                           \
        return okl_db_insignal_set_record(pipe_id, field, value);     \
    }

// The limit of each line equals the column's default in the insert statement, so every default can
// be written back. scdc has no limit and is therefore written out below.
OKL_DB_INSIGNAL_TYPED_IMPL(status, em_field_insignal_hassignal, 0)
OKL_DB_INSIGNAL_TYPED_IMPL(hdcp, em_field_insignal_hdcpver, 0)
OKL_DB_INSIGNAL_TYPED_IMPL(tmds, em_field_insignal_tmds, -1)
OKL_DB_INSIGNAL_TYPED_IMPL(colorspace, em_field_insignal_cs, -1)
OKL_DB_INSIGNAL_TYPED_IMPL(colordepth, em_field_insignal_cd, -1)
OKL_DB_INSIGNAL_TYPED_IMPL(active_hor, em_field_insignal_hactive, -1)
OKL_DB_INSIGNAL_TYPED_IMPL(active_ver, em_field_insignal_vactive, -1)

// Any SCDC value is accepted.
int okl_db_insignal_get_scdc(int pipe_id) { return okl_db_insignal_get_record(pipe_id, em_field_insignal_scdc); }
// Ends in the text branch of okl_db_insignal_set_record, which also creates a missing row.
int okl_db_insignal_set_scdc(int pipe_id, int value)
{
    return okl_db_insignal_set_record(pipe_id, em_field_insignal_scdc, value);
}
