// The card object: reset, state changes and the events the server raises itself.
#include "okl_module_card.h"

#include <sys/time.h>
#include <syslog.h>

#include "okl_card_irq.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

// Keeps a card object in memory in step with its rows in the state database and raises the
// matching events. State changes run through okl_card_set_workstatus, which rewrites the port rows
// and the card record, decides whether an event goes out and restarts the wait clock. The
// functions that touch a card's state lock its recursive opt_mutex, so they can call each other
// and be called with it held. After okl_card_set_default the caller has to fill in the handle and
// slot number, as build_cards does, before any state change.
void okl_card_set_default(CModuleCard *card)
{
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    card->pmatrixDllHandle = nullptr;
    card->obj_attribute = OKL_XBAR_OBJ_CARD{};
    okl_xbar_set_cardObj_default(&card->obj_attribute);
    // Offline makes the main loop treat a card already in its slot as newly arrived, which gets it
    // powered and put into init.
    card->obj_attribute.card_status = em_matrix_card_offline;
    card->port_number = kCardPorts;
    for (auto &s : card->insignal_obj) {
        s = OKL_XBAR_OBJ_INPUT_SIGNAL{};
        okl_xbar_set_insignalObj_default(&s);
    }
    for (auto &d : card->outdisplay_obj) {
        d = OKL_XBAR_OBJ_OUTPUT_DISPLAY{};
        okl_xbar_set_outdisplayObj_default(&d);
    }
    card->ss_change_flag[0] = card->ss_change_flag[1] = -1;
    card->iap_flag = 0;
    card->reset_flag = 0;
    card->init_flag = 0;
    card->power_force_status = em_matrix_powerunknow;
    card->power_work_status = em_matrix_powerunknow;
    card->loop_number = 0;
    card->time_out = hwsrv::kPollPeriodMs;
    card->time_step_start = okl_hwsrv_now_us();
}

// Changes memory only. The database row and the event are left to okl_card_set_workstatus, which
// okl_card_set_uarterror_status calls straight afterwards.
void okl_card_set_default_attribute(CModuleCard *card, EM_MATRIX_CARD_STATE state)
{
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    okl_xbar_set_cardObj_default(&card->obj_attribute);
    card->obj_attribute.card_status = state;
    card->ss_change_flag[0] = card->ss_change_flag[1] = -1;
}

void okl_card_set_workpower(CModuleCard *card, EM_MATRIX_POWER_STATE power)
{
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    card->power_work_status = power;
}

// Unlike the setters, this needs a non-null card. The result is a snapshot that another thread may
// outdate once the lock is released.
EM_MATRIX_CARD_STATE okl_card_get_workstatus(CModuleCard *card)
{
    CardLock lk(card->opt_mutex);
    return card->obj_attribute.card_status;
}

OKL_XBAR_OBJ_CARD okl_card_get_attribute(CModuleCard *card)
{
    CardLock lk(card->opt_mutex);
    return card->obj_attribute;
}

void okl_card_set_db_port_record_default(OBJ_OKL_XBAR_HANDLE *handle, u32 slot)
{
    // Slot 3 covers ports 5 and 6. For slot 0 the unsigned start wraps to the largest value, so
    // the loop body does not run.
    for (u32 port = 2 * slot - 1; port <= 2 * slot; ++port) {
        OKL_XBAR_OBJ_INPUT_SIGNAL in{};
        okl_xbar_set_insignalObj_default(&in);
        in.port_id = port;
        okl_xbar_set_port_input_signal_information(handle, port, &in);
        OKL_XBAR_OBJ_OUTPUT_DISPLAY out{};
        okl_xbar_set_outdisplayObj_default(&out);
        out.port_id = port;
        okl_xbar_set_port_output_display_information(handle, port, &out);
    }
}

void okl_card_work_status_change_irq(CModuleCard *card)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.src = em_matrix_sig_src_core;
    sig.thread_id = 0;
    sig.src_parameter = card->obj_attribute.slot_id;
    sig.sig_bit_map = OKL_XBAR_ISIG_CARD_STATE;
    okl_xbar_set_inner_signal_toAPP(card->pmatrixDllHandle, &sig);
}

