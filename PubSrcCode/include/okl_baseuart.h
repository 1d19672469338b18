/* Serial-port access: the controller's UARTs as raw byte channels. */
#ifndef OKL_BASEUART_H
#define OKL_BASEUART_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carries raw bytes over a serial port through one descriptor: okl_buart_open delivers it through
   puartfid, the setters shape the line on it, and reads and writes use it until okl_buart_close. */
typedef enum OKL_ENUM_UART_PARAM_PARITY {
    em_uart_param_parity_N = 0,
    em_uart_param_parity_O = 1,
    em_uart_param_parity_E = 2,
    em_uart_param_parity_S = 3
} OKL_ENUM_UART_PARAM_PARITY;

typedef enum OKL_ENUM_UART_PARAM_DATABITS {
    em_uart_param_databits_7 = 7,
    em_uart_param_databits_8 = 8
} OKL_ENUM_UART_PARAM_DATABITS;

typedef enum OKL_ENUM_UART_PARAM_STOPBITS {
    em_uart_param_stopbits_1 = 1,
    em_uart_param_stopbits_2 = 2
} OKL_ENUM_UART_PARAM_STOPBITS;

/* Fill every field before use: a zeroed struct has a valid parity (N), but 0 is no member of the
   data-bit or stop-bit enums, whose values are the bit counts themselves. */
typedef struct UART_PARAM {
    long speed;
    OKL_ENUM_UART_PARAM_PARITY em_parity;
    OKL_ENUM_UART_PARAM_DATABITS em_databits;
    OKL_ENUM_UART_PARAM_STOPBITS em_stopbits;
} OKL_STRUCT_UART_PARAM;

int okl_buart_class_get_version(void);

/* Ports count from 1, so icommid 1 is /dev/ttyPSC0 and icommid 3 is /dev/ttyPSC2. */
int okl_buart_open(int icommid, int *puartfid);
int okl_buart_close(int uartfid);
int okl_buart_set_speed(int uartfid, long lspeed);
int okl_buart_set_parity(int uartfid, OKL_ENUM_UART_PARAM_PARITY emparity);
int okl_buart_set_databits(int uartfid, OKL_ENUM_UART_PARAM_DATABITS emdatabits);
int okl_buart_set_stopbits(int uartfid, OKL_ENUM_UART_PARAM_STOPBITS emstopbits);
int okl_buart_set_other(int uartfid);
int okl_buart_set_param(int uartfid, OKL_STRUCT_UART_PARAM stuparam);
int okl_buart_set_param_string(int uartfid, const char *strparam);
int okl_buart_set_block(int uartfid, bool_t block);
/* The limit is in milliseconds, so 1500 means one and a half seconds. A serial line keeps no
   message boundaries, so callers must find the start and end of a message themselves. */
int okl_buart_blockread_bytes(int uartfid, u8 *pbuffer, int ibuflen, int timeout_ms);
int okl_buart_read_bytes(int uartfid, u8 *pbuffer, int ibuflen);
int okl_buart_write_bytes(int uartfid, const u8 *pbuffer, int ibuflen);
int okl_buart_blockwrite_bytes(int uartfid, const u8 *pbuffer, int ibuflen, int timeout_ms);
void okl_buart_empty_read(int uartfid);
void okl_buart_empty_write(int uartfid);
void okl_buart_empty_wr(int uartfid);

/* The device path of port icommid ("/dev/ttyPSC" + (icommid - 1)), mapped under the root.
 * Returns its length or -1. */
int okl_buart_port_path(int icommid, char *buf, int buflen);

#ifdef __cplusplus
}
#endif

#endif
