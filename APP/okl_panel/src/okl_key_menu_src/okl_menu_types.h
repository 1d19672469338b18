/* Types of the panel's menu: phases, pages, port states and the analysed key. */
#ifndef OKL_MENU_TYPES_H
#define OKL_MENU_TYPES_H

#include "okl_types.h"
#include "okl_xbar_enums.h"

/* Phases of the state machine. */
typedef enum OKL_ENUM_EVENT {
    EVENT_MITT = 0,
    EVENT_OPEN_DLL = 1,
    EVENT_SELF_CHECK = 2,
    EVENT_LOADMAIN = 3,
    EVENT_NOMAL = 4,
    EVENT_UPDATE = 5
} OKL_ENUM_EVENT;

/* Menu pages. */
typedef enum OKL_ENUM_MENUSTATUS {
    menu_spc = 0,
    menu_hot_plug = 1,
    menu_vid_display = 2,
    meun_vid_io_display = 3,
    menu_vid_switch = 4,
    menu_aud_display = 5,
    meun_aud_io_display = 6,
    menu_aud_switch = 7,
    menu_shortcut = 8,
    menu_switch_all = 9,
    menu_switch_vid_all = 10,
    menu_switch_aud_all = 11,
    menu_edid_switch = 12,
    menu_eth_select = 13,
    menu_eth_display = 14,
    menu_eth_ip = 15,
    menu_eth_mac = 16,
    menu_eth_gate = 17,
    menu_eth_mask = 18,
    menu_reset = 19,
    menu_display_version = 20,
    menu_update = 21,
    menu_lock = 22,
    menu_page_count = 23
} OKL_ENUM_MENUSTATUS;

/* One port as the panel knows it: direction (-1 until loaded) and, for an output, the
 * input routed to it (0 none, 255 until loaded). */
typedef struct OKL_PORT_STATE {
    EM_MATRIX_IO_TYPE port_io;
    u8 in_for_out;
} OKL_PORT_STATE;

/* Press bits of the analysed key. */
#define OKL_PRESS_DIGIT 1
#define OKL_PRESS_MENU 2
#define OKL_PRESS_LEFT 4
#define OKL_PRESS_RIGHT 8
#define OKL_PRESS_TAKE 16
#define OKL_PRESS_LOCK 32
#define OKL_PRESS_BREAK 64
#define OKL_PRESS_DEFAULT 128

/* The analysed key: the last digit (255 none), one flag per other key (1 = that key was
 * the last report), exactly one press bit or 0. */
typedef struct OKL_STRUCT_KB_BUTTON {
    u8 number;
    u8 lock;
    u8 menu;
    u8 dft;
    u8 brk;
    u8 take;
    u8 left;
    u8 right;
    u16 press;
    bool_t longpress;
} OKL_STRUCT_KB_BUTTON;

/* Port lists hold up to this many ports, 255 marking an empty entry. */
#define OKL_PORT_LIST_LEN 128
#define OKL_PORT_EMPTY 255

/* The LCD texts and the status-row heads. */
#define OKL_MENU_ROWS 78
#define OKL_MENU_HEADS 10
#define OKL_HEAD_WIDTH 6

/* Port entry states. */
#define OKL_ENTRY_WAIT 1
#define OKL_ENTRY_ONE_DIGIT 2
#define OKL_ENTRY_ACCEPTED 3
#define OKL_ENTRY_INVALID 4

#endif
