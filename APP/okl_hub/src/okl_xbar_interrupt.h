/* okl_hub's inner-signal intake (registration, self-pipe, event thread, queue, reboot
 * requests) and the dispatch of queued events to their handlers. */
#ifndef OKL_XBAR_INTERRUPT_H
#define OKL_XBAR_INTERRUPT_H

#include <sys/types.h>

#include <functional>
#include <string>

#include "okl_xbar_dll.h"

#define OKL_HUB_ISIG_MASK 0x7FF6u
/* Event bits that make configuration.json due for a rebuild. */
#define OKL_HUB_REBUILD_BITS 0x60F0u

typedef struct OKL_XBAR_OBJ_REBOOT_T {
    u8 flag;
    EM_MATRIX_IRQ_REBOOT_OPT type;
} OKL_XBAR_OBJ_REBOOT_T;

/* ---- intake (event thread) ---- */
void okl_xbar_irq_open(OBJ_OKL_XBAR_HANDLE *handle);
void okl_xbar_irq_close(void);
void okl_xbar_irq_callback(int signo);
void okl_xbar_irq_process(int unused);
pid_t okl_xbar_irq_get_ownpid(void);
int okl_xbar_irq_get_busy(void);
/* The recorded reboot request (1 reset, 2 factory), cleared; 0 when none. */
int okl_xbar_irq_take_reboot_request(void);
void okl_xbar_irq_set_upload_flag(int on);
/* The slot of the card update whose start was heard and whose end was not; 0 when none. */
u32 okl_xbar_irq_open_update(void);
void okl_xbar_irq_cfg_card_reset(u32 slot);
void okl_xbar_irq_cfg_reset(u32 slot);
/* Events waiting in the queue. */
int okl_xbar_irq_pending(void);
/* Appends an event to the queue (as the event thread does); the new count, or below 0. */
int okl_xbar_irq_enqueue(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
/* 1 when an event in the queue matches. */
int okl_xbar_irq_queued(const std::function<bool(const OKL_XBAR_OBJ_SIGNAL_FLAG &)> &match);

/* ---- dispatch (main thread) ---- */
/* 1 when a route or direction event's parameter (the sender's whole pid) is this
 * process's own pid, else 0. */
int okl_xbar_irq_from_self(u32 param);
/* Handles the oldest queued event; its bit map, 0 when the queue was empty. */
u32 okl_xbar_irq_loop_process(void);
/* Runs the handlers of one event (also used for events made by okl_hub itself). */
void okl_xbar_irq_dispatch(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_connect_change_video(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_connect_change_audio(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_pipe_change_video(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_pipe_change_audio(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_slot_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_signal_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_sink_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_pipe_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_sys_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_alarm(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_card_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_irq_iap(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
void okl_xbar_upload_process_echo(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, int value);
/* The end of an upload whose tool (low pid bits pid16) reported a failure (value 3), also
 * taken for a tool that ended without reporting its end. */
void okl_xbar_upload_failed(u32 pid16);
void okl_xbar_irq_sys_param_change_swgroup(int group);
void okl_xbar_irq_sys_param_change_prtlbusy(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
int okl_xbar_loop_iap_state(u32 slot);
void okl_xbar_loop_iap_echo(void);

/* Sends one line (or several, each ending in CR) to the control servers. */
void okl_hub_send(pid_t pid, u32 thread_id, const std::string &text);
/* The same from okl_hub itself: no client is skipped. */
void okl_hub_send_own(const std::string &text);
/* Queues the line in tabECHO (busy device) with pid and thread id. */
void okl_hub_defer(pid_t pid, u32 thread_id, const std::string &text);

#endif
