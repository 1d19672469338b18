// tabcardseamless accessors.
#include "okl_dbTableCardSeamless.h"

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_cardseamless]; }
// Indexes the name array unchecked; readable and writable guard the numbers that callers pass in.
const char *col(int f) { return okl_serverdb_c_field_tabcardseamless[f]; }
bool readable(int f) { return f >= em_field_seamless_slot_id && f <= em_field_seamless_sw_in2; }
// Differs from readable only in the strict lower bound, which keeps the key slot_id from being
// overwritten.
bool writable(int f) { return f > em_field_seamless_slot_id && f <= em_field_seamless_sw_in2; }

// Physical port p lies on slot (p - 1) / 2 + 1 at board port (p - 1) % 2.
int slot_of(int p) { return (p - 1) / 2 + 1; }
// Together with slot_of this splits a physical port numbered from 1: port 7 gives slot 4 and board
// port 0, port 8 gives slot 4 and board port 1.
int board_port_of(int p) { return (p - 1) % 2; }
// The inverse of the two functions above: slot 4 with board port 1 gives 4 * 2 - 1 + 1 = 8.
int physical_of(int slot, int board_port) { return slot * 2 - 1 + board_port; }

// Only a stored 0 or 1 counts as an output. The unassigned value -1 and the negative error codes
// of the read all give false.
bool has_seamless_output(int slot)
{
    const int out = okl_db_cardsml_get_board_port_id(slot);
    return out == 0 || out == 1;
}
}  // namespace

int okl_db_cardsml_class_get_version(void) { return 0x10000; }

void okl_db_cardsml_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_cardsml_insert_record(int slot_id)
{
    if (!is_open())
        return kNotOpen;
    // Positional values in enum order: no output port, no free buffer, then 0 for the three input
    // columns. okl_db_cardsml_reset_record repeats these defaults and must be kept in step.
    return exec(fmt("insert into %s values(%d,-1,-1,0,0,0);", table(), slot_id));
}

int okl_db_cardsml_get_record(int slot_id, int field_id)
{
    if (!readable(field_id))
        return kBadKey;
    return get_by_key(table(), col(0), slot_id, col(field_id));
}

int okl_db_cardsml_set_record(int slot_id, int field_id, int field_value)
{
    if (!writable(field_id))
        return kBadKey;
    // The insert function is handed over so that a slot without a row can get its default row
    // before the value is written; callers need not insert first.
    return set_by_key_upsert(table(), col(0), slot_id, col(field_id), field_value, okl_db_cardsml_insert_record);
}

int okl_db_cardsml_reset_record(int slot_id)
{
    if (!is_open())
        return kNotOpen;
    // A plain update, unlike okl_db_cardsml_set_record: resetting a slot that has no row does not
    // create one.
    return exec(fmt("update %s set %s=-1,%s=-1,%s=0,%s=0,%s=0 where %s=%d;", table(), col(1), col(2), col(3),
                    col(4), col(5), col(0), slot_id));
}

int okl_db_cardsml_get_board_port_id(int slot_id)
{
    return okl_db_cardsml_get_record(slot_id, em_field_seamless_outport);
}

int okl_db_cardsml_set_board_port_id(int slot_id, int board_port_id)
{
    // Besides the two board ports, -1 is accepted so that the assignment can be cleared.
    if (board_port_id < -1 || board_port_id > 1)
        return kBadKey;
    return okl_db_cardsml_set_record(slot_id, em_field_seamless_outport, board_port_id);
}

int okl_db_cardsml_get_physical_port_id(int slot_id)
{
    const int b = okl_db_cardsml_get_board_port_id(slot_id);
    // Negative results pass through unconverted, so the caller can still tell -1 (none assigned)
    // from an error code. For slot 3, board port 1 becomes physical port 6.
    return b >= 0 ? physical_of(slot_id, b) : b;
}

