/* tabconnect: the crosspoint as stored, the input routed to each output per medium
 * (0 video, 1 audio); key type with down_pipe_id. */
#ifndef OKL_DBTABLECONNECT_H
#define OKL_DBTABLECONNECT_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct obj_dbtab_connect {
    int32_t *downPipeID_buffer;
    int32_t downPipeID_bufLength;
    int32_t downPipeID_getLength;
} OBJ_DBTAB_CONNECT, CDBConnect;

int okl_db_connect_class_get_version(void);
void okl_db_connect_clearTable(void);
int okl_db_connect_insert_record(int pipe_type, int phy_output_id);
/* The input routed to the output; -2 bad argument or no row, -5, -1 query failed. */
int okl_db_connect_get_input_port_id(int pipe_type, int phy_output_id);
int okl_db_connect_set_input_port_id(int pipe_type, int phy_output_id, int phy_input_id);
int okl_db_connect_get_all_output_port_Id(int pipe_type, int phy_input_id, int32_t *get_buffer, int bufLen);
int okl_db_connect_parseDBQuery_Array(void *sql_obj, int field_number, char **field_value, char **field_name);

#ifdef __cplusplus
}
#endif

#endif
