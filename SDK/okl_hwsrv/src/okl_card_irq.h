// The card-interrupt record: slots whose cards reported a change, and how much each slot
// is trusted. Nothing fills the change bitmap yet, so the pass over it never acts and the
// timed polls are the only source of signal and display changes.
#ifndef OKL_CARD_IRQ_H
#define OKL_CARD_IRQ_H

#include <array>
#include <memory>
#include <mutex>

#include "okl_xbar_dll_for_core.h"

constexpr u32 kCardIrqSlots = 17;
constexpr u32 kCardIrqAvailableMask = 0x1FFFF;

typedef struct OBJ_CARD_IRQ_INFO {
    OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle = nullptr;
    u32 change_bitmap = 0;
    u32 available_bitmap = 0;
    u32 available_mask = kCardIrqAvailableMask;
    u32 raw_bitmap = 0;
    u32 pass_count = 0;
    std::array<u8, kCardIrqSlots> untrust_lvl{};
    std::mutex m;
} OBJ_CARD_IRQ_INFO;

// The server's record, created at start-up and freed at stop.
extern std::unique_ptr<OBJ_CARD_IRQ_INFO> m_card_irq_info;

std::unique_ptr<OBJ_CARD_IRQ_INFO> okl_card_irq_create(OBJ_OKL_XBAR_HANDLE *handle);
// Level 1..16 for slot 1..17: 0, else -1.
int okl_card_irq_set_slot_untrust_lvl(OBJ_CARD_IRQ_INFO *info, u32 slot, u8 lvl);
// Takes and clears the change bitmap (bit 0 = slot 1).
u32 okl_card_irq_get_change_slot_bitmap(OBJ_CARD_IRQ_INFO *info);

// The pass of the card thread over the flagged slots (only with the command-line flag).
void sys_card_irq_work();

#endif