int okl_db_cardsml_set_physical_port_id(int physical_port_id)
{
    if (physical_port_id < 0)
        return kBadKey;
    // The slot comes from the port number itself: port 6 is stored as board port 1 in the row of
    // slot 3.
    return okl_db_cardsml_set_board_port_id(slot_of(physical_port_id), board_port_of(physical_port_id));
}

int okl_db_cardsml_get_board_freebuffer_id(int slot_id)
{
    return okl_db_cardsml_get_record(slot_id, em_field_seamless_free_inbuffer);
}

int okl_db_cardsml_set_board_freebuffer_id(int slot_id, int board_freebuffer_id)
{
    if (board_freebuffer_id < -1 || board_freebuffer_id > 1)
        return kBadKey;
    return okl_db_cardsml_set_record(slot_id, em_field_seamless_free_inbuffer, board_freebuffer_id);
}

int okl_db_cardsml_get_physical_freebuffer_id(int slot_id)
{
    const int b = okl_db_cardsml_get_board_freebuffer_id(slot_id);
    // Same conversion as for the output port; -1 and error codes are returned as they are.
    return b >= 0 ? physical_of(slot_id, b) : b;
}

int okl_db_cardsml_set_physical_freebuffer_id(int physical_freebuffer_id)
{
    if (physical_freebuffer_id < 0)
        return kBadKey;
    return okl_db_cardsml_set_board_freebuffer_id(slot_of(physical_freebuffer_id),
                                                  board_port_of(physical_freebuffer_id));
}

int okl_db_cardsml_get_seamless_inport(int slot_id)
{
    // Without an assigned output the stored input is not read at all. A failed read of the output
    // column also ends here, so its error code reaches the caller as -1.
    if (!has_seamless_output(slot_id))
        return -1;
    return okl_db_cardsml_get_record(slot_id, em_field_seamless_inport);
}

int okl_db_cardsml_set_seamless_inport(int slot_id, int sml_inport)
{
    // The 0 set by insert and reset cannot be written back through this setter. There is no upper
    // limit check.
    if (sml_inport < 1)
        return kBadKey;
    return okl_db_cardsml_set_record(slot_id, em_field_seamless_inport, sml_inport);
}

int okl_db_cardsml_get_seamless_swchip_inport(int slot_id, int board_port_id)
{
    // This test comes before the one on board_port_id, so a wrong board port gives kBadKey only
    // when the slot has a seamless output, and -1 otherwise.
    if (!has_seamless_output(slot_id))
        return -1;
    if (board_port_id == 0)
        return okl_db_cardsml_get_record(slot_id, em_field_seamless_sw_in1);
    if (board_port_id == 1)
        return okl_db_cardsml_get_record(slot_id, em_field_seamless_sw_in2);
    return kBadKey;
}

int okl_db_cardsml_set_seamless_swchip_inport(int slot_id, int board_port_id, int sw_inport)
{
    // Unlike the getter, this does not ask for an assigned output. A value stored before the
    // assignment is kept, but the getter reports it only once the output is set.
    if (board_port_id == 0)
        return okl_db_cardsml_set_record(slot_id, em_field_seamless_sw_in1, sw_inport);
    if (board_port_id == 1)
        return okl_db_cardsml_set_record(slot_id, em_field_seamless_sw_in2, sw_inport);
    return kBadKey;
}

int okl_db_cardsml_get_seamless_physical_swchip_inport(int physical_port_id)
{
    if (physical_port_id < 0)
        return kBadKey;
    // Port 5 leads to slot 3 and board port 0, and so to the column em_field_seamless_sw_in1.
    return okl_db_cardsml_get_seamless_swchip_inport(slot_of(physical_port_id), board_port_of(physical_port_id));
}

int okl_db_cardsml_set_seamless_physical_swchip_inport(int physical_port_id, int sw_inport)
{
    if (physical_port_id < 0)
        return kBadKey;
    return okl_db_cardsml_set_seamless_swchip_inport(slot_of(physical_port_id), board_port_of(physical_port_id),
                                                     sw_inport);
}
