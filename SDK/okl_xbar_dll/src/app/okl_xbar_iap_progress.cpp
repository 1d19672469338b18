// Progress of a card firmware update: the tabcard columns any process can read, the start
// and end events of the hardware server, and the controller side of the UART speed.
#include <syslog.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "okl_baseuart.h"
#include "okl_dbTableCard.h"
#include "okl_inner_prtl.h"
#include "okl_xbar_iap_intra.h"

namespace okl_xbar::iap {

namespace {
constexpr unsigned kBeforeStartMs = 10;
constexpr unsigned kAfterStartMs = 50;
constexpr u32 kStartBit = 0x8000u;
}  // namespace

void pause_ms(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void set_progress(u32 slot_id, int pct)
{
    okl_db_card_set_iap_process_precent(static_cast<int>(slot_id), std::clamp(pct, 0, 100));
}

int progress(u32 slot_id)
{
    const int v = okl_db_card_get_iap_process_precent(static_cast<int>(slot_id));
    return v < 0 ? 0 : v;
}

void announce_start(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    // Percent first: a reader that sees the flag never sees the last update's 100.
    set_progress(slot_id, 0);
    okl_db_card_set_iap_process_flag(static_cast<int>(slot_id), 1);
    pause_ms(kBeforeStartMs);
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_IAP, (slot_id & 0xFFFFu) | kStartBit);
    pause_ms(kAfterStartMs);
}

void announce_end(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    okl_db_card_set_iap_process_flag(static_cast<int>(slot_id), 0);
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_IAP, slot_id & 0x7FFFu);
}

int set_controller_speed(OBJ_OKL_XBAR_HANDLE *handle, long speed)
{
    const int rc = okl_buart_set_speed(handle->comfd, speed);
    // The frame layer bounds its receives by the line speed; it must follow every change.
    if (rc == 0)
        okl_inprtl_set_line_speed(speed);
    return rc;
}

}  // namespace okl_xbar::iap

int okl_xbar_get_iap_process_PCT(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || slot_id < 1 || slot_id > OKL_XBAR_IAP_SLOT_MAX)
        return -2;
    const int v = okl_db_card_get_iap_process_precent(static_cast<int>(slot_id));
    return v < 0 ? -12 : v;
}

int okl_xbar_get_iap_process_slotID(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -2;
    const int slot = okl_db_card_who_iap();
    return slot < 0 ? 0 : slot;
}

int okl_xbar_iap_end_abandoned(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || slot_id < 1 || slot_id > OKL_XBAR_IAP_SLOT_MAX)
        return -2;
    syslog(LOG_WARNING, "func=[%s]Slot[%u] update left open by an ended process: ended", __func__, slot_id);
    okl_xbar::iap::announce_end(handle, slot_id);
    return 0;
}
