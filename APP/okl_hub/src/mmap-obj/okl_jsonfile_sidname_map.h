/* JSON key names of the card parameters of a port, from the provided Lua script
 * /nandflash/config/sidname_map_<ports>.lua (jsonfile_get_sidname). */
#ifndef OKL_JSONFILE_SIDNAME_MAP_H
#define OKL_JSONFILE_SIDNAME_MAP_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OBJ_OKL_JSON_SIDNAME {
    u32 board_type;
    u8 io;
    u8 func_id;
    u8 reserved[2];
} OBJ_OKL_JSON_SIDNAME;

int okl_sidname_map_init(u8 port_count);
/* The name's length; -1 the call failed or gave no text; -2 it does not fit. */
int okl_sidname_map_get_keyname(const OBJ_OKL_JSON_SIDNAME *key, char *buf, int buflen);
int okl_sidname_map_destroy(void);

#ifdef __cplusplus
}
#endif

#endif
