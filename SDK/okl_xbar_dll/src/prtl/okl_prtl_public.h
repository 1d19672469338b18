/* Card-link orders shared by every card and board: order codes, reply status, board
 * attributes (order 0x00) and the card parameter service (order 0x80).
 *
 * Order functions keep static frame buffers and are not reentrant: callers hold the
 * library's hardware lock and have routed the card UART to the slot. */
#ifndef OKL_PRTL_PUBLIC_H
#define OKL_PRTL_PUBLIC_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Address byte of every frame. */
#define OKL_INPRTL_ADDRESS 0x5F
/* Check byte of the frames that are not summed. */
#define OKL_INPRTL_CONST_CHECK 0xA5
/* Status byte of an accepted request. */
#define OKL_INPRTL_BACK_OK 0xFA

typedef enum OKL_ENUM_INPRTL_ORDER {
    em_inprtl_order_boardattr = 0x00,
    em_inprtl_order_load_edid = 0x01,
    em_inprtl_order_outdisplay = 0x02,
    em_inprtl_order_outcard_factory = 0x04,
    em_inprtl_order_outport_delay = 0x05,
    em_inprtl_order_swready = 0x0D,
    em_inprtl_order_set_in_edid = 0x11,
    em_inprtl_order_insignal = 0x12,
    em_inprtl_order_incard_factory = 0x14,
    em_inprtl_order_get_in_edid = 0x1A,
    em_inprtl_order_update = 0x20,
    em_inprtl_order_gen2 = 0x22,
    em_inprtl_order_parameter = 0x80
} OKL_ENUM_INPRTL_ORDER;

/* Sub-commands of the parameter service. */
typedef enum OKL_ENUM_INPRTL_PARA_SUB {
    em_inprtl_para_get = 0,
    em_inprtl_para_set = 1,
    em_inprtl_para_detail = 2,
    em_inprtl_para_step = 3,
    em_inprtl_para_list = 6,
    em_inprtl_para_attribute = 7
} OKL_ENUM_INPRTL_PARA_SUB;

/* Largest value a set request carries (64-byte request buffer). */
#define OKL_INPRTL_PARA_SET_MAX 56

/* Reply status byte -> result: 0xFA 0, 0xF1 -10, 0xF2 -14, 0xF4 -15, 0xF5 -16, 0xF7 -17,
 * 0xF8 -18, anything else -7. */
OKL_ERROR okl_inner_prtl_check_backflag(u8 backflag);

/* Board-attribute block of the routed card into getbuf (payload from the status byte on). */
OKL_ERROR okl_inner_prtl_get_boardattr(u8 *getbuf, u16 buflen, u16 *getlen);

/* Parameter service (3000 ms reply wait). port is the card-local port byte. */
OKL_ERROR okl_inner_prtl_get_parameter_value(u8 port, u8 parameter, u8 *buf, u16 buffer_len,
                                             u16 *getlen);
/* buffer_len 1..56 value bytes; longer values are refused with -2. */
OKL_ERROR okl_inner_prtl_set_parameter_value(u8 port, u8 parameter, const u8 *buf, u16 buffer_len);
/* Second-generation parameters (151 and above): detail reply bytes into buf. */
OKL_ERROR okl_inner_prtl_get_parameter_greater_than150_detail_info(u8 port, u8 parameter, u8 *buf,
                                                                    u16 buffer_len);
OKL_ERROR okl_inner_prtl_set_parameter_value_plus_or_reduce_1(u8 port, u8 parameter, u8 plus_or_reduce);
OKL_ERROR okl_inner_prtl_get_parameter_list(u8 port, u8 *buf, u16 buffer_len, u16 *getlen);
OKL_ERROR okl_inner_prtl_get_parameter_attribute(u8 port, u8 parameter, u8 *buf, u16 buffer_len,
                                                 u16 *getlen);

/* Debug hooks (b_excmd 0 frame sent, 1 frame received); they do nothing. */
void okl_inner_prtl_cmd_debugprint(u8 b_excmd, const u8 *data_buffer, u16 data_len);
void okl_inner_prtl_cmd_dbgp_edid(u8 b_excmd, const u8 *data_buffer, u16 data_len);

#ifdef __cplusplus
}
#endif

#endif
