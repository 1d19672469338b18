/* tabpipe: direction, lane power, output delay, seamless capability and switch-group
 * membership of each port per medium (0 video, 1 audio); key phy_index with type. A row
 * appears with the first write for its key. */
#ifndef OKL_DBTABLEPIPE_H
#define OKL_DBTABLEPIPE_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the column numbers of tabpipe, the collector for list queries and the accessors with C
   linkage. The enum values index okl_serverdb_c_field_tabpipe, so their order must match that
   array; the accessors also use them in range checks, which need them contiguous. A new column
   therefore has to be added in both places, and the bounds of those checks looked at again. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABPIPE {
    em_field_pipe_tabid = 0,
    em_field_pipe_phyindex = 1,
    em_field_pipe_type = 2,
    em_field_pipe_direction = 3,
    em_field_pipe_slotid = 4,
    em_field_pipe_pid_inboard = 5,
    em_field_pipe_power_statu = 6,
    em_field_pipe_output_delay = 7,
    em_field_pipe_clipper_status = 8,
    em_field_pipe_group_id = 9,
    em_field_pipe_group_index = 10
} OKL_ENUM_SERVERDB_FIELD_TABPIPE;

/* The collector a list query fills. */
typedef struct obj_dbtab_pipe_group {
    /* Owned by the caller; the row callback writes into it and never allocates or frees. */
    int32_t *PipeID_buffer;
    int32_t PipeID_bufLength;
    /* Must start at 0: it is both the next free position and, after the query, the number of ports
       collected. */
    int32_t PipeID_getLength;
} OBJ_DBTAB_PIPE_GROUP, CDBPipGroup;

int okl_db_pipe_class_get_version(void);
void okl_db_pipe_clearTable(void);
int okl_db_pipe_insert_record(int phy_id, int type);
int okl_db_pipe_get_record(int phy_id, int pipe_type, int field_id);
/* Creates the missing row itself, so no prior insert is needed. */
int okl_db_pipe_set_record(int phy_id, int pipe_type, int field_id, int field_value);

int okl_db_pipe_get_direction(int phy_id, int pipe_type);
int okl_db_pipe_set_direction(int phy_id, int pipe_type, int value);
int okl_db_pipe_get_power_status(int phy_id, int pipe_type);
int okl_db_pipe_set_power_status(int phy_id, int pipe_type, int value);
int okl_db_pipe_get_output_delay(int phy_id, int pipe_type);
int okl_db_pipe_set_output_delay(int phy_id, int pipe_type, int value);
int okl_db_pipe_get_clipper_status(int phy_id, int pipe_type);
int okl_db_pipe_set_clipper_status(int phy_id, int pipe_type, int value);
int okl_db_pipe_get_group_id(int phy_id, int pipe_type);
int okl_db_pipe_get_group_index(int phy_id, int pipe_type);

int okl_db_pipe_get_all_ID_byClipper(int pipe_type, int clipper_val, int32_t *get_buffer, int bufLen);
int okl_db_pipe_get_all_ID_byGroupID(int pipe_type, int group_id, int32_t *get_buffer, int bufLen);
/* The order of phy_id_buffer matters for a positive group, because each position plus one is
   stored as group_index. */
int okl_db_pipe_set_group(int pipe_type, int group_id, const int32_t *phy_id_buffer, int phy_id_buflen);
int okl_db_pipe_parseDBQuery_Array(void *sql_obj, int field_number, char **field_value, char **field_name);

#ifdef __cplusplus
}
#endif

#endif
