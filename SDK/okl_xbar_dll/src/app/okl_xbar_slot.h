/* Slot power, UART routing, raw register access and card pass-through. */
#ifndef OKL_XBAR_SLOT_H
#define OKL_XBAR_SLOT_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest frame the pass-through sends or receives (the card-link frame limit). */
#define OKL_XBAR_BYPASS_FRAME_MAX 144
/* Smallest frame the frame pass-through sends (a frame of com_len 1). */
#define OKL_XBAR_BYPASS_FRAME_MIN 6

/* Slot ids the network-switch board's ports are wired to; slot 101 and 102 are the
 * controller's own ports. The table ends with the row {0, 0}. */
typedef struct obj_okl_xbar_port2netswitch {
    u8 slot_id;
    u8 netswitch_port;
} OKL_XBAR_OBJ_PORT2NETSWITCH;
#define OKL_XBAR_NETSWITCH_ROWS 20
extern const OKL_XBAR_OBJ_PORT2NETSWITCH m_matrix_port2netswitch_port[OKL_XBAR_NETSWITCH_ROWS];

/* Routes the card UART to slot 1..17 (0: slot 20), drops pending UART bytes, waits 1 ms.
 * Takes no lock: the caller holds the hardware lock. 0, -2 (NULL handle, slot above 17),
 * -3 (route not set). */
int okl_xbar_set_back_uart(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);

/* Switched slot power: one slot 1..slot_number, or all (0; slot 18 stays on). Stored in
 * tabcard.power_work. 0, -2, -5 (lock), -8 (database). */
int okl_xbar_set_slot_power(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, EM_MATRIX_POWER_STATE power_state);
/* tabcard.power_work of slot 1..slot_number: 0, 1, else -1. */
int okl_xbar_get_slot_power(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
/* Forced power setting (tabcard.power_status): 0 off, 1 on, -1 none. */
int okl_xbar_get_slot_force_power_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
/* Stores 0, 1 or -1 for one slot, or (slot 0) for slots 17 down to 1. 0, -2, -8. */
int okl_xbar_set_slot_force_power_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id,
                                        EM_MATRIX_POWER_STATE power_state);
/* Card presence of slot 1..24: 1 present, 0 absent, -1 bad arguments or lock failure. */
int okl_xbar_get_slot_online_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
/* Card interrupt requests (bit n = slot n + 1) of second-generation cards only; 0 for a
 * NULL handle or a failed lock. */
u32 okl_xbar_get_hard_inner_signal(OBJ_OKL_XBAR_HANDLE *handle);

/* EPLD register (type 0: page + offset) or switch-chip register (type 1: chip = page >> 8,
 * 0 or 1; chip page = page & 0xFF; offset & 0xFF). Write: 0, -2, -5, -23 (write failed).
 * Read: the byte (0xFF for an unanswered EPLD read), -2, -5. */
int okl_xbar_write_register(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_REGISTER_TYPE reg_type, u16 reg_page_addr,
                            u16 reg_offset_addr, u8 reg_value);
int okl_xbar_read_register(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_REGISTER_TYPE reg_type, u16 reg_page_addr,
                           u16 reg_offset_addr);

/* One card-link frame to slot 1..24 and one reply frame back within cmd_time_out ms (the
 * frame layer waits 100 ms first). sendlen 0 only listens. Returns the reply length, 0 when
 * no reply is wanted, the frame layer's negative result (-8 silence, -9 a reply longer than
 * recvbuflen), -1 route failed, -2 bad arguments (NULL handle, slot, sendlen 1..5 or above
 * 144, a NULL buffer with a non-zero length), -5 lock, card UART or short write. */
int okl_xbar_bypass_slot_oklCommand(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const u8 *sendvalue, u16 sendlen,
                                    u8 *recvbuffer, u16 recvbuflen, u16 cmd_time_out);
/* Raw bytes to slot 1..24; after 100 ms the pending input is dropped, after recv_cmd_time
 * ms what has arrived (up to recvbuflen bytes) is read once. Returns the bytes read (0 when
 * none came or no reply buffer was given), -1 route or read failed, -2, -5. */
int okl_xbar_bypass_slot_Command(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const u8 *sendvalue, u16 sendlen,
                                 u8 *recvbuffer, u16 recvbuflen, u16 recv_cmd_time);

/* Service switch of one lane: makes video_in an input and video_out an output (lanes
 * powered), then routes input lane in_channel_id to output lane out_channel_id. Nothing is
 * stored, no inner signal. 0, -2, -5. */
int ex_okl_xbar_force_video_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u8 in_channel_id, u32 video_out,
                                   u8 out_channel_id);

/* VLAN of the network-switch port wired to objslotid: the sum of the list's bytes as card
 * parameter 170 of pseudo-port 500 + switch port. datalen, or -2. */
int okl_xbar_set_netswitch_vlan(OBJ_OKL_XBAR_HANDLE *handle, u16 objslotid, const u8 *vlanlist, u16 datalen);
/* Reads nothing; 0. */
int okl_xbar_get_netswitch_vlan(OBJ_OKL_XBAR_HANDLE *handle, u16 objslotid, u8 *vlanlist, u16 bufflen);

/* 48 V supply and buzzer of the board in slot 20. Set 48 V: 0, -6 (short reply), -10
 * (exchange failed), -14 (refused). Set buzzer: 0. Getters: 0 or 1, -6, -10. */
int okl_xbar_set_power_48V(OBJ_OKL_XBAR_HANDLE *handle, u8 b_on);
int okl_xbar_get_power_48V(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_set_power_buzzer(OBJ_OKL_XBAR_HANDLE *handle, u8 b_on);
int okl_xbar_get_power_buzzer(OBJ_OKL_XBAR_HANDLE *handle);

/* Writes the slot power record for the next start (reboot request of the core). */
void okl_xbar_save_powerstatus(OBJ_OKL_XBAR_HANDLE *handle);

#ifdef __cplusplus
}
#endif

#endif
