/* okl_probe: reads or writes one byte of the EPLD register space from the command line. */
#ifndef OKL_PROBE_H
#define OKL_PROBE_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The four arguments together hold at most this many characters. */
#define OKL_PROBE_ARGS_MAX 17

typedef struct okl_stu_reg_object {
    u16 reg_addr_base;
    u16 reg_addr_offset;
    u8 reg_value;
} OKL_STU_REG_OBJECT;

/* Results of the parameter check. */
#define OKL_PROBE_OK 0
#define OKL_PROBE_FORMAT_ERROR (-1)
#define OKL_PROBE_VALUE_ERROR (-2)

/* One number of len characters at text: "0x"/"0X" and one to four hex digits, or one to five
 * decimal digits up to 65535. 0 with *value set, or -1. */
int okl_lpt_get_parameter_uint16_value(const char *text, int len, u16 *value);

/* The joined command line "op base offset value": OKL_PROBE_OK with *op and *reg filled,
 * OKL_PROBE_FORMAT_ERROR or OKL_PROBE_VALUE_ERROR. */
int okl_lpt_check_paramter(const char *cmdline, char *op, OKL_STU_REG_OBJECT *reg);

/* Carries out the checked command on the EPLD descriptor; prints the read byte or the
 * error text. Returns the exit status (0 or 1). */
int okl_probe_operation(int spp_fid, int check_result, char op, const OKL_STU_REG_OBJECT *reg);

#ifdef __cplusplus
}
#endif

#endif
