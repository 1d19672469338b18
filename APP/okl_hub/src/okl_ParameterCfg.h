/* The output default-input file okl_hub.cfg and the switch-group file
 * matrix_app_switchgroup.cfg under /nandflash/config. */
#ifndef OKL_PARAMETERCFG_H
#define OKL_PARAMETERCFG_H

#include "okl_types.h"

#define OKL_CFG_DEFINPUT_FILE "/nandflash/config/okl_hub.cfg"
#define OKL_CFG_SWITCHGROUP_FILE "/nandflash/config/matrix_app_switchgroup.cfg"
/* Lines the default files hold, on every chassis size. */
#define OKL_CFG_DEFAULT_LINES 34
/* Members a group line may carry. */
#define OKL_CFG_GROUP_MEMBERS_MAX 64

/* Fills table[port - 1] for ports 1..max_port from the file (a device path); writes the
 * default file when it is missing. */
void okl_cfg_loadfile(const char *path, s32 *table, u32 max_port);
void okl_cfg_build_loadfile(const char *path);
void okl_cfg_build_switch_group_file(void);
/* Rewrites group's line (through a temporary file and a rename); 0, -1 when the file is
 * missing or cannot be rewritten. */
int okl_cfg_update_file_switch_group(int group, const s32 *members, int count);

/* One parsed group line: 1 with the group and its members, 0 for a line that applies
 * nothing. */
int okl_cfg_parse_group_line(const char *line, int *group, s32 *members, int *count);

#endif
