/* tabcard: what the core learned about the card in each slot, its power settings and its
 * firmware-update progress; key slot_id, one row per slot 1 to 24. */
#ifndef OKL_DBTABLECARD_H
#define OKL_DBTABLECARD_H

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers pick a column of a tabcard row, with the key slot_id at 0, and are what the generic
   get and set calls take as field_id. They are written out and run without gaps, so a new column
   belongs at the end: putting one in the middle would make callers compiled with the old numbers
   address a different column. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABCARD {
    em_field_card_slotid = 0,
    em_field_card_statu = 1,
    em_field_card_type = 2,
    em_field_card_ver_major = 3,
    em_field_card_ver_minor = 4,
    em_field_card_ver_build = 5,
    em_field_card_direction = 6,
    em_field_card_link_mode = 7,
    em_field_card_generation = 8,
    em_field_card_iap = 9,
    em_field_card_power_statu = 10,
    em_field_card_power_work = 11,
    em_field_card_iapprc_flag = 12,
    em_field_card_iapprc_pct = 13,
    em_field_card_aud_matrix = 14,
    em_field_card_network = 15,
    em_field_card_irq = 16,
    em_field_card_uartset = 17,
    em_field_card_sync = 18,
    em_field_card_subfun = 19,
    em_field_card_cpuchip = 20
} OKL_ENUM_SERVERDB_FIELD_TABCARD;

int okl_db_card_class_get_version(void);
void okl_db_card_clearTable(void);
int okl_db_card_insert_record(int slot_id);
int okl_db_card_get_record(int slot_id, int field_id);
/* All three arguments are plain ints, so swapping them compiles without an error; the order is
   slot, column, value. */
int okl_db_card_set_record(int slot_id, int field_id, int field_value);
/* Slot whose iap_prc_flag is 1 (the last one delivered), -2 none, -5, -8. */
int okl_db_card_who_iap(void);

/* Each use declares a getter and setter pair by token pasting: the word status yields
   okl_db_card_get_status and okl_db_card_set_status. The semicolons are part of the macro, so the
   uses carry none. */
#define OKL_DB_CARD_TYPED(word)                         \
    int okl_db_card_get_##word(int slot_id);            \
    int okl_db_card_set_##word(int slot_id, int value);
/* One pair for each column from 1 to 20, in enum order; the key column has no pair. The word
   becomes part of the linked function name, so its spelling, as in iap_process_precent, must match
   the definition exactly. */
OKL_DB_CARD_TYPED(status)
OKL_DB_CARD_TYPED(type)
OKL_DB_CARD_TYPED(version_major)
OKL_DB_CARD_TYPED(version_minor)
OKL_DB_CARD_TYPED(version_build)
OKL_DB_CARD_TYPED(direction)
OKL_DB_CARD_TYPED(linkmode)
OKL_DB_CARD_TYPED(generation)
OKL_DB_CARD_TYPED(IAP_status)
OKL_DB_CARD_TYPED(power_status)
OKL_DB_CARD_TYPED(power_work)
OKL_DB_CARD_TYPED(iap_process_flag)
OKL_DB_CARD_TYPED(iap_process_precent)
OKL_DB_CARD_TYPED(audiomatrix_status)
OKL_DB_CARD_TYPED(network_status)
OKL_DB_CARD_TYPED(IRQ_status)
OKL_DB_CARD_TYPED(uart_setting_status)
OKL_DB_CARD_TYPED(sync_status)
OKL_DB_CARD_TYPED(subfun_number)
OKL_DB_CARD_TYPED(chip_type)
#undef OKL_DB_CARD_TYPED

#ifdef __cplusplus
}
#endif

#endif
