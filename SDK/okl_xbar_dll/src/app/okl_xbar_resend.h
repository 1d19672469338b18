/* Switch-ready re-send, called by the hardware server. */
#ifndef OKL_XBAR_RESEND_H
#define OKL_XBAR_RESEND_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Re-sends the switch-ready command to every output routed from the input (even list
 * positions first, then odd), under one hold of the hardware lock; the outputs' re-send
 * counts become 0 (sent, or card not ready) or 3 (failed). */
void okl_xbar_broadcast_input_signal_change(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
/* One switch-ready for one route; the caller holds the hardware lock. phy_out's port may
 * be replaced by the seamless buffer it addressed. 0 (accepted or nothing to send), -3
 * (unknown card generation), -9 (card not ready, refused or silent). */
int okl_xbar_send_cmd_when_sw(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                              OBJ_OKL_XBAR_SW_PORT *phy_out);
/* The audio twin: nothing to tell the cards; 0. */
int okl_xbar_send_cmd_when_audio_sw(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                                    OBJ_OKL_XBAR_SW_PORT *phy_out);
/* One retry of the output's switch-ready; updates its re-send count. */
void okl_xbar_resend_switch_command(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);
/* The output's re-send count; -2 (NULL handle, port 0 or above the device type), -12 (not
 * readable). */
int okl_xbar_get_resend_switch_command_count(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);

#ifdef __cplusplus
}
#endif

#endif
