/* Temperature points (controller, cards, monitor board) and voltage boards (monitor
 * board supplies, card rails): queries, states, alarms and the type-version query. */
#ifndef OKL_EMNT_POINT_H
#define OKL_EMNT_POINT_H

#include <vector>

#include "okl_emnt_types.h"
#include "okl_xbar_dll_for_app.h"

extern std::vector<OKL_EMNT_BASE_OBJ> m_temperature_obj;
extern std::vector<OKL_EMNT_VOLTAGE_OBJ> m_voltage_obj;

void okl_emnt_temperature_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count);
void okl_emnt_voltage_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count);
void okl_emnt_temperature_destroy();
void okl_emnt_voltage_destroy();
int okl_emnt_temperature_check_board(OBJ_OKL_XBAR_HANDLE *handle, int slot_id, OKL_EMNT_BASE_OBJ *point);
int okl_emnt_voltage_check_board(OBJ_OKL_XBAR_HANDLE *handle, int board, OKL_EMNT_VOLTAGE_OBJ *obj);
/* The reply halves of the two checks, for replies already received. */
int okl_emnt_temperature_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, const uint8_t *reply, int len,
                                     OKL_EMNT_BASE_OBJ *point);
int okl_emnt_voltage_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, int board, const uint8_t *reply, int len,
                                 OKL_EMNT_VOLTAGE_OBJ *obj);
int okl_emnt_temperature_auto_check(OBJ_OKL_XBAR_HANDLE *handle);
int okl_emnt_voltage_auto_check(OBJ_OKL_XBAR_HANDLE *handle);
int okl_emnt_temperature_get_warn_statue();
int okl_emnt_voltage_get_warn_statue();
int okl_emnt_voltage_get_status(int board, int point);
double okl_emnt_temperature_get_max_value();
int okl_pemonitor_get_type_version(OBJ_OKL_XBAR_HANDLE *handle);
/* The type-version decision of one reply (logged as the query logs it). */
int okl_pemonitor_type_version_of(const uint8_t *reply, int len);

#endif
