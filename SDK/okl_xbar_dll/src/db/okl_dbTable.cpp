// Opening, clearing and default rows of the state database.
#include "okl_dbTable.h"

#include "okl_dbAccess.h"
#include "okl_root.h"

using namespace okl_dbx;

// Opens the state database and, when asked to clear, prepares it in a fixed order: tables,
// attribute rows, clearing, default rows. The clearing must precede the defaults, since card
// defaults are plain inserts that collide with an existing slot_id. It leaves out
// tabsubfunattribute, so the rows just loaded survive. Clearing and defaults each run in their own
// transaction.
int okl_dbtable_class_get_version(void) { return 0x10000; }

int32_t okl_dbtable_initial(int is_clear_table, int slot_number)
{
    okl_serverdb_initial();
    if (is_clear_table == em_db_init_clear_table) {
        okl_dbtable_create_schema();
        okl_dbtable_load_subfun_rows(okl_root_path(OKL_DBTABLE_SUBFUN_FILE).c_str());
        okl_dbtable_clearALL();
        okl_dbtable_setDefault(slot_number);
    }
    return 0;
}

void okl_dbtable_clearALL(void)
{
    if (!is_open())
        return;
    Transaction tx;
    okl_db_card_clearTable();
    okl_db_pipe_clearTable();
    okl_db_insignal_clearTable();
    okl_db_connect_clearTable();
    okl_db_signal_clearTable();
    okl_db_signallog_clearTable();
    okl_db_outdisplay_clearTable();
    okl_db_cmd_clearTable();
    okl_db_cardnet_clearTable();
    okl_db_portedid_clearTable();
    okl_db_cardsml_clearTable();
}

void okl_dbtable_setDefault(int slot_number)
{
    if (!is_open())
        return;
    Transaction tx;
    for (int slot = 1; slot <= OKL_DBTABLE_DEFAULT_SLOTS; ++slot) {
        okl_db_card_insert_record(slot);
        okl_db_cardnet_insert_record(slot);
        okl_db_cardsml_insert_record(slot);
    }
    // Two ports per slot: a slot_number of 9 fills ports 1 to 18, while the card rows above ignore
    // slot_number.
    for (int port = 1; port <= 2 * slot_number; ++port) {
        okl_db_insignal_insert_record(port);
        okl_db_outdisplay_insert_record(port);
        okl_db_cmd_insert_record(port);
    }
}

void okl_dbtable_destroy(void) { okl_serverdb_destroy(); }
