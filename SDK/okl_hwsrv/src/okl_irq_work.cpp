// The inner-signal thread of the hardware server.
#include "okl_irq_work.h"

#include <syslog.h>

#include "okl_card_network.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

namespace {

// The top bit of the 16-bit parameter tells start from end and the rest is the slot: 0x8003 starts
// an update on slot 3, 0x0003 ends it.
constexpr u32 kIapStartBit = 0x8000;
constexpr u32 kIapSlotMask = 0x7FFF;

// True means that the signal is used up and the caller must stop. That includes a reset for a slot
// without a card object, which is logged and dropped.
bool card_factory_reset(const OKL_XBAR_OBJ_SIGNAL_FLAG *sig)
{
    if ((sig->sig_bit_map & OKL_XBAR_ISIG_CARD_PARAM) == 0 ||
        OKL_XBAR_ISIG_HI8(sig->src_parameter) != em_matrix_card_param_irq_reset)
        return false;
    const u32 slot = OKL_XBAR_ISIG_MID8(sig->src_parameter);
    CModuleCard *card = okl_matrix_card(slot);
    if (card == nullptr) {
        syslog(LOG_WARNING, "func=[%s]Card Factory IRQ for slot %d dropped", "pthread_irq_work",
               static_cast<int>(slot));
        return true;
    }
    syslog(LOG_INFO, "func=[%s]Slot[%d], Card Factory IRQ;", "pthread_irq_work", static_cast<int>(slot));
    // State and reset mark change under one lock, so the card thread sees both or neither.
    // okl_card_work_init later reads the mark, gives input ports their default EDID and clears it.
    CardLock lk(card->opt_mutex);
    okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
    card->reset_flag = 1;
    return true;
}

// Both lock flags go up first, so the card thread begins no new pass and this thread discards
// further signals. The reboot flag then ends the loops, and the power status is saved last.
void reboot_request()
{
    syslog(LOG_NOTICE, "func=[%s]GET REBOOT irq", "pthread_irq_work");
    matrixObj.own_devblock_flag = 1;
    matrixObj.app_devblock_flag = 1;
    m_sys_reboot_flag = kRebootRequested;
    okl_xbar_save_powerstatus(matrixObj.pmatrixDllHandle);
}

void firmware_update(u32 param)
{
    const u32 slot = param & kIapSlotMask;
    CModuleCard *card = okl_matrix_card(slot);
    if (card == nullptr)
        return;
    CardLock lk(card->opt_mutex);
    if (param & kIapStartBit) {
        syslog(LOG_INFO, "func=[%s]Slot[%d] Start IAP; \n", "pthread_irq_work", static_cast<int>(slot));
        // Only a normal card enters the update state. A start for a card in another state is
        // logged and changes nothing.
        if (card->obj_attribute.card_status == em_matrix_card_normal) {
            card->time_step_start = okl_hwsrv_now_us();
            okl_card_set_workstatus(card, em_matrix_card_iap, em_card_irq_dont_setting);
        }
    } else {
        syslog(LOG_INFO, "func=[%s]Slot[%d] End IAP; \n", "pthread_irq_work", static_cast<int>(slot));
        // Only a card that is in the update state returns to init, so a stray end does not restart
        // a working card. Setting the time makes init wait its full 3 s from here.
        if (card->obj_attribute.card_status == em_matrix_card_iap) {
            card->time_step_start = okl_hwsrv_now_us();
            okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
        }
    }
}

// eth1 changed: every slot's card gets its derived value again and resets its network
// port, whatever card the slot holds.
void eth1_changed(u32 code)
{
    // The MAC has its own path. A change of address, mask or gateway alone sends all three again,
    // because they are derived together.
    const bool mac = code == em_okl_sys_param_eth1mac;
    if (!mac && code != em_okl_sys_param_eth1 && code != em_okl_sys_param_eth1ip &&
        code != em_okl_sys_param_eth1mask && code != em_okl_sys_param_eth1gateway)
        return;
    // The running test is repeated for each slot, so a stop or reboot request ends the round
    // early.
    for (u32 slot = 1; slot <= matrixObj.slot_total_number && okl_hwsrv_working(); ++slot) {
        CModuleCard *card = okl_matrix_card(slot);
        if (card == nullptr)
            continue;
        if (mac)
            okl_card_work_auto_set_netmac(card);
        else
            okl_card_work_auto_set_netip(card);
        // The port is reset after the new value has been sent, one slot at a time.
        okl_xbar_card_net_operate(matrixObj.pmatrixDllHandle, slot, em_matrix_net_port_reset);
    }
}

}  // namespace

// The order matters: a factory reset is consumed first, then a reboot may be held back, and only
// what remains is passed to the applications and then acted on here.
void okl_irq_work_event(OKL_XBAR_OBJ_SIGNAL_FLAG *sig)
{
    sig->src = em_matrix_sig_src_core;
    // Consumed whole: none of its bits reaches the applications.
    if (card_factory_reset(sig))
        return;
    // A reset asked for while an upload is in progress waits for its end: neither passed on
    // nor prepared for now (okl_hub carries it out once the upload is over).
    if ((sig->sig_bit_map & OKL_XBAR_ISIG_REBOOT) &&
        okl_xbar_upload_hold_reboot(matrixObj.pmatrixDllHandle, sig->src_parameter) == 1) {
        syslog(LOG_NOTICE, "func=[%s]REBOOT irq %u waits for the upload in progress", "pthread_irq_work",
               sig->src_parameter);
        return;
    }
    // Applications are told before the server acts, so a reboot reaches them before the flags stop
    // the threads. A failed send is only logged and the server's own handling goes on.
    const int rc = okl_xbar_set_inner_signal_toAPP(matrixObj.pmatrixDllHandle, sig);
    if (rc != 0)
        syslog(LOG_ERR, "func=[%s]server send to app sig err res=%d", "pthread_irq_work", rc);
    // A reboot ends the handling: update or parameter bits in the same signal are not acted on.
    if (sig->sig_bit_map & OKL_XBAR_ISIG_REBOOT) {
        reboot_request();
        return;
    }
    // These two tests are independent, so a signal carrying both bits is handled for both, each
    // reading its own fields from the one parameter.
    if (sig->sig_bit_map & OKL_XBAR_ISIG_IAP)
        firmware_update(sig->src_parameter);
    if (sig->sig_bit_map & OKL_XBAR_ISIG_SYS_PARAM)
        eth1_changed(OKL_XBAR_ISIG_MID8(sig->src_parameter));
}

void pthread_irq_work()
{
    while (okl_hwsrv_working()) {
        okl_hwsrv_sleep_ms(hwsrv::kIrqReceivePauseMs);
        // Cleared for each round, so no bits of an earlier signal remain.
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        if (okl_xbar_get_inner_signal_fromAPP(matrixObj.pmatrixDllHandle, &sig) != 1)
            continue;
        // The signal has already been taken when the flags are tested, so one that arrives during
        // start-up or while an application holds the device lock is discarded, not kept for later.
        if (matrixObj.own_devblock_flag.load() == 1 || matrixObj.app_devblock_flag.load() == 1)
            continue;
        okl_irq_work_event(&sig);
    }
    syslog(LOG_INFO, "func=[%s]irq work child thread over!! \n", __func__);
}
