/* tabportedid: a cache of each port's EDID, 256 bytes as 512 upper-case hexadecimal
 * digits; key phy_index. */
#ifndef OKL_DBTABLEPORTEDID_H
#define OKL_DBTABLEPORTEDID_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int okl_db_portedid_class_get_version(void);
void okl_db_portedid_clearTable(void);
/* Bytes written (256 for every row these accessors wrote); -2, -3 no row, -5, -8. */
int okl_db_portedid_get_edid(int port_id, u8 *get_edid_buffer, int get_buf_len);
int okl_db_portedid_set_edid(int port_id, const u8 *set_edid_buffer, int set_data_len);
int okl_db_portedid_insert_record(int port_id, const u8 *set_edid_buffer, int set_data_len);
int okl_db_portedid_set_string_record(int port_id, const u8 *set_value_buffer, int data_len);
void okl_db_portedid_delete_record(int port_id);
int okl_db_portedid_backcall_Query_string(void *strvalue_obj, int field_number, char **field_value,
                                          char **field_name);

#ifdef __cplusplus
}
#endif

#endif
