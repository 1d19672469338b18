/* The key-board link on /dev/ttyPSC3: frames both ways, the receive thread and its parser,
 * key codes and event bits, and every command the controller sends (LCD text and cursor,
 * LED, blink and key-enable bitmaps, blink period, version query, error reply).
 *
 * Frame: EB 5F type LEN payload(LEN) tail. The panel ends its frames with 0x0F, the error
 * reply with 0xA5; the tail of a received frame is not checked. Every send returns 0 when
 * a frame was written and 1 when it was refused (link closed or arguments out of range);
 * one send lock keeps each frame whole when several threads send. */
#ifndef OKL_HARD_KEY_H
#define OKL_HARD_KEY_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_HARD_KEY_UART_ID 4
#define OKL_HARD_KEY_UART_SETTINGS "19200;N;8;1;"

#define OKL_KB_FRAME_HEAD 0xEB
#define OKL_KB_FRAME_ADDR 0x5F
#define OKL_KB_FRAME_TYPE 0x21
#define OKL_KB_FRAME_TAIL 0x0F
#define OKL_KB_ERR_TAIL 0xA5
/* Payload bytes a frame may carry; longer frames are dropped by the parser. */
#define OKL_KB_MAX_LEN 249

#define OKL_LCD_COLS 40
#define OKL_LCD_ROWS 2

/* Event bits of the receive side. */
#define OKL_KB_EVENT_KEY 1u
#define OKL_KB_EVENT_VERSION 32u

/* Bitmap kinds. */
#define OKL_KB_BITMAP_LIT 1
#define OKL_KB_BITMAP_BLINK 2
#define OKL_KB_BITMAP_KEYS 6

/* Bitmap items: 0..16 the keys (by key code), 31 the LCD light. */
#define OKL_KB_ITEM_LCD 31

typedef enum OKL_KEY_ENUM {
    OKL_KEY_0 = 0,
    OKL_KEY_1 = 1,
    OKL_KEY_2 = 2,
    OKL_KEY_3 = 3,
    OKL_KEY_4 = 4,
    OKL_KEY_5 = 5,
    OKL_KEY_6 = 6,
    OKL_KEY_7 = 7,
    OKL_KEY_8 = 8,
    OKL_KEY_9 = 9,
    OKL_KEY_LEFT = 10,
    OKL_KEY_RIGHT = 11,
    OKL_KEY_BREAK = 12,
    OKL_KEY_DEFAULT = 13,
    OKL_KEY_TAKE = 14,
    OKL_KEY_MENU = 15,
    OKL_KEY_LOCK = 16,
    OKL_KEY_NULL = 255
} OKL_KEY_ENUM;

typedef struct OKL_HARD_KEY_VER {
    u8 key_main_ver;
    u8 key_minor_ver;
    u8 key_build_ver;
} OKL_HARD_KEY_VER;

/* Receive parser state. com_current counts the bytes of the frame in progress (0 idle);
 * com_cur_rong is the running sum from the second start byte to the end of the payload,
 * kept but not used. */
typedef struct OKL_COM_STRUCT {
    u8 com_current;
    u8 com_head;
    u8 com_add;
    u8 com_order;
    u8 com_len;
    u8 com_buf[256];
    u8 com_rong;
    u8 com_cur_rong;
} OKL_COM_STRUCT;

/* ---- opening and closing ---- */
/* 0 success, 1 open failed, 2 settings refused (the UART is closed again). */
int okl_inituart(const char *settings, int id);
void okl_uartclose(void);
void okl_hardkey_init(void);
void set_uart_runflag(void);
void clear_uart_runflag(void);
int okl_get_uart_runflag(void);

/* ---- receive side ---- */
/* The receive thread (pthread start routine). */
void *okl_uart_pthread(void *arg);
/* Starts the receive thread; 0 or the pthread error. */
int okl_uart_pthread_start(void);
/* Stops and joins the receive thread (clears the run flag first). */
void okl_uart_pthread_stop(void);
/* The parser: feeds received bytes in order. */
void okl_analyze_data(const u8 *data, int len);
/* Clears the parser state. */
void okl_comint(void);
/* A copy of the parser state (tests). */
OKL_COM_STRUCT okl_get_com_state(void);
/* A key mask of a key report: stores the key and sets event bit 1, or drops the mask. */
void okl_getkey(u32 mask);
void okl_setkey(u8 code);

u32 okl_gethardkey_event(void);
void okl_sethardkey_event(u32 bits);
void okl_clear_keyevent(u32 bits);
u32 okl_gethardsend_event(void);
void okl_sethardsend_event(u32 bits);
void okl_clear_sendevent(u32 bits);

u8 okl_getkey_val(void);
u8 okl_get_hardkey_main_ver(void);
u8 okl_get_hardkey_minor_ver(void);
u8 okl_get_hardkey_build_ver(void);

/* ---- send side ---- */
int okl_sys_hardmint(void);
int okl_display_string(u8 row, u8 col, const u8 *text, u8 n);
int okl_display_move_cursor(u8 row, u8 col);
int okl_display_set_led(u8 kind, const u8 mask4[4]);
int okl_display_led_blink_cycle(u8 n);
int okl_back_err(u8 type, u8 code);

int okl_display_led_mutil_on(const u8 *items, u8 count);
int okl_display_led_sigle_on(int item);
int okl_display_led_all_on(void);
int okl_display_led_all_off(void);
int okl_display_led_blink_mutil_on(const u8 *items, u8 count);
int okl_display_led_blink_sigle_on(int item);
int okl_display_led_blink_all_on(void);
int okl_display_led_blink_all_off(void);
int okl_display_key_mutil_enbale(const u8 *items, u8 count);
int okl_display_key_sigle_enable(int item);
int okl_display_key_all_enable(void);
int okl_display_key_all_disable(void);

#ifdef __cplusplus
}
#endif

#endif
