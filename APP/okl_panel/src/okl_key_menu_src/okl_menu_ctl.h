/* The panel program's state and its state machine: phases, the current page, timers and
 * idle rules, the library session, the port lists and the menu lock.
 *
 * The main thread steps okl_menu_control; the listening thread reacts to inner signals.
 * Both change the page, reload the lists and draw, each only while holding the menu lock
 * (okl_menu_guard), so no page is drawn from a half-loaded list. */
#ifndef OKL_MENU_CTL_H
#define OKL_MENU_CTL_H

#include <atomic>
#include <mutex>

#include "okl_menu_types.h"
#include "okl_xbar_dll_for_app.h"

extern std::atomic<u8> g_okl_key_runflag;
extern std::atomic<int> g_okl_menu_event;  /* OKL_ENUM_EVENT */
extern std::atomic<int> g_okl_menu;        /* OKL_ENUM_MENUSTATUS */
extern std::atomic<bool_t> g_okl_lcd;
extern bool_t g_okl_lock;

extern OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle;
extern int OKL_DEF_MAX_PORT;

extern OKL_PORT_STATE g_okl_portbuf[OKL_PORT_LIST_LEN];
extern OKL_PORT_STATE g_okl_aud_portbuf[OKL_PORT_LIST_LEN];
extern u8 g_okl_inlist[OKL_PORT_LIST_LEN];
extern u8 g_okl_outlist[OKL_PORT_LIST_LEN];
extern u8 g_okl_aud_inlist[OKL_PORT_LIST_LEN];
extern u8 g_okl_aud_outlist[OKL_PORT_LIST_LEN];
extern u8 g_okl_in_max;
extern u8 g_okl_out_max;
extern u8 g_okl_aud_in_max;
extern u8 g_okl_aud_out_max;

/* The menu lock, recursive: page handlers call each other while holding it. */
std::recursive_mutex &okl_menu_mutex();
using okl_menu_guard = std::lock_guard<std::recursive_mutex>;

/* Pauses that a signal does not cut short. */
void okl_menu_sleep_ms(unsigned ms);

void okl_menu_update(int page);
void okl_menu_ctl_cleartime(void);
void okl_menu_clear_timer_counter(void);
void okl_menu_timeout_clear(void);
u8 okl_menu_ctl_get_startport(const u8 *port_list, u8 maxport, u8 selectPort);
void load_main_set_up(void);
void load_main_aud_set_up(void);
/* The number of ports the lists and loops may cover: the device type, bounded. */
int okl_menu_port_count(void);
/* Direction of a port from a port table; -1 for a port outside 1..port count. */
int okl_menu_port_io(const OKL_PORT_STATE *table, int port);

void okl_menu_init(void);
void okl_menu_ctl_init(void);
void okl_menu_ctl_distory(void);
void okl_menu_control(void);
void okl_listen_hardkey(void);
/* The idle seconds counted by the 1-s tick (tests). */
u8 okl_menu_idle_seconds(void);

/* Page dispatch: the current page's key handler and drawer. */
void okl_nomal_work(void);
void okl_nomal_display(void);

/* Program frame: link state and menu state, and their teardown. */
void okl_dev_init(void);
void okl_dev_destory(void);

#endif
