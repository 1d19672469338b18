/* The monitor process: start-up, the one-second schedule of the five checks, the
 * inner-signal thread, signals, the summary record and the status file. */
#ifndef OKL_EMNT_MONITOR_H
#define OKL_EMNT_MONITOR_H

#include <atomic>
#include <string>

#include "okl_emnt_types.h"
#include "okl_xbar_dll_for_app.h"

extern OKL_SYS_MONITOR monitor_obj;
extern OBJ_OKL_XBAR_HANDLE *m_dll_handle;
/* Written by the signal handler and the inner-signal thread, read by the main loop. */
extern std::atomic<unsigned char> m_run_flag;
extern std::atomic<unsigned char> m_irq_flag;
extern int g_sys_manufacture_id;
extern int OKL_EMONITOR_MAX_VOLTAGE_NUM;
extern int OKL_EMONITOR_MAX_TEMPERATURE_NUM;
extern int OKL_EMONITOR_MAX_FAN_NUM;
extern int OKL_EMONITOR_MAX_PORTPOE_NUM;

void okl_emnt_monitor_defaults(OKL_SYS_MONITOR *m);
int init_monitor();
/* One pass of the loop without its sleep. */
void okl_emnt_monitor_pass();
void destory_monitor();

void sys_check_temperature();
void sys_check_voltage();
void sys_check_fan();
void sys_check_portpoe();
void sys_alarm_voltage_PWMonitor();
int okl_emnt_env_alert_status_cfg_update();

/* Monotonic now as a timeval. */
void okl_emnt_now(struct timeval *tv);
/* Whether whole seconds since the stamp exceed the period. */
bool okl_emnt_due(const struct timeval &stamp, long period);
/* True (and the stamp set to now) when a check must be skipped. */
bool okl_emnt_skip(struct timeval *stamp);

/* One card-link exchange of a monitor query with slot: reply length or negative. */
int okl_emnt_exchange(OBJ_OKL_XBAR_HANDLE *h, int slot, const std::string &frame, uint8_t *reply, int cap);

#endif
