/* The switch-chip plug-in of the chassis: loading it, and helpers that apply one plug-in
 * operation to the four lanes of a port, set a port's direction on the crosspoint and
 * forward the audio crosspoint calls. Callers hold the hardware lock. */
#ifndef OKL_DEVSWITCH_H
#define OKL_DEVSWITCH_H

#include "okl_types.h"
#include "okl_xbar_enums.h"
#include "okl_xpt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The loaded plug-in's table; valid between okl_dsw_class_init and okl_dsw_class_destroy. */
extern okl_xpt_api_t *g_p_okl_xpt_api;

/* Loads libokl_xpt_<devtype>qz.so and runs its init: init's result (0 or negative), or
 * -4 (logged) when the plug-in or its table cannot be loaded. */
int okl_dsw_class_init(int spp_fid, int devtype, int mainver, int b_reset_swchip);
void okl_dsw_class_destroy(void);

int okl_dsw_set_port_io(int spp_fid, u8 portid, EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE powerstate);

int okl_dsw_powerup_in(int spp_fid, u16 port);
int okl_dsw_powerup_out(int spp_fid, u16 port);
int okl_dsw_powerdown_in(int spp_fid, u16 port);
int okl_dsw_powerdown_out(int spp_fid, u16 port);
/* The forced-value helpers give -10 on a plug-in without forced-value operations. */
int okl_dsw_powerup_in_forceval(int spp_fid, u16 port, u8 forceval);
int okl_dsw_powerup_out_forceval(int spp_fid, u16 port, u8 forceval);
int okl_dsw_powerdown_in_forceval(int spp_fid, u16 port, u8 forceval);
int okl_dsw_powerdown_out_forceval(int spp_fid, u16 port, u8 forceval);
int okl_dsw_close_out(int spp_fid, u16 port);
int okl_dsw_close_in(int spp_fid, u16 port);

int okl_dsw_sw_audio(int spp_fid, u16 outid, u16 inid);
int okl_dsw_close_audio_out(int spp_fid, u16 outid);
int okl_dsw_set_audio_dir(int spp_fid, u16 port_id, EM_MATRIX_IO_TYPE io_type);

#ifdef __cplusplus
}
#endif

#endif
