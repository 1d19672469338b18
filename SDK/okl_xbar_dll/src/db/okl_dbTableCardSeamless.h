/* tabcardseamless: the seamless-switching state of a card; key slot_id, one row per slot
 * 1 to 24. Board port 0 is the card's odd physical port, 1 its even port. */
#ifndef OKL_DBTABLECARDSEAMLESS_H
#define OKL_DBTABLECARDSEAMLESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Each number is the index of the column's name and also its place in the positional insert, and
   reset uses the numbers 1 to 5 directly. Reordering the enum therefore means changing the name
   array, the table layout and both statements together. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABCARDSEAMLESS {
    em_field_seamless_slot_id = 0,
    em_field_seamless_outport = 1,
    em_field_seamless_free_inbuffer = 2,
    em_field_seamless_inport = 3,
    em_field_seamless_sw_in1 = 4,
    em_field_seamless_sw_in2 = 5
} OKL_ENUM_SERVERDB_FIELD_TABCARDSEAMLESS;

int okl_db_cardsml_class_get_version(void);
void okl_db_cardsml_clearTable(void);
int okl_db_cardsml_insert_record(int slot_id);
/* Accepts the key column as well, whereas the setter below refuses it. */
int okl_db_cardsml_get_record(int slot_id, int field_id);
int okl_db_cardsml_set_record(int slot_id, int field_id, int field_value);
int okl_db_cardsml_reset_record(int slot_id);

int okl_db_cardsml_get_board_port_id(int slot_id);
int okl_db_cardsml_set_board_port_id(int slot_id, int board_port_id);
/* Physical and board port functions work on the same stored column; only the board form is kept,
   and the physical number is worked out from the slot. */
int okl_db_cardsml_get_physical_port_id(int slot_id);
int okl_db_cardsml_set_physical_port_id(int physical_port_id);
int okl_db_cardsml_get_board_freebuffer_id(int slot_id);
int okl_db_cardsml_set_board_freebuffer_id(int slot_id, int board_freebuffer_id);
int okl_db_cardsml_get_physical_freebuffer_id(int slot_id);
int okl_db_cardsml_set_physical_freebuffer_id(int physical_freebuffer_id);
int okl_db_cardsml_get_seamless_inport(int slot_id);
int okl_db_cardsml_set_seamless_inport(int slot_id, int sml_inport);
/* The two board ports have separate columns here, while okl_db_cardsml_get_seamless_inport reads a
   single value per card. */
int okl_db_cardsml_get_seamless_swchip_inport(int slot_id, int board_port_id);
int okl_db_cardsml_set_seamless_swchip_inport(int slot_id, int board_port_id, int sw_inport);
int okl_db_cardsml_get_seamless_physical_swchip_inport(int physical_port_id);
int okl_db_cardsml_set_seamless_physical_swchip_inport(int physical_port_id, int sw_inport);

#ifdef __cplusplus
}
#endif

#endif
