/* Switch groups and PoE status. */
#ifndef OKL_XBAR_GROUP_H
#define OKL_XBAR_GROUP_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Group ids run from 0 (no group) to the device's port count. */

/* Members of a group in order (group 0: ungrouped ports that may join groups): the number
 * of ids written; -2 bad arguments, -5 lock, or the database error. */
int okl_xbar_get_switch_group(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type, int group_id,
                              int32_t *get_id_buffer, int id_bufLen);
/* Replaces a group's membership (group 0 frees the listed ports) and tells the core
 * (0x2000): 0, -2, -5 or the database error. */
int okl_xbar_set_switch_group(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type, int group_id,
                              const int32_t *set_id_buffer, int set_id_number);
/* Ports of the type that may join groups: their number; -2, -5 or the database error. */
int okl_xbar_get_support_group_enable_list(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type,
                                           int32_t *get_id_buffer, int id_bufLen);
/* 1 PoE on, 0 off, or the negative result of the parameter read. */
int okl_xbar_get_port_poe(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id);

#ifdef __cplusplus
}
#endif

#endif
