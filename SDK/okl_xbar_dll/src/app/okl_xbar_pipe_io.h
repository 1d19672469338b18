/* Port directions, lane power and audio switching. */
#ifndef OKL_XBAR_PIPE_IO_H
#define OKL_XBAR_PIPE_IO_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- video directions and lane power ---- */

/* Stored video direction (EM_MATRIX_IO_TYPE); -1 for a NULL handle, port 0, a port above
 * the device type or a failed read. */
int okl_xbar_get_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port);
/* The stored video direction while the port is in use: its card is normal with the same
 * direction, the port is not the second port of a dual-link card and not the hidden port
 * of a card with a seamless output. Otherwise -1. */
int okl_xbar_get_active_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port);
/* The recorded input of an active output (0 when none is recorded) read together with its
 * active direction (audio 0: video, else audio); -1 when the port is not an active output. */
int okl_xbar_get_active_output_route(OBJ_OKL_XBAR_HANDLE *handle, int audio, u32 port);
/* Direction and lane power on the crosspoint, then in tabpipe; signal 0x200. 0, -1
 * (crosspoint), -2, -5 (lock), -8 (database). */
int okl_xbar_set_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                               EM_MATRIX_POWER_STATE init_powerstate);
/* The list form under one lock; one signal 0x200 when any entry succeeded. 0, -2, -5. */
int okl_xbar_set_video_mutil_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_PORT *port_obj_list, u16 obj_num);
/* Powers the lanes of the side io_type names (it must be the stored direction). 0, -1,
 * -2, -5, -8. */
int okl_xbar_set_video_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                                  EM_MATRIX_POWER_STATE powerstate);
/* The same with the forced-value lane operations; -1 on a chassis whose plug-in has none. */
int okl_xbar_set_video_pipe_power_forceval(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                                           EM_MATRIX_POWER_STATE powerstate, u8 forceval);
/* Stored lane power; -2 (arguments, io_type not the stored direction), -1 (read failed). */
int okl_xbar_get_video_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type);

/* ---- audio directions ---- */

/* Stored audio direction; -2 for a NULL handle, port 0 or above the device type, -1 for a
 * failed read. */
int okl_xbar_get_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port);
/* As the video twin, with the audio direction. */
int okl_xbar_get_active_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port);
/* Direction on the audio crosspoint (an output gets its recorded input again), stored;
 * signal 0x400. 0, -2 (arguments or refused), -5. */
int okl_xbar_set_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type);
/* The list form (power_setting not used); one signal 0x400. 0, -2, -5. */
int okl_xbar_set_audio_mutil_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_PORT *port_obj_list, u16 obj_num);
/* Power off closes the audio output; other states do nothing. 0, -2, -5. */
int okl_xbar_set_audio_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_POWER_STATE powerstate);

/* ---- audio routes ---- */

/* Checks only: -2 (arguments, in not 0 and not an audio input, out not an audio output),
 * 0 (already routed, or the cards were told). */
int okl_xbar_set_audio_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out);
/* Queues in > out for the next commit (an output already queued takes the new input).
 * 0, -2, -6 (queue full). */
int okl_xbar_stash_audio_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out);
/* Commits the audio queue: the number of routes switched, or -5. Signal 0x40. */
int okl_xbar_set_audio_switch_done(OBJ_OKL_XBAR_HANDLE *handle);
/* Immediate switch: 0, -2, -5. */
int okl_xbar_switch_audio(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out);
/* Closes an audio output and records input 0: 0, -2, -5. */
int okl_xbar_close_audio_out(OBJ_OKL_XBAR_HANDLE *handle, u32 out);
/* The recorded audio input of out (0 none); -2 (arguments, out not an audio output). */
int okl_xbar_get_audio_switch_state(OBJ_OKL_XBAR_HANDLE *handle, u32 out);

#ifdef __cplusplus
}
#endif

#endif
