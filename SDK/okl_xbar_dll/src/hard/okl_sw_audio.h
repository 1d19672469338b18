/* Audio crosspoint: one EPLD register per audio port (1..34), written as two bytes. */
#ifndef OKL_SW_AUDIO_H
#define OKL_SW_AUDIO_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_SW_AUDIO_PORT_MAX 34

/* Register of each audio port, index 0 unused. */
extern const u16 OKL_REG_AUDIO_GROUP[OKL_SW_AUDIO_PORT_MAX + 1];

/* Routes an audio output to input 1..34 (0 disconnects). 0, -2 bad ports, or the failed
 * register write's code. */
OKL_ERROR okl_sw_audio_switch(int spp_fid, u16 audio_outport_id, u16 audio_inport_id);
OKL_ERROR okl_sw_audio_close_out(int spp_fid, u16 audio_outport_id);
/* io_type: 0 input, 1 output (EM_MATRIX_IO_TYPE); any other value -2. */
OKL_ERROR okl_sw_audio_set_direction(int spp_fid, u16 audio_port_id, int io_type);

#ifdef __cplusplus
}
#endif

#endif
