/* Output-card orders: factory reset (0x04), display information (0x02), display EDID read
 * (0x01), output delay (0x05) and switch ready (0x0D, standard and extended). Frames end
 * in the constant 0xA5. Not reentrant: callers hold the hardware lock and have routed the
 * card UART (or opened a broadcast route for switch ready without reply). */
#ifndef OKL_PRTL_OUTCARD_H
#define OKL_PRTL_OUTCARD_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest SCDC data of an extended switch ready (4-bit item length). */
#define OKL_INPRTL_SCDC_MAX 15

/* Fills the unit's frame buffers with 0xFF; 0. */
int okl_inner_prtl_outcard_init(void);
OKL_ERROR okl_inner_prtl_outcard_factory(u8 fac_mode);
/* Payload of the 0x02 reply (format byte first) into getbuf. */
OKL_ERROR okl_inner_prtl_get_outdisplay_information(u8 *getbuf, u16 buflen, u16 *getlen);
/* Four 64-byte blocks of the display's EDID into edid_buffer. */
OKL_ERROR okl_inner_prtl_get_load_edid(u8 port_num, u8 *edid_buffer, u16 buffer_len);
/* pid: 1-based card port. timeout_ms 0 only sends (broadcast) and gives 0. */
OKL_ERROR okl_inner_prtl_outport_swready(u8 pid, u8 inp_hdcpmode, u32 timeout_ms);
/* scdc_buflen 0..15 bytes of scdc_buffer; seamless_flag > 0 adds the seamless item. */
OKL_ERROR okl_inner_prtl_outport_ex_swready(u8 pid, u8 inp_hdcpmode, u8 inp_hdcpversion,
                                            const u8 *scdc_buffer, u16 scdc_buflen, s8 seamless_flag,
                                            u32 timeout_ms);
/* pid: 0-based card port index, sent unchanged. */
OKL_ERROR okl_inner_prtl_outport_delay(u8 pid, u8 delay_step);
/* Logs a switch-ready frame (b_excmd 0 standard, 1 extended) from its order byte on. */
void okl_inner_prtl_outport_swready_debugprint(u8 b_excmd, const u8 *frame, u16 len);

#ifdef __cplusplus
}
#endif

#endif
