/* tabcardnetwork: the network settings of cards with a network interface, addresses as
 * upper-case hexadecimal text; key slot_id, one row per slot 1 to 24. Writes are plain
 * updates: a slot without a row stores nothing. */
#ifndef OKL_DBTABLECARDNETWORK_H
#define OKL_DBTABLECARDNETWORK_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum OKL_ENUM_SERVERDB_FIELD_TABCARDNETWORK {
    em_field_net_slot_id = 0,
    em_field_net_mac = 1,
    em_field_net_ip = 2,
    em_field_net_mask = 3,
    em_field_net_gate = 4,
    em_field_net_tcp = 5,
    em_field_net_udp = 6
} OKL_ENUM_SERVERDB_FIELD_TABCARDNETWORK;

int okl_db_cardnet_class_get_version(void);
void okl_db_cardnet_clearTable(void);
int okl_db_cardnet_insert_record(int slot_id);
int okl_db_cardnet_reset_record(int slot_id);
int okl_db_cardnet_set_string_record(int slot_id, int field_id, const u8 *set_value_buffer, int data_len);
/* Bytes decoded into the buffer; -2, -5, -8, -9 (text shorter than two digits or no row). */
int okl_db_cardnet_get_string_record(int slot_id, int field_id, u8 *get_value_buffer, int buf_len);
/* Number of rows whose column holds the text of the bytes. */
int okl_db_cardnet_get_string_record_number(int field_id, const u8 *check_value_buffer, int buf_len);
int okl_db_cardnet_get_record(int slot_id, int field_id);
int okl_db_cardnet_set_record(int slot_id, int field_id, int field_value);

int okl_db_cardnet_get_mac(int slot_id, u8 *buf, int len);
int okl_db_cardnet_set_mac(int slot_id, const u8 *buf, int len);
int okl_db_cardnet_get_ip(int slot_id, u8 *buf, int len);
int okl_db_cardnet_set_ip(int slot_id, const u8 *buf, int len);
int okl_db_cardnet_get_mask(int slot_id, u8 *buf, int len);
int okl_db_cardnet_set_mask(int slot_id, const u8 *buf, int len);
int okl_db_cardnet_get_gateway(int slot_id, u8 *buf, int len);
int okl_db_cardnet_set_gateway(int slot_id, const u8 *buf, int len);
int okl_db_cardnet_get_mac_record_number(const u8 *buf, int len);
int okl_db_cardnet_get_ip_record_number(const u8 *buf, int len);
int okl_db_cardnet_get_tcpport(int slot_id);
int okl_db_cardnet_set_tcpport(int slot_id, int port);
int okl_db_cardnet_get_udpport(int slot_id);
int okl_db_cardnet_set_udpport(int slot_id, int port);

#ifdef __cplusplus
}
#endif

#endif
