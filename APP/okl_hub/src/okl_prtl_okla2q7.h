/* Card-event conversion script: the provided Lua script turns a card parameter change
 * into the text of an ASCII-protocol reply (transformation_okla_to_q7100). */
#ifndef OKL_PRTL_OKLA2Q7_H
#define OKL_PRTL_OKLA2Q7_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_PRTL_OKLA2Q7_SCRIPT "/nandflash/config/raza2da7100_congfig.lua"

typedef struct OBJ_OKL_A_FUNCID {
    u32 slot;       /* not passed to the script */
    u32 type;       /* card type id */
    u8 port;
    u8 io;          /* card direction */
    u8 func_id;     /* card parameter id */
    u8 reserved;
    u32 func_value;
} OBJ_OKL_A_FUNCID;

int okl_prtl_okla80_2_q7_init(void);
int okl_prtl_okla80_2_q7_destroy(void);
/* The text's length; -1 the script failed or gave no text; -2 it does not fit. */
int okl_prtl_okla80_2_q7(const OBJ_OKL_A_FUNCID *arg, char *buf, int bufsize);

#ifdef __cplusplus
}
#endif

#endif
