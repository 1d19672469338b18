// Main loop: presence changes, slot power reconciliation and the application-lock watch.
#include "okl_manager.h"

#include <sys/time.h>
#include <syslog.h>

#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

namespace {

// Walks the slots in a ring and compares the presence read from the core with the state stored in
// each card. When the two disagree, okl_manager_ack_change handles the arrival or removal; when
// they agree, okl_manager_power only looks for a changed forced power. Both set power through
// slot_power and state through okl_card_set_workstatus, under the card's opt_mutex. The card array
// and slot count must be in place before the loop starts, because the count is read once.
constexpr u32 kNetSwitchBoard = 18;
constexpr u8 kVlanDefault = 2;

// The forced power of a slot: 0 off, 1 on, anything else automatic (-1).
EM_MATRIX_POWER_STATE forced_power(OBJ_OKL_XBAR_HANDLE *h, u32 slot)
{
    // Any result other than the two named states, a negative one included, counts as automatic, so
    // presence alone then decides the power.
    const int v = okl_xbar_get_slot_force_power_state(h, slot);
    if (v == em_matrix_poweroff || v == em_matrix_poweron)
        return static_cast<EM_MATRIX_POWER_STATE>(v);
    return em_matrix_powerunknow;
}

// Pairs the core call with power_work_status, which okl_manager_power reads later to tell whether
// the card was already on. Callers already hold opt_mutex; okl_card_set_workpower takes it again,
// which works because the mutex is recursive.
void slot_power(CModuleCard *card, EM_MATRIX_POWER_STATE power)
{
    okl_xbar_set_slot_power(card->pmatrixDllHandle, card->obj_attribute.slot_id, power);
    okl_card_set_workpower(card, power);
}

// Here src_parameter is a slot number, whereas okl_port_status_change_irq sends a port number with
// the same source; the signal bit tells them apart.
void slot_ack_irq(CModuleCard *card, u32 slot)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.src = em_matrix_sig_src_subboard;
    sig.thread_id = 0;
    sig.src_parameter = slot;
    sig.sig_bit_map = OKL_XBAR_ISIG_SLOT_ACK;
    okl_xbar_set_inner_signal_toAPP(card->pmatrixDllHandle, &sig);
}

