// The card work thread and the steps of the card state machine.
//
// Card exchanges run without the card's mutex; the state is checked again under it
// afterwards, so that an answer to a card that was removed or reset meanwhile (by the
// main loop or the inner-signal thread) changes nothing.
#include "okl_card_work.h"

#include <syslog.h>

#include <array>

#include "okl_card_irq.h"
#include "okl_card_network.h"
#include "okl_card_poll.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"
#include "okl_startup.h"

namespace {

constexpr u32 kEdidBytes = 256;

u32 g_next_card = 0;  // card thread only

// The inner-signal thread writes time_step_start under the same mutex, so it is read under it as
// well.
s64 wait_start(CModuleCard *card)
{
    CardLock lk(card->opt_mutex);
    return card->time_step_start;
}

// Copies the port's default EDID over its input EDID after a 3 s wait. The wait blocks the card
// thread, about 6 s for the two ports of a slot, so the caller must not hold the card's mutex. If
// the server stops during the wait, nothing is written.
void restore_default_input_edid(OBJ_OKL_XBAR_HANDLE *h, u32 port)
{
    if (!okl_hwsrv_sleep_ms(hwsrv::kFactoryEdidWaitMs))
        return;
    std::array<u8, kEdidBytes> edid;
    edid.fill(0xFF);
    if (okl_xbar_get_port_edid(h, port, em_matrix_edid_default, edid.data(), kEdidBytes) == 0)
        okl_xbar_set_port_edid(h, port, em_matrix_edid_in, edid.data(), kEdidBytes);
}

}  // namespace

// Once the wait is over, the card is read without the mutex and made normal under it. Network
// set-up, the status event and the work on both ports follow unlocked, and the first poll is timed
// last.
void okl_card_work_init(CModuleCard *card)
{
    if (!okl_card_work_check_waiting_out(wait_start(card), hwsrv::kInitWaitMs))
        return;
    OBJ_OKL_XBAR_HANDLE *h = card->pmatrixDllHandle;
    OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
    const u32 slot = rec.slot_id;
    const int rc = okl_xbar_get_card_information_fromHW(h, slot, &rec);
    {
        CardLock lk(card->opt_mutex);
        if (card->obj_attribute.card_status != em_matrix_card_init)
            return;
        // Each failure restarts the 3 s wait. With a limit of 3, counts 1 to 3 only try again and
        // the 4th gives 4 > 3, which puts the card in UART error.
        if (rc != 0) {
            card->time_step_start = okl_hwsrv_now_us();
            ++card->loop_number;
            if (card->loop_number > hwsrv::kInitFailLimit)
                okl_card_set_uarterror_status(card);
            return;
        }
        if (rec.type_id < 0 || rec.io_dir < 0) {
            // Not a failure: asked again later, without limit.
            card->time_step_start = okl_hwsrv_now_us();
            return;
        }
        // The read was given the whole record to fill, so the slot and the state are put back
        // before it replaces the card's attributes.
        rec.slot_id = slot;
        rec.card_status = em_matrix_card_init;
        card->obj_attribute = rec;
        syslog(LOG_INFO, "func=[%s]Slot[%d] type_id=%d, dir=%d;\n", __func__, static_cast<int>(slot), rec.type_id,
               static_cast<int>(rec.io_dir));
        okl_card_set_workstatus(card, em_matrix_card_normal, em_card_irq_dont_setting);
        // The first poll then compares with defaults and not with what was last seen in this slot.
        for (int i = 0; i < kCardPorts; ++i) {
            okl_xbar_set_insignalObj_default(&card->insignal_obj[i]);
            okl_xbar_set_outdisplayObj_default(&card->outdisplay_obj[i]);
        }
    }

    // The card is already normal here, so a failed set-up does not hold it back. The retry works
    // from this record and not from the live card.
    const OBJ_CARD_NET_SETUP net = okl_card_net_setup_of(card);
    if (okl_card_work_init_check_network_rec(&net) != 0) {
        syslog(LOG_WARNING, "func=[%s]slot%d network set-up failed: again in %ld s", __func__,
               static_cast<int>(slot), hwsrv::kNetRetrySeconds);
        okl_card_work_schedule_network_retry(&net);
    }
    okl_xbar_refresh_card_seamless_information(h, slot);

    s8 reset_flag;
    {
        CardLock lk(card->opt_mutex);
        if (card->iap_flag == 1) {
            card->iap_flag = 0;  // back from a firmware update: no event
        } else {
            okl_card_work_status_change_irq(card);
            syslog(LOG_INFO, "func=[%s]Send IRQ Slot[%d] Status Change;", __func__, static_cast<int>(slot));
        }
        // Copied out so that the port loop, which may sleep for seconds, runs without the mutex.
        reset_flag = card->reset_flag;
    }
    // Slot 3 covers ports 5 and 6. Link mode is not looked at here, so both ports are handled even
    // on a dual-link card.
    for (u32 port = 2 * slot - 1; port <= 2 * slot; ++port) {
        if (rec.io_dir == em_matrix_in) {
            if (reset_flag == 1)
                restore_default_input_edid(h, port);
            okl_xbar_broadcast_input_signal_change(h, port);
        } else if (rec.io_dir == em_matrix_out) {
            okl_xbar_resend_switch_command(h, port);
        }
    }
    // The reset mark is cleared only after both ports have had their EDID. The longer first period
    // applies once; okl_card_work_normal then sets the regular one.
    CardLock lk(card->opt_mutex);
    card->ss_change_flag[0] = card->ss_change_flag[1] = -1;
    card->reset_flag = 0;
    card->time_out = hwsrv::kFirstPollMs;
}

