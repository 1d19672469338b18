/* Port parameters and output delays: the card parameters a port supports, their
 * attributes, names and values, and the delay step of an output port.
 *
 * Ports are 1 .. the device type and the pseudo-ports of the fixed boards: 405 and 406
 * (controller board, slot 19), 409 and 410 (fan and environment board, slot 20), 500 to
 * 599 (network-switch board, slot 18, switch port = number - 500). Parameter ids are
 * EM_MATRIX_PARA_LIST values 1..255. */
#ifndef OKL_XBAR_PORT_PARAM_H
#define OKL_XBAR_PORT_PARAM_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of a parameter name, the terminating zero included. */
#define OKL_XBAR_PARA_NAME_LEN 64

/* Attributes of one parameter at one port. */
typedef struct para_attribute {
    EM_MATRIX_PARA_LIST para;
    char para_name[OKL_XBAR_PARA_NAME_LEN];
    EM_MATRIX_PARA_ABILITY para_ability;
    EM_MATRIX_PARA_FUC_TYPE para_func_type;
    EM_MATRIX_PARA_RELEVANCE para_relevance;
    u8 para_occupied_byte;
    u16 para_max;
    u16 para_min;
    u16 para_adjust_step_len;
    u8 para_adjust_start_val;
    u16 para_factory_default;
} OKL_XBAR_OBJ_PARA_ATTRIBUTE;

/* Slot of a port: (port + 1) / 2 for 1..devtype, 19, 20 or 18 for the pseudo-ports; -2. */
int okl_xbar_port_paramter_check_port_slod_id(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id);

/* Delay step 0..15 of an output port, from the state database; -2 (not an output port),
 * -8. */
int okl_xbar_get_port_delay(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id);
/* Sent to the card and stored when the card takes it: the card result, -2, -5, -1. */
int okl_xbar_set_port_delay(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, u8 delay_step);

/* The ids the port's card offers (buflen: capacity of listbuf, non-zero); 0, -2, -5, -1,
 * or the board-attribute error of a card that does not list. */
int okl_xbar_get_port_parameter_list(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST *listbuf,
                                     u8 buflen, u16 *para_list_len);
/* 0; -2; -5; -1; -8 name or relevance missing; -10 the card's answer is too short, or it
 * refused an id of 151 and above. */
int okl_xbar_get_port_parameter_attribute(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST para,
                                          OKL_XBAR_OBJ_PARA_ATTRIBUTE *para_attr);
/* EM_MATRIX_PARA_RELEVANCE 0..3; -1 null handle, bad port or route; -5. */
int okl_xbar_get_port_parameter_relevance(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid);
/* The value; 0 when the card refuses or answers short; -5 null handle or lock; -2 bad
 * port; -1 route. */
int okl_xbar_get_port_parameter_minimum(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid);
int okl_xbar_get_port_parameter_maximum(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid);
/* Name length (the name always terminated, name_buffer_len >= 64); -2; -8 unknown id
 * below 151; -5; -1; -10 the card refused. */
int okl_xbar_get_port_parameter_name(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid,
                                     char *get_name_buffer, u32 name_buffer_len);
/* Decoded values into get_value (capacity get_value_buflen, non-zero); 0, -2, -5, -1, a
 * card-link code. */
int okl_xbar_get_port_parameter_value(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_id,
                                      u32 *get_value, u16 get_value_buflen, u16 *get_value_len);
/* 0; -2; -5; -1; the encoder's or the card's error. Volume, balance, bass, treble and mix
 * mode mute the port first; a card port reset waits for the card and may reload its
 * default EDID; seamless enable refreshes the seamless switching. Real ports announce the
 * change (0x10) unless the session's inner signals are disabled. */
int okl_xbar_set_port_parameter_value(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST para,
                                      u32 para_vol);

#ifdef __cplusplus
}
#endif

#endif
