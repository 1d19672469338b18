/* okl_portthru: bridges the RS-232 control port to the UART of one card or board, for a
 * technician's terminal on the board's console. It carries its own register tables and its
 * own variants of the base library's serial-port speed and read functions (same names, so it
 * links the base library's EPLD and serial-port code without those two, not the base library). */
#ifndef OKL_PORTTHRU_H
#define OKL_PORTTHRU_H

#include "okl_basespp.h"
#include "okl_baseuart.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The user side: the RS-232 control port. */
#define OKL_PORTTHRU_UART_USER 3
/* Largest chunk copied at once. */
#define OKL_PORTTHRU_CHUNK 16

typedef enum exf_board_power {
    em_exf_board_power_off = 0,
    em_exf_board_power_on = 1
} OKL_ENUM_EXF_BOARD_POWER;

/* Register layouts of the two main-board generations. */
typedef enum okl_portthru_layout {
    em_portthru_layout_traq34 = 0,
    em_portthru_layout_qj34qz = 1
} OKL_ENUM_PORTTHRU_LAYOUT;

extern const u16 m_exf_c_reg_power[5];
extern const u16 m_exf_c_reg_uart[5];
extern const u16 m_ext_exf_c_reg_uart[3];

/* Debug mode: the layout 1 functions print every register write. */
extern int g_portthru_debug;

/* Every slot on one after the other (10 ms apart), then the switch chips and the network
 * board; or everything off. 0. */
int okl_exf_board_power_all(int spp_fid, OKL_ENUM_EXF_BOARD_POWER power);

/* Layout 0 (TRAQ-34) UART routes. Slot 1..20; another slot routes nothing. */
void okl_exf_board_uartpipe_all_close(int spp_fid);
int okl_exf_board_uartpipe_open(int spp_fid, int slot);
/* Layout 1 (QJ-34QZ) UART routes. */
void okl_ext_exf_board_uartpipe_all_close(int spp_fid);
int okl_ext_exf_board_uartpipe_open(int spp_fid, int slot);

/* Help text. */
void okl_demo_msg(void);

#ifdef __cplusplus
}
#endif

#endif
