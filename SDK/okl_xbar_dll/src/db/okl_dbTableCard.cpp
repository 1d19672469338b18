// tabcard accessors.
#include "okl_dbTableCard.h"

#include <climits>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
// Reads and writes single tabcard columns, addressed by slot and field number. The typed getters
// and setters go through get_record and set_record, which check the field number, take the column
// name from the field array and leave the SQL to the shared one-key helpers. Errors come back as
// negative numbers in place of the value.
const char *table() { return okl_serverdb_c_table_name[em_tab_card]; }
const char *key() { return okl_serverdb_c_field_tabcard[em_field_card_slotid]; }
bool readable(int f) { return f >= em_field_card_slotid && f <= em_field_card_cpuchip; }
// Unlike readable(), excludes the slot id: it is the key by which the update finds its row.
bool writable(int f) { return f > em_field_card_slotid && f <= em_field_card_cpuchip; }
}  // namespace

int okl_db_card_class_get_version(void) { return 0x10001; }

void okl_db_card_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_card_insert_record(int slot_id)
{
    if (!is_open())
        return kNotOpen;
    // Values go by position, so they must match the 21 columns of tabcard in order and number. The
    // -1 defaults stay above the upsert's limit of "below -1", so a fresh row is not taken for a
    // missing one.
    return exec(fmt("insert into %s values(%d,0,-1,-1,-1,-1,-1,0,0,0,-1,0,0,0,-1,-1,-1,-1,-1,-1,-1);",
                    table(), slot_id));
}

int okl_db_card_get_record(int slot_id, int field_id)
{
    // Must come before the field number is used as an array index.
    if (!readable(field_id))
        return kBadKey;
    return get_by_key(table(), key(), slot_id, okl_serverdb_c_field_tabcard[field_id]);
}

int okl_db_card_set_record(int slot_id, int field_id, int field_value)
{
    if (!writable(field_id))
        return kBadKey;
    // Writing to a slot without a row first creates the default row, so the other columns then
    // hold defaults.
    return set_by_key_upsert(table(), key(), slot_id, okl_serverdb_c_field_tabcard[field_id], field_value,
                             okl_db_card_insert_record);
}

// Returns the slot id of a card whose iap_prc_flag is 1, or -2 when no card has it set.
int okl_db_card_who_iap(void)
{
    if (!is_open())
        return kNotOpen;
    return query_int(fmt("select %s from %s where %s=1;", key(), table(),
                         okl_serverdb_c_field_tabcard[em_field_card_iapprc_flag]));
}

// Generates a getter and a setter per column. The setter refuses a value outside lo to hi with -2
// before the database is touched: iap_process_precent takes 100 but not 101. The getter applies no
// range.
#define OKL_DB_CARD_TYPED_IMPL(word, field, lo, hi)                  \
    int okl_db_card_get_##word(int slot_id)                          \
    {                                                                \
        return okl_db_card_get_record(slot_id, field);               \
    }                                                                \
    int okl_db_card_set_##word(int slot_id, int value)               \
    {                                                                \
        if (value < (lo) || value > (hi))                            \
            return kBadKey;                                          \
        return okl_db_card_set_record(slot_id, field, value);        \
    }

// With INT_MAX as upper bound only the lower one has an effect. A lower bound of -1 lets a setter
// write the -1 that many columns have in the default row.
OKL_DB_CARD_TYPED_IMPL(status, em_field_card_statu, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(type, em_field_card_type, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(version_major, em_field_card_ver_major, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(version_minor, em_field_card_ver_minor, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(version_build, em_field_card_ver_build, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(direction, em_field_card_direction, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(linkmode, em_field_card_link_mode, -1, 1)
OKL_DB_CARD_TYPED_IMPL(generation, em_field_card_generation, -1, 2)
OKL_DB_CARD_TYPED_IMPL(IAP_status, em_field_card_iap, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(power_status, em_field_card_power_statu, -1, 1)
OKL_DB_CARD_TYPED_IMPL(power_work, em_field_card_power_work, 0, 1)
OKL_DB_CARD_TYPED_IMPL(iap_process_flag, em_field_card_iapprc_flag, 0, 1)
OKL_DB_CARD_TYPED_IMPL(iap_process_precent, em_field_card_iapprc_pct, 0, 100)
OKL_DB_CARD_TYPED_IMPL(audiomatrix_status, em_field_card_aud_matrix, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(network_status, em_field_card_network, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(IRQ_status, em_field_card_irq, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(uart_setting_status, em_field_card_uartset, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(sync_status, em_field_card_sync, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(subfun_number, em_field_card_subfun, -1, INT_MAX)
OKL_DB_CARD_TYPED_IMPL(chip_type, em_field_card_cpuchip, -1, INT_MAX)
