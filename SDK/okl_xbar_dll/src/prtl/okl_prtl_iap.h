/* Card firmware-update orders (order 0x20), the speed and buffer-size id tables, and the
 * analysis of a sub-chip update file. Frames end in the constant 0xA5. The card orders are
 * not reentrant: callers hold the hardware lock and have routed the card UART. File paths
 * are device paths; they are mapped under the root here. */
#ifndef OKL_PRTL_IAP_H
#define OKL_PRTL_IAP_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_IAP_FIX_SEGMENT_LEN 64
#define OKL_IAP_CUS_SEGMENT_MAX 10
/* Largest custom segment that fits one descriptor frame. */
#define OKL_IAP_CUS_SEGMENT_LEN_MAX 122

typedef struct okl_iap_program_segment {
    u32 program_size;
    u8 fix_segment[OKL_IAP_FIX_SEGMENT_LEN];
    u32 cus_segment_offset[OKL_IAP_CUS_SEGMENT_MAX]; /* file offset of each length byte */
    s32 cus_segment_number;
    u32 program_data_len;
    u32 program_data_start;
    u16 program_data_reng; /* image checksum sent with the file information */
    u32 card_max_uart_speed;
    u32 card_max_uart_packet_size;
} OKL_STRUCT_IAP_PROGRAM_SEGMENT;

/* 1 enters the boot loader, anything else leaves it. */
OKL_ERROR okl_inner_prtl_update_set_mode(u8 enter_boot_mode);
/* Byte count and 16-bit wrapping byte sum of a file. */
OKL_ERROR okl_inner_prtl_update_get_upfile_infor(const char *filepath, u32 *upfile_size, u16 *upfile_crc);
OKL_ERROR okl_inner_prtl_update_set_fileinfor(u32 upfile_size, u16 upfile_crc, u32 upfile_sAddr);
/* Send only; chip_addr 0 resets the card itself. */
OKL_ERROR okl_inner_prtl_update_reset(u32 chip_addr);
/* info_id 0..2. */
OKL_ERROR okl_inner_prtl_update_get_info(u8 info_id, u8 *getbuf, u8 buflen, u16 *getlen);
/* One descriptor segment of datalen (1..127) bytes, sent zero-padded as 128 bytes. */
OKL_ERROR okl_inner_prtl_send_des_seg(u8 datalen, const u8 *fix_seg);
OKL_ERROR okl_inner_prtl_query_subchip_state(bool_t *state);
OKL_ERROR okl_inner_prtl_update_get_buffer_size(u8 *get_size_list_buffer, u16 buflen, u16 *getlen);
OKL_ERROR okl_inner_prtl_update_get_uart_speed(u8 *get_speed_list_buffer, u16 buflen, u16 *getlen);
OKL_ERROR okl_inner_prtl_update_set_buffer_size(u8 set_size_id);
OKL_ERROR okl_inner_prtl_update_set_uart_speed(u8 set_speed_id);

/* Id tables: an unknown size gives id 0, an unknown speed id 2 (19200); an unknown id -1. */
u8 okl_inner_prtl_update_get_uart_buffer_size_id(long size);
long okl_inner_prtl_update_get_uart_buffer_size_value(u8 id);
u8 okl_inner_prtl_update_get_uart_speed_id(long baud);
long okl_inner_prtl_update_get_uart_speed_value(u8 id);

/* Parses a sub-chip update file and copies its program data to tmppath. 0, -2 malformed
 * file, -4 a file cannot be opened. A partial copy is left for the caller to delete. */
OKL_ERROR okl_inner_prtl_analyse_segment(const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT *pgm_segment_obj,
                                         const char *tmppath);
/* Sends the fixed descriptor and every recorded custom segment of the file. */
OKL_ERROR okl_ex_iap_updata_subboard_chip_check(const char *filepath,
                                                OKL_STRUCT_IAP_PROGRAM_SEGMENT *pgm_segment_obj);

#ifdef __cplusplus
}
#endif

#endif
