// The card object of one slot and its state changes. Fields that more than one thread
// changes (the record with its state, the waits, the counters and flags) are changed
// under opt_mutex; the mutex is never held across a card exchange.
#ifndef OKL_MODULE_CARD_H
#define OKL_MODULE_CARD_H

#include <array>
#include <atomic>
#include <mutex>

#include "okl_xbar_dll_for_core.h"

// Whether a state change raises the card-state event.
typedef enum EM_MODULE_CARD_IRQ_SET_OPT {
    em_card_irq_dont_setting = 0,
    em_card_irq_setting = 1
} EM_MODULE_CARD_IRQ_SET_OPT;

// init_flag marks of the start-up bookkeeping.
constexpr s8 kInitFlagPresent = -1;
constexpr s8 kInitFlagAbsent = -100;
constexpr s8 kInitFlagOffline = -101;
constexpr s8 kInitFlagFinished = 1;

constexpr int kCardPorts = 2;

typedef struct OBJ_MODULE_CARD {
    OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle = nullptr;
    OKL_XBAR_OBJ_CARD obj_attribute{};
    u8 port_number = kCardPorts;
    // Last published state of the two ports (card thread only).
    std::array<OKL_XBAR_OBJ_INPUT_SIGNAL, kCardPorts> insignal_obj{};
    std::array<OKL_XBAR_OBJ_OUTPUT_DISPLAY, kCardPorts> outdisplay_obj{};
    EM_MATRIX_POWER_STATE power_force_status = em_matrix_powerunknow;
    EM_MATRIX_POWER_STATE power_work_status = em_matrix_powerunknow;
    // Start of the current wait, monotonic microseconds.
    s64 time_step_start = 0;
    unsigned long time_out = 0;
    u16 loop_number = 0;
    s8 init_flag = 0;
    u8 iap_flag = 0;
    s8 reset_flag = 0;
    s8 ss_change_flag[kCardPorts] = {-1, -1};
    std::recursive_mutex opt_mutex;
} CModuleCard;

using CardLock = std::lock_guard<std::recursive_mutex>;

// Reset of the whole object (state offline, no power known, 2 s poll period).
void okl_card_set_default(CModuleCard *card);
// Reset of the card record only, with the given state.
void okl_card_set_default_attribute(CModuleCard *card, EM_MATRIX_CARD_STATE state);
void okl_card_set_workpower(CModuleCard *card, EM_MATRIX_POWER_STATE power);
// The only way a card's state changes: stores it with the record and raises the
// card-state event unless told not to (or a firmware update is in progress).
void okl_card_set_workstatus(CModuleCard *card, EM_MATRIX_CARD_STATE state, EM_MODULE_CARD_IRQ_SET_OPT set_irq);
void okl_card_set_uarterror_status(CModuleCard *card);
// The card's state and record, read under its mutex.
EM_MATRIX_CARD_STATE okl_card_get_workstatus(CModuleCard *card);
OKL_XBAR_OBJ_CARD okl_card_get_attribute(CModuleCard *card);

// Events raised by the server itself.
void okl_card_work_status_change_irq(CModuleCard *card);
void okl_port_status_change_irq(CModuleCard *card, u32 port, matrix_sig_t bits);
// Default input-signal and output-display rows of the slot's two ports.
void okl_card_set_db_port_record_default(OBJ_OKL_XBAR_HANDLE *handle, u32 slot);

// 1 once ms milliseconds have passed since start (monotonic microseconds), else 0.
int okl_card_work_check_waiting_out(s64 start, unsigned long ms);

#endif
