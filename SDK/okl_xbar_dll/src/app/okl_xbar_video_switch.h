/* Two-phase video switching and the seamless phase.
 *
 * Calling order: stash one or more routes, then one commit, in the same process. The
 * commit records the routes and sends the switch-ready broadcasts under one hold of the
 * hardware lock, switches the crosspoint under a second and the seamless outputs under a
 * third, then raises the video-connection inner signal (0x20). */
#ifndef OKL_XBAR_VIDEO_SWITCH_H
#define OKL_XBAR_VIDEO_SWITCH_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switch-ready parameters of a broadcast group, indexed by group mod 12 mod 6. */
#define OKL_XBAR_SWV_PARAM_ROWS 6
extern const u8 m_dll_swv_c_hdcp_mode[OKL_XBAR_SWV_PARAM_ROWS];
extern const u8 m_dll_swv_c_hdcp_version[OKL_XBAR_SWV_PARAM_ROWS];
extern const u16 m_dll_swv_c_scdc[OKL_XBAR_SWV_PARAM_ROWS];

/* No effect; 0. Callers call it before stashing. */
int okl_xbar_set_video_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out);

/* Queues in>out (in 0 disconnects) for the next commit, and the same input for the other
 * members of out's switch group. 0 queued or nothing to do; -2 bad ports, directions, or
 * out is not its card's active seamless output; -6 queue full. */
int okl_xbar_stash_video_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out);
int ex_okl_xbar_stash_video_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out);

/* Commits the queued routes: the number switched on the crosspoint by the normal path
 * (seamless outputs not counted), -5 when a hold of the hardware lock is not granted,
 * -2 for a NULL handle. */
int okl_xbar_set_video_switch_done(OBJ_OKL_XBAR_HANDLE *handle);
int ex_okl_xbar_set_video_switch_done(OBJ_OKL_XBAR_HANDLE *handle);
/* The crosspoint phase of the commit (called by the commit only). */
int okl_xbar_set_video_normal_switch_done(OBJ_OKL_XBAR_HANDLE *handle);
/* One crosspoint route by the link modes of both cards; the caller holds the hardware
 * lock. 0, -2 for a NULL end, -7 when the switch-chip operation fails. */
int okl_xbar_set_video_switch_done_hard(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                                        OBJ_OKL_XBAR_SW_PORT *phy_out);

/* The input recorded for out (0 disconnected); -2 bad arguments or no recorded route,
 * -8 another database failure. */
int okl_xbar_get_video_switch_state(OBJ_OKL_XBAR_HANDLE *handle, u32 video_out);

/* Debug hook of the commit's milestones; no effect. */
void okl_xbar_dbg_printtime(const char *message);

/* ---- seamless outputs ---------------------------------------------------------------- */

/* The seamless phase of the commit: the number of seamless routes switched. */
int ex_okl_xbar_set_seamless_switch_done(OBJ_OKL_XBAR_HANDLE *handle);
/* Routes in to the free buffer of out's card (or uses the buffer that already carries
 * it) and tells the card to show that buffer; the caller holds the hardware lock.
 * 0, -2 bad arguments, -8 free buffer unknown, -23 crosspoint switch to the free buffer
 * failed. */
int ex_okl_xbar_set_seamless_switch_oneport(OBJ_OKL_XBAR_HANDLE *handle, u16 video_in, u16 video_out);
/* Re-sends a plain extended switch-ready and the crosspoint route of one port; the card
 * UART is already routed to the port's slot under the caller's lock. */
void ex_okl_xbar_refresh_SML2NML_switch(OBJ_OKL_XBAR_HANDLE *handle, u16 port);
/* Refreshes both ports of a seamless card after its seamless mode changed; seamless_value
 * must be 0 or 1. */
void ex_okl_xbar_refresh_seamless_switch(OBJ_OKL_XBAR_HANDLE *handle, u16 slot_id, u32 seamless_value);

#ifdef __cplusplus
}
#endif

#endif
