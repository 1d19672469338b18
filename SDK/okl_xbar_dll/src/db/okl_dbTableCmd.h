/* tabcmd: per output port, how many re-sends of the last switch command are still due;
 * key phy_index. Writes are plain updates. */
#ifndef OKL_DBTABLECMD_H
#define OKL_DBTABLECMD_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum OKL_ENUM_SERVERDB_FIELD_TABCMD {
    em_field_cmd_phy_index = 0,
    em_field_cmd_string = 1,
    em_field_cmd_send_count = 2
} OKL_ENUM_SERVERDB_FIELD_TABCMD;

int okl_db_cmd_class_get_version(void);
void okl_db_cmd_clearTable(void);
int okl_db_cmd_insert_record(int phy_index);
int okl_db_cmd_get_record(int phy_index, int field_id);
int okl_db_cmd_set_record(int phy_index, int field_id, int field_value);
int okl_db_cmd_get_sendcount(int phy_index);
int okl_db_cmd_set_sendcount(int phy_index, int sendcount);

#ifdef __cplusplus
}
#endif

#endif
