/* Card firmware update and its progress. */
#ifndef OKL_XBAR_IAP_H
#define OKL_XBAR_IAP_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots a firmware update can address: the card slots and the fixed boards 18, 19, 20. */
#define OKL_XBAR_IAP_SLOT_MAX 24

/* Checks that the slot may take the image (board type and direction, or a normal card of
 * that type and direction that supports updates), then updates its main processor with the
 * whole image file. 0; -2 bad arguments; -3 target check; else as the forced update. */
int okl_xbar_iap_card_mainCPU(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                              EM_MATRIX_IO_TYPE card_vid_io_dir);
/* Main-processor update without the target check. 0; -2 bad arguments; -20 image unreadable;
 * -5 hardware lock not taken; -1 card UART route failed; -19 boot mode or file information
 * refused; -21 packet transfer failed; -22 no restart report. */
int okl_xbar_iap_card_force_mainCPU(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath);
/* Sub-chip update from a segmented update file. 0; -2; -3 target check; -20 file cannot be
 * parsed or route failed; -5 lock; -25 handshake failed; -26 the card's sub-chip takes no
 * update; -21 transfer failed; -22 restart or completion not reported. */
int okl_xbar_iap_card_SubChip(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                              EM_MATRIX_IO_TYPE card_vid_io_dir);

/* Progress of the slot's update in percent; -2 bad arguments, -12 no readable value. */
int okl_xbar_get_iap_process_PCT(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
/* The slot whose update runs; 0 when none (or unreadable); -2 for a NULL handle. */
int okl_xbar_get_iap_process_slotID(OBJ_OKL_XBAR_HANDLE *handle);
/* Ends the update of a slot whose updating process ended during it (killed or crashed, it
 * never announced the end): the slot's update flag is cleared and the end event sent, as
 * the update's own end does. Only for a process known to be gone. 0; -2 bad arguments. */
int okl_xbar_iap_end_abandoned(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);

#ifdef __cplusplus
}
#endif

#endif