void okl_port_status_change_irq(CModuleCard *card, u32 port, matrix_sig_t bits)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.src = em_matrix_sig_src_subboard;
    sig.thread_id = 0;
    sig.src_parameter = port;
    sig.sig_bit_map = bits;
    okl_xbar_set_inner_signal_toAPP(card->pmatrixDllHandle, &sig);
}

void okl_card_set_workstatus(CModuleCard *card, EM_MATRIX_CARD_STATE state, EM_MODULE_CARD_IRQ_SET_OPT set_irq)
{
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    const u32 slot = card->obj_attribute.slot_id;
    // The library may alter the record it is given, so it gets a copy; the object takes over the
    // result at the end.
    OKL_XBAR_OBJ_CARD copy = card->obj_attribute;
    copy.card_status = state;
    card->obj_attribute.card_status = state;
    card->loop_number = 0;

    // Runs on every call, even when the state stays the same, so port details have to be published
    // again after any state change.
    okl_card_set_db_port_record_default(card->pmatrixDllHandle, slot);
    // A card that is not normal is stored as the defaults; the copy comes back reset.
    okl_xbar_set_card_information(card->pmatrixDllHandle, slot, &copy);
    okl_card_irq_set_slot_untrust_lvl(m_card_irq_info.get(), slot, 1);

    // Entering a firmware update is silent whatever the caller asked for, and iap_flag carries
    // that silence into the following states.
    if (state == em_matrix_card_iap) {
        set_irq = em_card_irq_dont_setting;
        card->iap_flag = 1;
    }
    if (set_irq == em_card_irq_setting) {
        // After iap, the sequence init then normal raises nothing, and normal clears the flag.
        // With init then offline, the offline raises the event and clears the flag. A change made
        // with em_card_irq_dont_setting leaves the flag set.
        if (card->iap_flag == 1) {
            // Back from a firmware update: init and normal stay silent.
            if (state == em_matrix_card_normal) {
                card->iap_flag = 0;
            } else if (state != em_matrix_card_init) {
                card->iap_flag = 0;
                okl_card_work_status_change_irq(card);
            }
        } else {
            okl_card_work_status_change_irq(card);
        }
    }
    // Marks a slot that fell below init during start-up, so that sys_card_init_check_flag can
    // count it. A slot already at kInitFlagFinished is left alone and so is not counted twice.
    if (state < em_matrix_card_init && card->init_flag < kInitFlagFinished) {
        card->init_flag = kInitFlagOffline;
        syslog(LOG_INFO, "func=[%s]Slot[%d], init_flag = %d;\n", __func__, static_cast<int>(slot), card->init_flag);
    }
    // Taken after the database writes, so that their duration does not eat into the new wait.
    card->time_step_start = okl_hwsrv_now_us();
    card->loop_number = 0;
    // Memory now equals what was stored. The event may already be out, but readers using the
    // locked getters wait until this is done.
    card->obj_attribute = copy;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    syslog(LOG_INFO, "func=[%s]Slot[%d], workstatus change to %d [TIME:%ld.%ld];\n", __func__, static_cast<int>(slot),
           static_cast<int>(state), static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

void okl_card_set_uarterror_status(CModuleCard *card)
{
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    // An object without a slot number has no row to write.
    if (card->obj_attribute.slot_id == 0)
        return;
    // The record is reset first, because okl_card_set_workstatus copies whatever the record holds
    // and stores that.
    okl_card_set_default_attribute(card, em_matrix_card_uart_error);
    card->reset_flag = 0;
    okl_card_set_workstatus(card, em_matrix_card_uart_error, em_card_irq_setting);
}

int okl_card_work_check_waiting_out(s64 start, unsigned long ms)
{
    // The start must come from okl_hwsrv_now_us. A limit of 2000 ms is reached at exactly
    // 2,000,000 us, and a limit of 0 at once. Widening before the multiplication avoids overflow
    // where unsigned long has 32 bits.
    return okl_hwsrv_now_us() - start >= static_cast<s64>(ms) * 1000 ? 1 : 0;
}
