/* Fans of the fan and environment board: records, status query, level commands, the
 * override file and the fan-level rule. */
#ifndef OKL_EMNT_FAN_H
#define OKL_EMNT_FAN_H

#include <cstddef>
#include <vector>

#include "okl_emnt_types.h"
#include "okl_xbar_dll_for_app.h"

extern std::vector<OKL_EMNT_FAN_OBJ> m_fan_obj;

void okl_emnt_fan_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count);
void okl_emnt_fan_destroy();
int okl_emnt_fan_auto_check(OBJ_OKL_XBAR_HANDLE *handle);
/* Fills fans from one status reply; 1 any faulty, 0 none, -1 not a valid reply. *changed
 * tells whether the segment must be rewritten. */
int okl_emnt_fan_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, const uint8_t *reply, int len, bool *changed);
void okl_emnt_fan_set_level(OBJ_OKL_XBAR_HANDLE *handle, int fan, int level);
int okl_emnt_fan_is_custom_force_setting(const char *path);
/* The number at the start of the override text, -1 when there is none. */
int okl_emnt_force_number(const char *text, size_t len);
int okl_emnt_get_fanstatus(OBJ_OKL_XBAR_HANDLE *handle, int fan, int *level, int *status);
void sys_check_fan_set_level();

#endif
