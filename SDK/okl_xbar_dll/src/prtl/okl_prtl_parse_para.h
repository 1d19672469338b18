/* Card parameter table and codec: names of the parameter ids below 151 and how their
 * values are packed into parameter replies and requests. Ids 151 and above carry two
 * 7-bit bytes. No state. */
#ifndef OKL_PRTL_PARSE_PARA_H
#define OKL_PRTL_PARSE_PARA_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct okl_subfun_info {
    u8 subfun_id;
    const char *subfun_name;
    u8 subfun_value_bytes;  /* 0: special list form */
    u8 subfun_value_type;
    u8 subfun_value_offset; /* right shift when decoding */
    u32 subfun_value_mask;  /* 0x7F7F: two 7-bit halves */
} OKL_STRUCT_SUBFUN_INFO;

typedef struct okl_xbar_obj_attribute {
    u32 para_ability;
    u32 para_func_type; /* 1: plain 7-bit number */
    u8 para_occupied_byte;
    u16 para_max;
    u16 para_min;
    u8 para_45_manu_facture_res_num;
    u8 para_45_user_res_num;
} OKL_XBAR_OBJ_ATTRIBUTE;

/* Number of rows, the closing "UnName" row included. */
#define OKL_SUBFUN_INFO_ROWS 106
/* First id of the second-generation parameters. */
#define OKL_SUBFUN_GEN2_FIRST 151
/* A name buffer must hold at least this many bytes. */
#define OKL_SUBFUN_NAME_MIN 32

extern const OKL_STRUCT_SUBFUN_INFO m_okl_pobj_subfun_info_tag[OKL_SUBFUN_INFO_ROWS];
extern const u8 bit_chartab[8];

/* Name of an id ("SFUN_<id>" without a row); the text length, or -1 (id 0, null buffer,
 * buflen < 32). */
s32 okl_inner_prtl_sfun_get_subfun_name(u8 subfun_id, char *buffer, int buflen);

/* Value bytes of a parameter reply -> values. 0 or -2. */
s32 okl_inner_prtl_sfun_format_get_parameter(u8 sfun_id, const u8 *inbuffer, u8 bufferlen,
                                             u32 *get_param_value, u16 param_value_len, u16 *get_param_len);
/* Values -> value bytes of a set request. 0 or -2. */
s32 okl_inner_prtl_sfun_format_set_parameter(u8 sfun_id, const u32 *set_param_value, u16 param_value_len,
                                             u8 *outbuffer, u8 bufferlen, u16 *set_buffer_len);

/* Special list forms of the rows without a fixed value size (row_index into the table). */
s32 okl_inner_prtl_sfun_format_value_special(int row_index, const u8 *inbuffer, u8 bufferlen,
                                             u32 *get_param_value, u16 param_value_len, u16 *get_param_len);
s32 okl_inner_prtl_sfun_format_buffer_special(int row_index, const u32 *set_param_value, u16 param_value_len,
                                              u8 *outbuffer, u8 bufferlen, u16 *set_buffer_len);

/* Attribute-driven parsers. The getter's para_value holds at least max(bufferlen, 11)
 * values and ability_bitmap two words; the setter's *bufferlen is the room of outbuffer on
 * entry and the byte count on return. 0, -2 bad argument, input too short, value out of
 * range or no room; -10 an id without a packing. */
s32 okl_inner_prtl_para_parse_for_get(u8 para, OKL_XBAR_OBJ_ATTRIBUTE *para_attr, const u8 *inbuffer,
                                      u8 bufferlen, u32 *para_value, u16 *para_len, u32 *ability_bitmap,
                                      u8 *ability_len);
s32 okl_inner_prtl_para_parse_for_set(u8 para, OKL_XBAR_OBJ_ATTRIBUTE *para_attr, const u32 *para_value,
                                      u8 *outbuffer, u8 *bufferlen);

#ifdef __cplusplus
}
#endif

#endif
