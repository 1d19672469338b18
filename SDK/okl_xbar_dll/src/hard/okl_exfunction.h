/* Board functions: the main board's EPLD registers (slot presence and power, card-UART
 * routing, interrupt requests and masks, output SYNC freeze, device type, versions,
 * lamps) and the slot power cache that survives a reboot through a small record file.
 *
 * Every function takes the register-device descriptor of okl_bspp_open(). Callers hold
 * the library's hardware lock around each call (and around each route-exchange-close
 * sequence). The audio crosspoint registers are declared in okl_sw_audio.h. */
#ifndef OKL_EXFUNCTION_H
#define OKL_EXFUNCTION_H

#include "okl_types.h"
#include "okl_sw_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum exf_board_power {
    em_exf_board_power_off = 0,
    em_exf_board_power_on = 1
} OKL_ENUM_EXF_BOARD_POWER;

typedef enum exf_led_name {
    em_exf_led_cb_d3 = 0,
    em_exf_led_cb_d4 = 1,
    em_exf_led_mb_0 = 2,
    em_exf_led_mb_1 = 3
} OKL_ENUM_EXF_LED_NAME;

typedef enum exf_testreg_name {
    em_exf_testreg_0 = 0,
    em_exf_testreg_1 = 1
} OKL_ENUM_EXF_TESTREG_NAME;

/* Slots reached through the EPLD bitmaps (three registers of eight slots). */
#define OKL_EXF_SLOT_MAX 24
/* Card slots; 18 network switch, 19 controller board, 20 fan and environment board. */
#define OKL_EXF_CARD_SLOT_MAX 17
#define OKL_EXF_SLOT_NETSWITCH 18
#define OKL_EXF_SLOT_CONTROLLER 19
#define OKL_EXF_SLOT_FANBOARD 20

/* Device path of the slot power record (mapped under the root when opened). */
#define OKL_EXF_POWER_RECORD "/nandflash/config/okl_dll.power.infor"

/* Power cache: {0,0,2} (slot 18 only), then the record file if present (consumed). 0. */
int okl_exf_class_init(void);
void okl_exf_class_destroy(void);
void okl_exf_load_powerstatus(void);
/* Writes the cached bitmap to the record file (3 words, big-endian). */
void okl_exf_save_powerstatus(void);
void okl_exf_epld_reset(void);

/* 1 present, 0 absent (register unanswered counts as absent); slots outside 1..17 give 1. */
s8 okl_exf_board_is_online(int spp_fid, u32 b_id);

/* Switch-chip power (0x140): powerstat, or -1 when the write failed. */
s8 okl_exf_sw_power(int spp_fid, u8 powerstat);
/* Network-switch board power (0x150, with the 0xE50 pulse on power-up): powerstat or -1. */
s8 okl_exf_net_power(int spp_fid, u8 powerstat);
/* One slot (1..24; 0 rewrites the first register unchanged): the register write's result,
 * -2 for any other slot id. */
s8 okl_exf_board_power(int spp_fid, s32 slot_id, u8 powerstat);
/* Every slot on, or every slot off but slot 18. 0. */
s8 okl_exf_board_power_all(int spp_fid, OKL_ENUM_EXF_BOARD_POWER powerstat);

/* Chassis port count: 34 or 16; -1 register unanswered; -2 a code without a switch-chip
 * plug-in (unsupported chassis). */
s32 okl_exf_device_type(int spp_fid);
/* Hardware versions; -1 when the register does not answer. */
s32 okl_exf_get_ctrl_hd_ver(int spp_fid);
s32 okl_exf_get_back_hd_ver(int spp_fid);

/* Card-UART routing. */
void okl_exf_board_uartpipe_all_close(int spp_fid);
/* slt_id = slot - 1 (0..23): 0, or 255 without touching a register. */
u8 okl_exf_board_uartpipe_open(int spp_fid, int slt_id);
/* board_flag: slot bitmap, bit high = selected; flag_len 1..3 (board_flag[2] is reduced to
 * its bit 0 in place). 0, or 255 for bad arguments. For frames that expect no reply. */
u8 okl_exf_board_uartpipe_broadcast_open(int spp_fid, u8 *board_flag, int flag_len);

/* Interrupt requests: bit n set = slot n+1 (slots 1..17). */
u32 okl_exf_board_req(int spp_fid);
/* Masks the interrupt requests of the listed slots (1..24; others ignored). */
void okl_exf_board_set_IRQMask(int spp_fid, const u16 *list, int len);

void okl_exf_lamp_on(int spp_fid, OKL_ENUM_EXF_LED_NAME led);
void okl_exf_lamp_off(int spp_fid, OKL_ENUM_EXF_LED_NAME led);
/* 0 value stored; 1 bad arguments; 2 register unanswered. */
u8 okl_exf_testreg_get_value(int spp_fid, OKL_ENUM_EXF_TESTREG_NAME name, u8 *value);

/* Output SYNC ready flags of the listed ports: all set / all clear (1), else 0. */
u8 okl_exf_port_SYNCFlag_is_over(int spp_fid, const u16 *list, int len);
u8 okl_exf_port_SYNCFlag_is_free(int spp_fid, const u16 *list, int len);
/* Freezes the listed output ports (1..34) and releases every other one. */
void okl_exf_port_set_SYNC_freeze(int spp_fid, const u16 *list, int len);
void okl_exf_port_set_SYNC_freeze_ALL(int spp_fid);
void okl_exf_port_set_SYNC_active_ALL(int spp_fid);

#ifdef __cplusplus
}
#endif

#endif
