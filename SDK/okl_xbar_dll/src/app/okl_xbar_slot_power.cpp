// Slot power (switched and forced settings), slot presence, the card interrupt-request
// bitmap and the power record written before a reboot.
#include <syslog.h>

#include "okl_dbTable.h"
#include "okl_exfunction.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_slot.h"

namespace {

// Excludes slot 0, which the setters below use for all slots but which has no single state to
// return.
bool card_slot(const OBJ_OKL_XBAR_HANDLE *h, u32 slot) { return slot >= 1 && slot <= h->slot_number; }

// A stored 0 or 1; anything else (no row, refused value, failed read) is unknown.
int on_off(int v) { return v == 0 || v == 1 ? v : -1; }

}  // namespace

// Switches the hardware first and stores the setting afterwards, outside the lock. If the lock
// fails, the table keeps its old value; if storing fails, the power has already been switched.
int okl_xbar_set_slot_power(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, EM_MATRIX_POWER_STATE power_state)
{
    if (handle == nullptr || slot_id > handle->slot_number)
        return -2;
    // The unknown state is refused here because a switch needs a definite on or off; the forced
    // setting below accepts it.
    if (power_state != em_matrix_poweroff && power_state != em_matrix_poweron)
        return -2;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        if (slot_id == 0)
            okl_exf_board_power_all(handle->sppfd, power_state == em_matrix_poweron ? em_exf_board_power_on
                                                                                    : em_exf_board_power_off);
        else
            okl_exf_board_power(handle->sppfd, static_cast<s32>(slot_id), static_cast<u8>(power_state));
    }
    const int work = power_state == em_matrix_poweron ? 1 : 0;
    // The all-slots switch covers the register bits of slots 1 to 17 on either chassis.
    const u32 first = slot_id == 0 ? 1 : slot_id;
    // For slot 0 the loop runs to slot 17 even if slot_number is smaller; for a single slot, first
    // and last are equal and it runs once.
    const u32 last = slot_id == 0 ? OKL_EXF_CARD_SLOT_MAX : slot_id;
    int rc = 0;
    for (u32 s = first; s <= last; ++s) {
        // One failed row does not stop the loop: the remaining slots are still stored and -8 is
        // returned at the end.
        if (okl_db_card_set_power_work(static_cast<int>(s), work) != 0)
            rc = -8;
    }
    return rc;
}

// Answers from the stored setting without asking the hardware, so it needs no lock.
int okl_xbar_get_slot_power(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || !card_slot(handle, slot_id))
        return -1;
    return on_off(okl_db_card_get_power_work(static_cast<int>(slot_id)));
}

int okl_xbar_get_slot_force_power_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || !card_slot(handle, slot_id))
        return -1;
    return on_off(okl_db_card_get_power_status(static_cast<int>(slot_id)));
}

// Changes only the database: no slot is switched here and no lock is taken.
int okl_xbar_set_slot_force_power_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id,
                                        EM_MATRIX_POWER_STATE power_state)
{
    if (handle == nullptr || slot_id > handle->slot_number)
        return -2;
    // The unknown state is a legal value here, as it removes a forced setting.
    if (power_state != em_matrix_poweroff && power_state != em_matrix_poweron &&
        power_state != em_matrix_powerunknow)
        return -2;
    const u32 first = slot_id == 0 ? OKL_EXF_CARD_SLOT_MAX : slot_id;
    const u32 last = slot_id == 0 ? 1 : slot_id;
    int rc = 0;
    // Counts down with an unsigned number, which ends only because last is at least 1: for slot 0
    // it runs from 17 to 1 and stops when s becomes 0. With a last of 0 the test would always
    // hold.
    for (u32 s = first; s >= last; --s) {
        if (okl_db_card_set_power_status(static_cast<int>(s), power_state) != 0)
            rc = -8;
    }
    return rc;
}

// Checks against the highest slot id, not slot_number, so slots beyond the card slots can be
// queried too.
int okl_xbar_get_slot_online_state(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || slot_id < 1 || slot_id > OKL_EXF_SLOT_MAX)
        return -1;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -1;
    // An answer other than 1 counts as absent; -1 is kept for bad arguments and a failed lock.
    return okl_exf_board_is_online(handle->sppfd, slot_id) == 1 ? 1 : 0;
}

u32 okl_xbar_get_hard_inner_signal(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return 0;
    u32 req;
    {
        // The lock covers only the register read and is gone before the database is queried for
        // each slot.
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return 0;
        req = okl_exf_board_req(handle->sppfd);
    }
    // Only second-generation cards raise requests that mean something to the core.
    for (u32 s = 1; s <= handle->slot_number; ++s) {
        // Slot s owns bit s - 1, so a slot 3 that is not second generation clears 0x4. A slot
        // whose generation lookup returns something else is masked out as well.
        if (okl_db_card_get_generation(static_cast<int>(s)) != em_matrix_card_gen_2)
            req &= ~(1u << (s - 1));
    }
    return req;
}

// Gives the caller no result: with a NULL handle or a failed lock nothing is written.
void okl_xbar_save_powerstatus(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return;
    okl_exf_save_powerstatus();
}
