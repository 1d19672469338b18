/* Inner-signal types: the event bits of sig_bit_map, the system-parameter codes carried in
 * the 0x2000 event and the helpers that pack and compare event parameters. */
#ifndef OKL_INNER_SIG_SYSTEM_PARAM_CHANGE_H
#define OKL_INNER_SIG_SYSTEM_PARAM_CHANGE_H

#include <signal.h>
#include <sys/types.h>

#include "okl_types.h"

/* The real-time signal that follows every datagram to a receiver. */
#define OKL_XBAR_SIG_1 (SIGRTMAX - 1)

/* Event bits of sig_bit_map (matrix_sig_t). */
typedef u32 matrix_sig_t;
#define OKL_XBAR_ISIG_SLOT_ACK 0x0001u         /* slot */
#define OKL_XBAR_ISIG_INPUT_SIGNAL 0x0002u     /* port */
#define OKL_XBAR_ISIG_OUTPUT_DISPLAY 0x0004u   /* port */
#define OKL_XBAR_ISIG_PORT_PARAM 0x0010u       /* id << 24 | port << 16 | pid16 */
#define OKL_XBAR_ISIG_VIDEO_CONNECT 0x0020u    /* sender pid */
#define OKL_XBAR_ISIG_AUDIO_CONNECT 0x0040u    /* sender pid */
#define OKL_XBAR_ISIG_CARD_STATE 0x0080u       /* slot */
#define OKL_XBAR_ISIG_ALARM 0x0100u            /* type << 24 | id << 16 | pid16 */
#define OKL_XBAR_ISIG_VIDEO_PIPE_IO 0x0200u    /* sender pid */
#define OKL_XBAR_ISIG_AUDIO_PIPE_IO 0x0400u    /* sender pid */
#define OKL_XBAR_ISIG_IAP 0x0800u              /* slot (+ 0x8000 at the start) */
#define OKL_XBAR_ISIG_REBOOT 0x1000u           /* EM_MATRIX_IRQ_REBOOT_OPT */
#define OKL_XBAR_ISIG_SYS_PARAM 0x2000u        /* value << 24 | code << 16 | pid16 */
#define OKL_XBAR_ISIG_CARD_PARAM 0x4000u       /* type << 24 | slot << 16 | pid16 */

/* Masks the programs register with. */
#define OKL_XBAR_ISIG_MASK_HUB 0x7FF6u
#define OKL_XBAR_ISIG_MASK_PANEL 0x3EF7u
#define OKL_XBAR_ISIG_MASK_SENTRY 0x1800u

/* Parameter ids of the 0x10 event besides the card parameters. */
#define OKL_XBAR_ISIG_PORT_PARAM_EDID 0xEBu
#define OKL_XBAR_ISIG_PORT_PARAM_RESET 0xECu

/* Alarm types of the 0x100 event. */
#define OKL_XBAR_ISIG_ALARM_FAN 1u
#define OKL_XBAR_ISIG_ALARM_TEMP 2u
#define OKL_XBAR_ISIG_ALARM_POWER 3u

/* System-parameter codes, bits 16 to 23 of the 0x2000 parameter. */
typedef enum EM_OKL_SYS_PARAM {
    em_okl_sys_param_lock_fp = 0,
    em_okl_sys_param_eth0 = 1,
    em_okl_sys_param_eth0mac = 2,
    em_okl_sys_param_eth0ip = 3,
    em_okl_sys_param_eth0mask = 4,
    em_okl_sys_param_eth0gateway = 5,
    em_okl_sys_param_eth0tcpport = 6,
    em_okl_sys_param_eth0udpport = 7,
    em_okl_sys_param_dhcp = 8,
    em_okl_sys_param_eth1 = 9,
    em_okl_sys_param_eth1mac = 10,
    em_okl_sys_param_eth1ip = 11,
    em_okl_sys_param_eth1mask = 12,
    em_okl_sys_param_eth1gateway = 13,
    em_okl_sys_param_eth1tcpport = 14,
    em_okl_sys_param_eth1udpport = 15,
    em_okl_sys_param_eth1dhcp = 16,
    em_okl_sys_param_model_name = 17,
    em_okl_sys_param_name = 18,
    em_okl_sys_param_sn = 19,
    em_okl_sys_param_baud = 20,
    em_okl_sys_param_sw_all_macro = 21,
    em_okl_sys_param_sw_audio_macro = 22,
    em_okl_sys_param_sw_video_macro = 23,
    em_okl_sys_param_sw_default_in = 24,
    em_okl_sys_param_upload_process = 25,
    em_okl_sys_param_sw_group = 26,
    em_okl_sys_param_web_security = 27,
    em_okl_sys_param_prtl_busy = 28
} EM_OKL_SYS_PARAM;

/* Packing of the parameters that carry a pid: only its low 16 bits travel. */
#define OKL_XBAR_ISIG_PID16(pid) ((u32)(pid) & 0xFFFFu)
#define OKL_XBAR_ISIG_PACK(hi8, mid8, pid) \
    ((((u32)(hi8) & 0xFFu) << 24) | (((u32)(mid8) & 0xFFu) << 16) | OKL_XBAR_ISIG_PID16(pid))
#define OKL_XBAR_ISIG_HI8(param) (((u32)(param) >> 24) & 0xFFu)
#define OKL_XBAR_ISIG_MID8(param) (((u32)(param) >> 16) & 0xFFu)

/* Whether an event parameter names the process pid. Parameters that carry a pid carry
 * its low 16 bits (a full pid in the route and direction events has the same low bits),
 * so the comparison is made on those 16 bits. */
static inline int okl_xbar_isig_pid_equal(u32 param, pid_t pid)
{
    return (param & 0xFFFFu) == OKL_XBAR_ISIG_PID16(pid);
}

#endif
