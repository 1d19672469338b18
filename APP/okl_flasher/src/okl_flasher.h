/* okl_flasher: the card ISP bridge (card UART <-> RS-232 control port, with the slot's
 * power switched so that the card's boot loader starts) and the slot power tool. */
#ifndef OKL_FLASHER_H
#define OKL_FLASHER_H

#include "okl_baseuart.h"
#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_FLASHER_VERSION "1.0.0"
#define OKL_FLASHER_NAME_LEN 128
/* Card slots the tool addresses; 0 stands for all of them. */
#define OKL_FLASHER_SLOT_MAX 17
/* Bytes copied per read in the bridge. */
#define OKL_FLASHER_CHUNK 32

/* Exit statuses. */
#define OKL_FLASHER_EXIT_OK 0
#define OKL_FLASHER_EXIT_SLOT 1
#define OKL_FLASHER_EXIT_ARGS 255

typedef struct obj_okl_flasher_com_dev {
    char name[OKL_FLASHER_NAME_LEN];
    int devid; /* base-library port number: /dev/ttyPSC<devid - 1> */
    OKL_STRUCT_UART_PARAM param;
    int fd;
} OBJ_OKL_FLASHER_COM_DEV;

typedef struct obj_okl_flasher_udp_dev {
    char name[OKL_FLASHER_NAME_LEN];
    int port;
    int fd;
} OBJ_OKL_FLASHER_UDP_DEV;

/* com_dev[0] is the card side ("inside"), com_dev[1] the control-port side ("outside"). */
enum { OKL_FLASHER_COM_CARD = 0, OKL_FLASHER_COM_CTRL = 1 };

typedef struct obj_okl_flasher_dev {
    int slot_id;     /* 1..17, 0 all card slots */
    int power_delay; /* seconds before the slot is powered in bridge mode */
    int power_state; /* -1 bridge mode, 0 / 1 power mode; in the bridge: slot powered and card present */
    OBJ_OKL_FLASHER_UDP_DEV udp_dev;
    OBJ_OKL_FLASHER_COM_DEV com_dev[2];
} OBJ_OKL_FLASHER_DEV;

extern OBJ_OKL_FLASHER_DEV m_okl_flasher_dev_info;

/* Power mode: one slot's bit changed on the EPLD (read, change, write back), or every card
 * slot for slot 0 (off keeps slot 18, the network switch). 0, or -1 when the register
 * cannot be read or written. */
int okl_flasher_power_mode(int spp_fd, int slot_id, int on);

/* Bridge mode: never returns (SIGINT ends the program). */
void okl_flasher_bridge_mode(int spp_fd);

#ifdef __cplusplus
}
#endif

#endif
