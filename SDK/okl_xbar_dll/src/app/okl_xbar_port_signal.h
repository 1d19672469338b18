/* Input-signal and output-display records of the ports. */
#ifndef OKL_XBAR_PORT_SIGNAL_H
#define OKL_XBAR_PORT_SIGNAL_H

#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reset and copy helpers for the signal and display records, and getters that read a port's state
   one field at a time or as a whole record. The hardware read of a card runs the default setters
   over its whole list before it sends the request, so a port that the reply does not name comes
   out with defaults, not with old contents. */
void okl_xbar_set_insignalObj_default(OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj);
/* The source comes first and the destination second, the reverse of memcpy. */
void okl_xbar_copy_insignalObj(const OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj_sor,
                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj_des);
/* The card read passes this setter and its signal counterpart as function pointers, so both must
   keep the form of a void function taking one record pointer. */
void okl_xbar_set_outdisplayObj_default(OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj);
void okl_xbar_copy_outdisplayObj(const OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj_sor,
                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj_des);

/* Field getters: -1 for a bad handle or port (the SCDC getter 0). */
int okl_xbar_get_port_input_signal_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_hdcp_version(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_tmds_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_colorspace_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_colordepth_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
/* A bad handle or port also gives 0, so a 0 alone does not prove that the port was read. */
int okl_xbar_get_port_input_signal_scdc(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_resolution_hactive(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);
int okl_xbar_get_port_input_signal_resolution_vactive(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id);

int okl_xbar_get_port_output_display_status(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);
int okl_xbar_get_port_output_display_hdcp_version(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);
int okl_xbar_get_port_output_display_signal_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);
int okl_xbar_get_port_output_display_colorspace_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);
int okl_xbar_get_port_output_display_colordepth_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id);

/* Whole records: 0 or -2; without a signal (display) the record keeps its defaults. */
int okl_xbar_get_port_input_signal_information(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id,
                                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj);
/* A result of 0 does not mean that a display is present. */
int okl_xbar_get_port_output_display_information(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id,
                                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj);

#ifdef __cplusplus
}
#endif

#endif
