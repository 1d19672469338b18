/* The monitor's five segment files (8192 bytes each, on the shared segment component):
 * fans, temperatures, voltages, the alert summary and PoE ports. Every rewrite composes
 * the whole text anew and never outgrows the file. */
#ifndef OKL_SEGMENT_ENV_H
#define OKL_SEGMENT_ENV_H

#include <string>
#include <vector>

#include "okl_basemmap.h"
#include "okl_emnt_types.h"
#include "okl_xbar_dll_for_app.h"

#define OKL_SEGMENT_ENV_SIZE 8192

enum { env_seg_fan, env_seg_temp, env_seg_volt, env_seg_alert, env_seg_poe, env_mmap_total_num };

extern OKL_BMMAP_SEGMENT_OBJ env_mmap_list[env_mmap_total_num];
extern const char *const file_names[env_mmap_total_num];

int okl_segment_env_create();
void okl_segment_env_destroy();
int okl_segment_env_fan_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_FAN_OBJ *fans, int count);
int okl_segment_env_temp_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_BASE_OBJ *points, int count);
int okl_segment_env_volt_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_VOLTAGE_OBJ *boards, int count);
int okl_segment_env_poe_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_BASE_OBJ *ports, int count);
int okl_segment_env_alert_update(OKL_SYS_MONITOR copy);

/* Record texts (with their trailing comma), "" for a record that is left out. name_of
 * gives a card slot's short name ("" when unknown). */
std::string update_one_fan(int oem, const OKL_EMNT_FAN_OBJ &f);
std::string update_one_temp(int oem, const OKL_EMNT_BASE_OBJ &p, const std::string &card_name);
std::string update_one_volt(int oem, const OKL_EMNT_BASE_OBJ &p, const std::string &card_name);
std::string update_one_poe(int oem, const OKL_EMNT_BASE_OBJ &p, int ports, const std::string &card_name);
/* The alert members, from "name" on, without the closing brace. */
std::string okl_segment_env_alert_text(const OKL_SYS_MONITOR &m);

/* Writes a list segment from its records: records that would not fit are left out
 * whole (logged). 0, -1 not mapped. */
int update_common(int index, const std::vector<std::string> &records);

#endif
