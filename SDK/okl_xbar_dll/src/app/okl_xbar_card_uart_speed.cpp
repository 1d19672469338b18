// The fastest card UART speed a card accepts for firmware transfers.
#include <syslog.h>

#include <algorithm>
#include <array>

#include "okl_xbar_card_info.h"
#include "okl_exfunction.h"
#include "okl_prtl_iap.h"

namespace {
// Asks the card in a slot which UART speeds it supports and answers 230400 if that speed is
// listed, otherwise 19200. The query runs under the hardware lock, with the route to the slot
// open, and the reply is judged after the lock is released.
constexpr u8 kSpeedId230400 = 6;
constexpr int kSpeedFast = 230400;
constexpr int kSpeedDefault = 19200;
}  // namespace

int okl_xbar_get_card_uart_maxspeed(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || slot_id == 0 || slot_id > handle->slot_number)
        return -2;
    // The lock is held by hand, so each return from here on has to release it first.
    if (okl_xbar_lock(handle, 0) != 0)
        return -5;
    if (okl_exf_board_is_online(handle->sppfd, slot_id) != 1) {
        okl_xbar_unlock(handle);
        syslog(LOG_ERR, "func=[%s]slot[%d] don't have card! \n", __func__, static_cast<int>(slot_id));
        return -2;
    }
    if (okl_exf_board_uartpipe_open(handle->sppfd, static_cast<int>(slot_id) - 1) != 0) {
        okl_xbar_unlock(handle);
        syslog(LOG_ERR, "func=[%s]slot[%d] switch inner uart ERR \n", __func__, static_cast<int>(slot_id));
        return -1;
    }
    std::array<u8, 16> ids{};
    u16 count = 0;
    const OKL_ERROR rc = okl_inner_prtl_update_get_uart_speed(ids.data(), static_cast<u16>(ids.size()), &count);
    // No route stays open past the lock: another process's exchange must not find it.
    okl_exf_board_uartpipe_all_close(handle->sppfd);
    okl_xbar_unlock(handle);
    // The reported count is capped at the array size: with a count of 20, only the 16 ids held are
    // searched.
    const auto end = ids.begin() + std::min<u16>(count, static_cast<u16>(ids.size()));
    if (rc == em_success && end != ids.begin() && std::find(ids.begin(), end, kSpeedId230400) != end)
        return kSpeedFast;
    // A failed query or an empty list also ends here, so it yields the default speed and not an
    // error code.
    return kSpeedDefault;
}
