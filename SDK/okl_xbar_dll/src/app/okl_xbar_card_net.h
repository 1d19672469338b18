/* Card network settings: the MAC, IPv4 address, mask, gateway and control ports of the
 * second-generation cards that have a network interface, as the state database keeps them
 * and as the cards report and take them; the card factory reset.
 *
 * Slots are 1 .. the session's slot count. Card results are 0 or a negative OKL_ERROR
 * code; -5 the hardware lock was not taken, -1 the card UART could not be routed. */
#ifndef OKL_XBAR_CARD_NET_H
#define OKL_XBAR_CARD_NET_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lengths of the values. */
#define OKL_XBAR_NET_MAC_LEN 6
#define OKL_XBAR_NET_ADDR_LEN 4

/* ---- the state database only ---- */

/* Store the value (6 or 4 bytes); 0, -2. */
int okl_xbar_set_card_mac_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac);
int okl_xbar_set_card_ip_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip);
int okl_xbar_set_card_mask_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask);
int okl_xbar_set_card_gate_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate);
/* type em_matrix_net_tcp or em_matrix_net_udp; 0, -2. */
int okl_xbar_set_card_net_port_information(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type,
                                           u16 port);
/* Copy the stored value; 0, -2, -8 (the database gave fewer bytes; nothing copied). */
int okl_xbar_get_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mac);
int okl_xbar_get_card_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *ip);
int okl_xbar_get_card_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mask);
int okl_xbar_get_card_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *gate);
/* The stored port; -2, -8. */
int okl_xbar_get_card_net_port(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type);

/* ---- asked from the card ---- */

/* The card's value into the buffer; the card result. A reply with fewer data bytes than
 * the value is a format error (-7) and nothing is copied. */
int okl_xbar_get_card_mac_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mac);
int okl_xbar_get_card_ip_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *ip);
int okl_xbar_get_card_mask_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *mask);
int okl_xbar_get_card_gate_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, u8 *gate);
/* The IP type byte, or the card result. */
int okl_xbar_get_card_ip_type(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id);
/* The port, or the card result. */
int okl_xbar_get_card_net_port_fromHW(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type);

/* ---- set on the card, checked against the stored values ---- */

/* 0 unchanged value (nothing sent); -2 the value belongs to another card (MAC, address) or
 * clashes with the card's own settings (gateway = address, TCP = UDP port); -8 the
 * database could not tell; else the card result. A value the card accepts is stored.
 * act_flag (may be null): 0 on entry, 1 once the value went to the card. */
int okl_xbar_set_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac);
int okl_xbar_set_card_net_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, u8 *act_flag);
int okl_xbar_set_card_net_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask, u8 *act_flag);
int okl_xbar_set_card_net_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate, u8 *act_flag);
int okl_xbar_set_card_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip);
int okl_xbar_set_card_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask);
int okl_xbar_set_card_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate);
/* Address, mask and gateway in that order: the sum of the three results, -1 when it is
 * negative. */
int okl_xbar_set_card_netcfg(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, const u8 *mask, const u8 *gate);
/* A port change is announced to the hardware server (0x4000, type 5 TCP / 6 UDP). */
int okl_xbar_set_card_net_port(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type, u16 port);
/* type 4 or 6; the card result. */
int okl_xbar_set_card_ip_type(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_IP_TYPE type);
/* op close, open or reset; the card result. */
int okl_xbar_card_net_operate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_OPERATION op);

/* ---- factory reset ---- */

/* io_type must be the card's stored direction and mode em_matrix_oklen_mode or
 * em_matrix_nelvor_mode (else -2); the factory order's result. The hardware server is told
 * (0x4000, type 0) unless the session's inner signals are disabled. */
int okl_xbar_card_factory(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_IO_TYPE io_type,
                          EM_MATRIX_FACTORY_MODE mode);

/* Card-parameter event to the hardware server: 0x4000 with type << 24 | slot << 16 | pid16. */
void okl_xbar_dlltoServer_innersignal_card_network(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id,
                                                   EM_MATRIX_CARD_PARAM_IRQ_TYPE type);

#ifdef __cplusplus
}
#endif

#endif
