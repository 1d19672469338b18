/* Card probing and the decoders of board-attribute, signal and display replies. */
#ifndef OKL_XBAR_PROBE_H
#define OKL_XBAR_PROBE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- reading a card ------------------------------------------------------------------ */

/* Board attributes of the card in slot_id (card slots, and 18, 19, 20 without a presence
 * check). The UART route is left open. 0; -2 bad slot, null record or no card; -5 lock;
 * -1 route; -9 no reply; -10 reply under 5 bytes. */
int okl_xbar_get_card_information_fromHW(void *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card_obj);
/* Signal (input card) or display (output card) state of the card's ports into list[0..obj_number-1]
 * (index = card port). 0; -2 bad slot, null list, obj_number < 2, no card, old layout of
 * the wrong length; -5 lock; -1 route, no reply, reply shorter than obj_number. */
int okl_xbar_get_card_input_signal_information_fromHW(void *handle, u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list,
                                                      u16 obj_number);
int okl_xbar_get_card_output_display_information_fromHW(void *handle, u32 slot_id,
                                                         OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, u16 obj_number);
/* Rebuilds the slot's seamless record (tabcardseamless, tabpipe clipper status) from the
 * card's parameter 14. 0; -2 bad slot or handle, card not normal. */
int okl_xbar_refresh_card_seamless_information(void *handle, u32 slot_id);

/* ---- decoders ------------------------------------------------------------------------ */

/* Chip code of the attribute block -> EM_MATRIX_CARD_CHIP_TYPE (-1 unknown). tlv_coding 0:
 * old layout (byte 3 with bit 0 cleared), else the TLV identity item's coding. */
EM_MATRIX_CARD_CHIP_TYPE okl_xbar_check_card_chiptype(u8 chip_code, u8 tlv_coding);

/* Old attribute block (byte 0 = 1), length >= 5. For a card slot it also asks the routed
 * card for its direction and firmware-update support, so the caller holds the hardware
 * lock with the UART routed. 0; -2 null argument or a block under 5 bytes. */
int okl_xbar_check_card_information_oldprtl(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length);
/* TLV attribute block: items {tag, len, data[len]} from byte 1. 0; -2 null argument. */
int okl_xbar_check_card_information_newprtl(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length);
/* One item's data: 0, or -9 for a length the tag does not take (the fields stay reset). */
int okl_xbar_check_card_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length);
int okl_xbar_check_card_information_newprtl_tag2(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length);
int okl_xbar_check_card_information_newprtl_tag3(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length);

/* Signal replies: list[0..obj_number-1] is filled by card port; records the reply does not
 * name keep their contents. Old layout: 0; -2 null argument, obj_number < 2 or a length
 * other than obj_number. TLV layout (items from byte 1; an item without its port byte or
 * running past the end ends the reply): 0; -2 null argument or obj_number 0. */
int okl_xbar_get_card_input_signal_infor_oldprtl(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list, const u8 *data,
                                                 u16 length, u16 obj_number);
int okl_xbar_get_card_input_signal_infor_newprtl(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list, const u8 *data,
                                                 u16 length, u16 obj_number);
/* One item's data after its port byte: 0, -9 bad length, -2 null argument. */
int okl_xbar_check_insignal_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length);
int okl_xbar_check_insignal_information_newprtl_tag2(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length);
int okl_xbar_check_insignal_information_newprtl_tag4(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length);

/* Display replies, as the signal replies. */
int okl_xbar_get_card_output_display_infor_oldprtl(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, const u8 *data,
                                                   u16 length, u16 obj_number);
int okl_xbar_get_card_output_display_infor_newprtl(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, const u8 *data,
                                                   u16 length, u16 obj_number);
int okl_xbar_check_outdisplay_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *disp,
                                                       const u8 *data, u16 length);

#ifdef __cplusplus
}
#endif

#endif
