/* Port signal calls only the hardware server makes. */
#ifndef OKL_XBAR_PORT_SIGNAL_CORE_H
#define OKL_XBAR_PORT_SIGNAL_CORE_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Store what a poll found: 0 or -2 (bad handle, port or record, or a record of another
 * port). A record without a signal (display) is reset to the defaults first; a value a
 * column refuses leaves that column as it was. */
int okl_xbar_set_port_input_signal_information(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id,
                                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj);
int okl_xbar_set_port_output_display_information(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id,
                                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj);

#ifdef __cplusplus
}
#endif

#endif
