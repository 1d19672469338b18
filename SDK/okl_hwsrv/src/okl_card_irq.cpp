// The card-interrupt record and its pass.
#include "okl_card_irq.h"

#include <syslog.h>

#include "okl_card_poll.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

std::unique_ptr<OBJ_CARD_IRQ_INFO> m_card_irq_info;

std::unique_ptr<OBJ_CARD_IRQ_INFO> okl_card_irq_create(OBJ_OKL_XBAR_HANDLE *handle)
{
    auto info = std::make_unique<OBJ_CARD_IRQ_INFO>();
    info->pmatrixDllHandle = handle;
    // The array starts out as zeros, which lie outside the valid levels 1 to 16, so each slot is
    // given the lowest one.
    info->untrust_lvl.fill(1);
    return info;
}

int okl_card_irq_set_slot_untrust_lvl(OBJ_CARD_IRQ_INFO *info, u32 slot, u8 lvl)
{
    if (info == nullptr || slot < 1 || slot > kCardIrqSlots || lvl < 1 || lvl > 16)
        return -1;
    std::lock_guard<std::mutex> lk(info->m);
    info->untrust_lvl[slot - 1] = lvl;
    return 0;
}

u32 okl_card_irq_get_change_slot_bitmap(OBJ_CARD_IRQ_INFO *info)
{
    if (info == nullptr)
        return 0;
    std::lock_guard<std::mutex> lk(info->m);
    // Reading and clearing happen under one lock, so each flagged change is handed out once. Bits
    // outside the mask are dropped, not kept for later.
    const u32 bits = info->change_bitmap & info->available_mask;
    info->change_bitmap = 0;
    ++info->pass_count;
    return bits;
}

void sys_card_irq_work()
{
    if (m_card_irq_work_flag.load() == 0)
        return;
    // A missing record yields 0, and the loop then finds nothing to do.
    const u32 bits = okl_card_irq_get_change_slot_bitmap(m_card_irq_info.get());
    for (u32 slot = 1; slot <= matrixObj.slot_total_number && slot <= kCardIrqSlots; ++slot) {
        // Slot 3 is tested with bit 2, value 4. The loop bound of 17 slots keeps the shift within
        // 32 bits.
        if ((bits & (1u << (slot - 1))) == 0)
            continue;
        CModuleCard *card = okl_matrix_card(slot);
        if (card == nullptr)
            continue;
        const OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
        if (rec.card_status != em_matrix_card_normal)
            continue;
        if (rec.io_dir == em_matrix_in) {
            okl_card_work_normal_input(card, 0);
        } else if (rec.io_dir == em_matrix_out) {
            okl_card_work_normal_output(card);
        } else {
            syslog(LOG_ERR, "func=[%s]check Slot[%d] DIR Error; \n", __func__, static_cast<int>(slot));
            continue;
        }
        // A false result ends the whole pass. The bitmap was already taken, so the next pass does
        // not see the slots left over.
        if (!okl_hwsrv_sleep_ms(hwsrv::kCardIrqPauseMs))
            return;
    }
}
