/* Card records the core stores and every program reads: getters, names, IRQ mask, card measurements. */
#ifndef OKL_XBAR_CARD_INFO_H
#define OKL_XBAR_CARD_INFO_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name buffers must hold at least this many bytes; the whole of it is cleared. */
#define OKL_XBAR_CARD_NAME_BUFLEN 32

/* One tabcard column each, mapped to the values the callers expect; -1 for a null handle,
 * slot 0 or a failed read. */
int okl_xbar_get_card_infor_workstatus(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_typeid(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
/* (major << 8) | minor. */
int okl_xbar_get_card_infor_version(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_ver_build(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_direction(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_linkmode(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_generation(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_iap(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_audiomatrix(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_network(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_irq(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_uartsetting(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_sync(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_subfun(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_get_card_infor_chiptype(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);

/* The whole record; only a normal card fills more than slot, state and defaults. 0 or -2. */
int okl_xbar_get_card_information(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card);

/* Display names: the name's length, or -2 (null or short buffer, unknown value). */
int okl_xbar_get_card_chipname(int chip_type, char *buf, size_t buflen);
int okl_xbar_get_cardtype_name(int type_id, char *buf, size_t buflen);
int okl_xbar_get_card_name(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, char *buf, size_t buflen);

/* Masks on the EPLD the interrupt requests of every slot whose card does not raise them. */
int okl_xbar_update_card_IRQMask(OBJ_OKL_XBAR_HANDLE *handle);

/* 230400 or 19200; -2 bad slot or empty slot, -5 lock, -1 route. */
int okl_xbar_get_card_uart_maxspeed(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);

/* Slot 0 and 203 ask the controller board, 205 the environment board. On success the
 * caller owns (and frees) the returned array / point. 0, -1, -3 link, -4 memory. */
int okl_xbar_get_card_voltage(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD_VOLTAGE *voltage);
int okl_xbar_get_card_temperature(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id,
                                  OKL_XBAR_OBJ_CARD_TEMPERATURE *temperature);

#ifdef __cplusplus
}
#endif

#endif
