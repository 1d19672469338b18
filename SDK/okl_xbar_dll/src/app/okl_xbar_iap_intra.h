/* Steps of the card firmware update (internal to the library; exported for its tests).
 * The card steps expect the hardware lock held and the card UART routed to the slot. */
#ifndef OKL_XBAR_IAP_INTRA_H
#define OKL_XBAR_IAP_INTRA_H

#include "okl_prtl_iap.h"
#include "okl_xbar_iap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Work file of the sub-chip path: the program data taken out of the update file. */
#define OKL_XBAR_IAP_SUBCHIP_TMP "/nandflash/.update_subchip_tmp"
/* Packet payloads: the boot loader takes 507 bytes; a sub-chip card may take 4096. */
#define OKL_XBAR_IAP_PAYLOAD_MAIN 507u
#define OKL_XBAR_IAP_PAYLOAD_LARGE 4096u
#define OKL_XBAR_IAP_SPEED_DEFAULT 19200L
#define OKL_XBAR_IAP_SPEED_FAST 230400L

/* 0 when the slot may take the image, else -3 (logged). */
int okl_xbar_iap_card_checkvalid(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, s16 card_type_id,
                                 EM_MATRIX_IO_TYPE card_vid_io_dir);
/* Boot mode, then the file information (3 tries): 0 or -19 (the card has left boot mode). */
int okl_xbar_iap_card_mainCPU_handshake(u32 upfile_size, u16 upfile_crc);
/* Descriptor segments, then the file information: 0, -26 (progress 100), -25. */
int okl_xbar_iap_card_subchip_handshake(u32 slot_id, const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT *seg);
/* Numbered packets of trans_packet_size payload bytes from the file: 0, -20 file unreadable,
 * -6 no memory, -21 transfer failed. */
int okl_xbar_iap_card_packet_process(u32 slot_id, const char *filepath, u32 file_size, u32 trans_packet_size);
/* Waits for the restart report, then sends the reset for chip_addr: 0, -22 none, -10 another frame. */
int okl_xbar_iap_card_mainCPU_waiting_restart(u32 chip_addr, u32 time_out);
/* One wait for the sub-chip's completion report: 0, -22 none, -10 another frame. */
int okl_xbar_iap_card_chip_waiting_over(u32 time_out);
/* Card and controller UART to speed_value: 0, or the number of the step that failed (1..6). */
int okl_ex_iap_update_subchip_set_uartspeed(OBJ_OKL_XBAR_HANDLE *handle, long speed_value);
/* packet_size when the card takes it, else 507. */
u32 okl_ex_iap_update_subchip_set_packetsize(u32 packet_size);

#ifdef __cplusplus
}

namespace okl_xbar::iap {

// Progress columns of tabcard; the percent is kept within 0..100.
void set_progress(u32 slot_id, int pct);
int progress(u32 slot_id);
// Flag, percent 0 and the start event (with its pauses) / flag cleared and the end event.
void announce_start(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
void announce_end(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
// Sets the controller's card UART and tells the frame layer: 0 or the serial unit's code.
int set_controller_speed(OBJ_OKL_XBAR_HANDLE *handle, long speed);
// Whole-second and millisecond pauses of the update.
void pause_ms(unsigned ms);

}  // namespace okl_xbar::iap
#endif

#endif
