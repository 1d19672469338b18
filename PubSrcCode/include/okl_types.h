/* Scalar types, the system boolean and the result codes shared by every program. */
#ifndef OKL_TYPES_H
#define OKL_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

/* The system boolean: false 0, true 1. */
typedef int bool_t;
#ifndef __cplusplus
#ifndef true
/* Only C sees these macros, since C++ has true and false as keywords; an earlier definition of
   true keeps both lines out. */
#define true 1
#define false 0
#endif
#endif

/* Success is zero and every failure is negative, so a caller can test for a result below zero. The
   values jump from -10 to -14 and so cannot index a table directly. */
typedef enum OKL_ENUM_ERROR_CODE {
    em_success = 0,
    em_err_unknow = -1,
    em_err_inparam = -2,
    em_err_obj_invalid = -3,
    em_err_open = -4,
    em_err_write = -5,
    em_err_read = -6,
    em_err_inprtl_format = -7,
    em_err_inprtl_timeout = -8,
    em_err_inprtl_dateflow = -9,
    em_err_inprtl_com_nosup = -10,
    em_err_inprtl_com_senddata = -14,
    em_err_inprtl_com_bufout = -15,
    em_err_inprtl_com_crc = -16,
    em_err_inprtl_com_length = -17,
    em_err_inprtl_com_sendtimeout = -18,
    em_err_inprtl_com_unboot = -19,
    em_err_inprtl_com_busy = -20,
    em_err_inprtl_com_noiap = -21
} OKL_ENUM_ERROR_CODE, OKL_ERROR;

#endif