void okl_card_work_normal(CModuleCard *card)
{
    s64 start;
    unsigned long period;
    {
        CardLock lk(card->opt_mutex);
        // A time_out of 0 set elsewhere brings the next poll forward, but no closer than 1000 ms
        // after the last step.
        if (card->time_out < hwsrv::kPollFloorMs)
            card->time_out = hwsrv::kPollFloorMs;
        start = card->time_step_start;
        period = card->time_out;
    }
    if (!okl_card_work_check_waiting_out(start, period))
        return;
    const OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
    if (rec.io_dir == em_matrix_in)
        okl_card_work_normal_input(card, 1);
    else if (rec.io_dir == em_matrix_out)
        okl_card_work_normal_output(card);
    CardLock lk(card->opt_mutex);
    // The period counts from the end of the poll, whatever its result, so a slow exchange does not
    // lead to polls back to back.
    card->time_out = hwsrv::kPollPeriodMs;
    card->time_step_start = okl_hwsrv_now_us();
}

// The read only probes whether the card answers; its content is discarded. A good answer sends the
// card back through init, which reads it afresh, and a failed one restarts the 5 s wait without
// limit.
void okl_card_work_uarterror(CModuleCard *card)
{
    if (!okl_card_work_check_waiting_out(wait_start(card), hwsrv::kUartErrorRetryMs))
        return;
    OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
    const int rc = okl_xbar_get_card_information_fromHW(card->pmatrixDllHandle, rec.slot_id, &rec);
    CardLock lk(card->opt_mutex);
    if (card->obj_attribute.card_status != em_matrix_card_uart_error)
        return;
    if (rc == 0) {
        okl_card_set_default_attribute(card, em_matrix_card_init);
        okl_card_set_workstatus(card, em_matrix_card_init, em_card_irq_setting);
    } else {
        card->time_step_start = okl_hwsrv_now_us();
    }
}

void okl_card_work_process(CModuleCard *card)
{
    switch (okl_card_get_workstatus(card)) {
    case em_matrix_card_init:
        okl_card_work_init(card);
        break;
    case em_matrix_card_normal:
        okl_card_work_normal(card);
        break;
    case em_matrix_card_uart_error:
        okl_card_work_uarterror(card);
        break;
    // A card in em_matrix_card_iap ends here, so it is not addressed during its firmware update
    // until the inner-signal thread moves it to init.
    default:
        break;
    }
}

int okl_card_work_pass()
{
    const u32 n = matrixObj.slot_total_number;
    // Keeps the index below inside the array while the card objects are not all there.
    if (n == 0 || matrixObj.card_obj_array.size() < n)
        return hwsrv::kCardPassPauseMs;
    // During start-up a finished card is passed over at once, so that the next one that
    // still has work is reached without a pause in between.
    for (u32 tried = 0; tried < n; ++tried) {
        // The slot total is read anew on each pass, so the saved index is reduced again before
        // use.
        CModuleCard *card = matrixObj.card_obj_array[g_next_card % n].get();
        g_next_card = (g_next_card + 1) % n;
        bool finished;
        {
            CardLock lk(card->opt_mutex);
            finished = card->init_flag >= kInitFlagFinished;
        }
        // With 4 slots, the index at 1 and slots 2 and 3 finished, indexes 1 and 2 are passed
        // over, index 3 is worked on and the next pass begins at 0. Once start-up is over,
        // finished cards are visited like the others.
        if (matrixObj.own_devblock_flag.load() == 1 && finished)
            continue;
        okl_card_work_process(card);
        // Called after the step, so that it judges the state the step has just left.
        sys_card_init_check_flag(card);
        return hwsrv::kCardPassPauseMs;
    }
    // Every slot finished while the counts differ: only the time rule can end start-up,
    // and the thread must not spin until then.
    okl_startup_check_end();
    return hwsrv::kCardPassPauseMs;
}

void pthread_card_work()
{
    while (okl_hwsrv_working()) {
        if (matrixObj.app_devblock_flag.load() == 1) {
            okl_hwsrv_sleep_ms(hwsrv::kAppLockPollMs);
            continue;
        }
        // Card interrupts are served only after start-up, ahead of the regular visit.
        if (matrixObj.own_devblock_flag.load() == 0)
            sys_card_irq_work();
        okl_hwsrv_sleep_ms(okl_card_work_pass());
    }
    syslog(LOG_INFO, "func=[%s]card work child thread over!! \n", __func__);
}
