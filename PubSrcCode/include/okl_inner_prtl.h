/* Card-link frame transport: inner frames on the card UART that the EPLD routed to a slot. */
#ifndef OKL_INNER_PRTL_H
#define OKL_INNER_PRTL_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_INPRTL_HEAD0 0xEB
#define OKL_INPRTL_HEAD1 0x5F
#define OKL_INPRTL_MIN_FRAME 6
#define OKL_INPRTL_MAX_FRAME 144
#define OKL_INPRTL_CMD_BUFFER 144

typedef struct okl_inprtl_cmd {
    u8 cmd_id;                               /* the order (frame byte 2) */
    u16 cmd_len;                             /* com_len (frame byte 3) */
    u8 cmd_buffer[OKL_INPRTL_CMD_BUFFER];    /* frame bytes 4 .. 3+com_len */
} OKL_STRUCT_INPRTL_CMD;

int okl_inprtl_class_init(int inprtl_uart_fid);
int okl_inprtl_class_destroy(void);
int okl_inprtl_class_get_version(void);

u8 okl_inprtl_count_rong(const u8 *cmd_buffer, u16 cmd_length);
int okl_inprtl_break_cmd(const u8 *cmd_buffer, u16 cmd_length, OKL_STRUCT_INPRTL_CMD *get_cmd_obj);
int okl_inprtl_send_cmd(const u8 *send_cmd_buffer, u16 send_cmd_length);
int okl_inprtl_recv_cmd(u8 *recv_cmd_buffer, u16 recv_buffer_length, u32 timeout_ms);
int okl_inprtl_cmd_process(const u8 *send_cmd_buffer, u16 send_cmd_length,
                           u8 *recv_cmd_buffer, u16 recv_buffer_length, u32 timeout_ms);
int okl_inptrl_packet_process(const u8 *send_cmd_buffer, u16 send_cmd_length,
                              u8 *recv_cmd_buffer, u16 recv_buffer_length, u32 timeout_ms);
void okl_inprtl_print_buffer(const u8 *buffer, u16 buflen);

/* Line speed the receive bound is computed from (the card UART's rate; the firmware
 * update raises it). A receive ends at the latest after its time-out plus the time of
 * one maximal frame at this speed, even when the card never stops sending. */
void okl_inprtl_set_line_speed(long baud);

/* Receive timing, for callers that size their own waits: the idle time-out a receive of
 * timeout_ms uses (0 stays 0, more than 60000 is cut to 60000), the one of the fixed
 * 9-byte packet reply (0 and more than 60000 become 60000), and the time of one maximal
 * frame (144 bytes, 10 bits a byte) at the line speed, in whole milliseconds rounded up. */
u32 okl_inprtl_recv_timeout(u32 timeout_ms);
u32 okl_inptrl_packet_timeout(u32 timeout_ms);
u32 okl_inprtl_frame_time_ms(void);

#ifdef __cplusplus
}
#endif

#endif
