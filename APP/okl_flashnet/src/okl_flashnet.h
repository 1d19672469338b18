/* okl_flashnet: the ISP service server. It stops the matrix programs, takes over the
 * configured UDP control port, runs the ISP bridge (okl_flasher) for the slot of its start
 * file and answers MODULE-ISP datagrams that switch slot power or restart the bridge. */
#ifndef OKL_FLASHNET_H
#define OKL_FLASHNET_H

#include <stddef.h>

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_FLASHNET_START_FILE "/nandflash/config/okl_flashnet.start.info"
#define OKL_FLASHNET_UPLOAD_RECORD "/nandflash/config/okl_ferry.upfile.infor"
#define OKL_FLASHNET_STOP_SCRIPT "/nandflash/script/kill_matrix_app.sh"
#define OKL_FLASHNET_FLASHER "/nandflash/bin/okl_flasher"
#define OKL_FLASHNET_FLASHER_NAME "okl_flasher"
#define OKL_FLASHNET_START_LEN 128
#define OKL_FLASHNET_DGRAM_MAX 2048
#define OKL_FLASHNET_REPLY_LEN 128
/* Longest first word of the six-value form. */
#define OKL_FLASHNET_WORD_MAX 19

/* The six ISP values: slot, speed, data bits, parity, stop bits, power-on wait. */
typedef struct okl_isp_param {
    int slot;
    long speed;
    int databits;
    int parity;
    int stopbits;
    int wait;
} OKL_STRUCT_ISP_PARAM;

typedef enum EM_OKL_ISP_ACTION {
    em_isp_act_none = 0,      /* error reply only */
    em_isp_act_power_all = 1, /* okl_flasher --power on|off "*" */
    em_isp_act_power_slot = 2, /* okl_flasher --power on|off SLOT */
    em_isp_act_bridge = 3     /* kill the bridge, start one with the values */
} EM_OKL_ISP_ACTION;

/* What one datagram asks for. error: 0 success, 1 no form matched, 3 a value out of range
 * or a wrong first word. */
typedef struct okl_isp_request {
    EM_OKL_ISP_ACTION action;
    int power_on;
    OKL_STRUCT_ISP_PARAM param;
    int error;
} OKL_STRUCT_ISP_REQUEST;

void set_zero(OKL_STRUCT_ISP_PARAM *param);
/* 0 when every value is in range (slot 1..17; speed 9600, 19200, 38400, 57600, 115200;
 * data bits 7 or 8; parity 0..2; stop bits 1 or 2; wait 0..60), else -1. */
int check_isp_parameter(int slot, long speed, int databits, int parity, int stopbits, int wait);
/* Reads "%d,%ld,%d,%d,%d,%d" (whitespace before each number, as scanf takes it) from
 * text: 0 and the values, -1 when fewer than six numbers stand there (or one overflows). */
int okl_flashnet_parse_six(const char *text, OKL_STRUCT_ISP_PARAM *param);

/* Matches one upper-cased datagram text against the forms, in their order. */
void okl_flashnet_match(const char *text, OKL_STRUCT_ISP_REQUEST *req);
/* The reply text for a datagram text and its error (0 success: the echo without its first
 * character and " OK", cut so that the reply fits 128 bytes). Returns its length. */
int okl_flashnet_reply(const char *text, int error, char *out, size_t outlen);
/* Upper-cases the bytes a..z of buf[0..len). */
void okl_flashnet_upper(char *buf, size_t len);

/* The configured UDP control port (okl_ifcfg eth0 UDP_PORT; 0 for a line that is not a
 * number); -3 the tool cannot be run, -4 it printed nothing. */
int get_udp_port(void);
/* 0 with the six values (the upload record is removed, the start file kept); -1 cannot be
 * opened, -2 empty (removed), -3 fewer than six numbers (removed). */
int read_isp_start_file(OKL_STRUCT_ISP_PARAM *param);

/* Runs the application stop script, then kills the hardware server, the web server's
 * watchdog and server, the front panel and the environment monitor. */
void okl_flashnet_stop_system(void);
/* SIGKILL to every process whose command name is exactly name (not this process);
 * returns how many were signalled. */
int okl_flashnet_kill_by_name(const char *name);

/* The bridge: kill every running one (reaping our own), start a new one in the
 * background; power switching through okl_flasher, waited for. */
void okl_flashnet_kill_bridges(void);
int okl_flashnet_start_bridge(const OKL_STRUCT_ISP_PARAM *param);
int okl_flashnet_power(int on, int slot);

/* Socket: bound IPv4 datagram socket or -1; udp_read waits for one datagram (at most
 * buflen - 1 bytes, terminated) and keeps its sender for the reply. */
int udp_init(int port);
int udp_read(int fd, char *buf, size_t buflen);
void udp_reply(int fd, const char *text, size_t len);

#ifdef __cplusplus
}
#endif

#endif