void log_app_lock(int locked)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    if (locked)
        syslog(LOG_NOTICE, "func=[%s]APP LOCK Device = %ld.%ld;\n", "okl_manager_main_loop",
               static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
    else
        syslog(LOG_NOTICE, "func=[%s]APP UNLOCK Device = %ld.%ld;\n", "okl_manager_main_loop",
               static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

// Outside start-up: follows the applications' device lock; true while one holds it.
bool application_holds_lock()
{
    // During start-up the server itself holds the lock. Without this test the loop could take that
    // for an application's lock and pause before powering the cards.
    if (matrixObj.own_devblock_flag.load() != 0)
        return false;
    const int v = okl_xbar_get_devlock(matrixObj.pmatrixDllHandle);
    // A result other than 0 or 1 keeps the last known state. Reads of 1, 1, -1, 0 log a lock once,
    // still return true for the third, and log the unlock at the fourth.
    if ((v == 0 || v == 1) && v != matrixObj.app_devblock_flag.load()) {
        matrixObj.app_devblock_flag = static_cast<u8>(v);
        log_app_lock(v);
    }
    return matrixObj.app_devblock_flag.load() == 1;
}

}  // namespace

void okl_manager_ack_change(CModuleCard *card, int present)
{
    OBJ_OKL_XBAR_HANDLE *h = card->pmatrixDllHandle;
    const u32 slot = card->obj_attribute.slot_id;
    const EM_MATRIX_POWER_STATE force = forced_power(h, slot);
    bool vlan = false;
    {
        CardLock lk(card->opt_mutex);
        // Recorded here so that okl_manager_power finds no difference on the next pass and does
        // not apply the same setting again.
        card->power_force_status = force;
        if (force == em_matrix_poweroff) {
            slot_power(card, em_matrix_poweroff);
            okl_card_set_workstatus(card, present ? em_matrix_card_power_down : em_matrix_card_offline,
                                    em_card_irq_setting);
        } else if (force == em_matrix_poweron) {
            slot_power(card, em_matrix_poweron);
            okl_card_set_workstatus(card, present ? em_matrix_card_init : em_matrix_card_offline,
                                    em_card_irq_setting);
        } else if (present) {
            slot_power(card, em_matrix_poweron);
            okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
        } else {
            slot_power(card, em_matrix_poweroff);
            card->reset_flag = 0;
            okl_card_set_workstatus(card, em_matrix_card_offline, em_card_irq_setting);
            // Only noted here; the VLAN calls follow once the mutex is released.
            vlan = true;
        }
    }
    // The switch port of an emptied slot goes back to the default VLAN.
    if (vlan && okl_xbar_get_card_infor_version(h, kNetSwitchBoard) != 0)
        okl_xbar_set_netswitch_vlan(h, static_cast<u16>(slot), &kVlanDefault, 1);
    // Sent last, after the new power and state are stored, so that a receiver reading the card
    // finds the result of the change.
    slot_ack_irq(card, slot);
}

void okl_manager_power(CModuleCard *card, int present)
{
    const u32 slot = card->obj_attribute.slot_id;
    const EM_MATRIX_POWER_STATE force = forced_power(card->pmatrixDllHandle, slot);
    CardLock lk(card->opt_mutex);
    // The usual way out. A fresh card holds em_matrix_powerunknow, which is also what automatic
    // gives, so an unforced slot does nothing here.
    if (force == card->power_force_status)
        return;
    card->power_force_status = force;
    // Must be read before slot_power overwrites it. It keeps a running card from being sent back
    // to init when, for example, automatic changes to forced on; a card coming back from forced
    // off does go to init.
    const bool was_on = card->power_work_status == em_matrix_poweron;
    if (force == em_matrix_poweroff) {
        slot_power(card, em_matrix_poweroff);
        if (present)
            okl_card_set_workstatus(card, em_matrix_card_power_down, em_card_irq_setting);
        else
            okl_card_set_workstatus(card, em_matrix_card_offline, em_card_irq_dont_setting);
    } else if (force == em_matrix_poweron) {
        slot_power(card, em_matrix_poweron);
        // An empty slot stays offline without an event, but the call still matters during
        // start-up: it sets init_flag to -101, which lets sys_card_init_check_flag count the slot.
        if (!present)
            okl_card_set_workstatus(card, em_matrix_card_offline, em_card_irq_dont_setting);
        else if (!was_on)
            okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
    } else if (present) {
        slot_power(card, em_matrix_poweron);
        if (!was_on)
            okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
    } else {
        slot_power(card, em_matrix_poweroff);
        okl_card_set_workstatus(card, em_matrix_card_offline, em_card_irq_dont_setting);
    }
}

void okl_manager_main_loop()
{
    const u32 n = matrixObj.slot_total_number;
    u32 index = 0;
    u32 unreadable = 0;
    while (m_sys_run_flag.load() != 0) {
        // With no slots, the modulo below would divide by zero and the array access would have no
        // element. A requested reboot leaves the loop idling until the run flag is cleared.
        if (m_sys_reboot_flag.load() == kRebootRequested || n == 0) {
            okl_hwsrv_sleep_ms(hwsrv::kMainLoopPauseMs);
            continue;
        }
        if (application_holds_lock()) {
            okl_hwsrv_sleep_ms(hwsrv::kAppLockPollMs);
            continue;
        }
        // One slot per 100 ms: the pause makes up the pass to its period.
        const s64 pass_start = okl_hwsrv_now_ms();
        CModuleCard *card = matrixObj.card_obj_array[index].get();
        // Advanced before the presence read, so that the continue for an unreadable slot moves on
        // instead of retrying it.
        index = (index + 1) % n;
        const int present = okl_xbar_get_slot_online_state(card->pmatrixDllHandle, card->obj_attribute.slot_id);
        if (present < 0) {
            // Next slot at once, but not a whole round of unreadable slots at full speed.
            if (++unreadable < n)
                continue;
            // With 8 slots, seven unreadable reads in a row pass without a pause and the eighth
            // sleeps; one readable slot restarts the count.
            unreadable = 0;
            okl_hwsrv_sleep_ms(hwsrv::kMainLoopPauseMs);
            continue;
        }
        unreadable = 0;
        // Only offline stands for an empty slot. A powered-down or UART-error card is not offline,
        // so its removal still goes through okl_manager_ack_change.
        const bool offline = okl_card_get_workstatus(card) == em_matrix_card_offline;
        if (present == 1) {
            if (offline)
                okl_manager_ack_change(card, 1);
            else
                okl_manager_power(card, 1);
        } else {
            if (!offline)
                okl_manager_ack_change(card, 0);
            else
                okl_manager_power(card, 0);
        }
        const s64 spent = okl_hwsrv_now_ms() - pass_start;
        // A pass that took 30 ms sleeps 70 ms; one that took 130 ms sleeps 0, which returns at
        // once.
        okl_hwsrv_sleep_ms(spent < hwsrv::kMainLoopPauseMs ? hwsrv::kMainLoopPauseMs - spent : 0);
    }
}
