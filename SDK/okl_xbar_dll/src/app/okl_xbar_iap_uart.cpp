// UART speed and packet size of a sub-chip update, agreed with the card. A list reply names
// the card's current setting first, then the settings it accepts.
#include <syslog.h>

#include <algorithm>
#include <array>

#include "okl_xbar_iap_intra.h"

namespace {

constexpr int kSetTries = 3;
constexpr int kConfirmTries = 3;
constexpr u16 kListLen = 16;

enum SpeedStep : int {
    kSpeedOk = 0,
    kSpeedNoList = 1,
    kSpeedEmptyList = 2,
    kSpeedNotOffered = 3,
    kSpeedCardRefused = 4,
    kSpeedController = 5,
    kSpeedNotConfirmed = 6,
};

using IdList = std::array<u8, kListLen>;

// Element 0 is the current setting, so the search starts at element 1 and a reply of one entry
// offers nothing. The count is clipped to the 16 bytes the array holds. With count 3 and ids {2,
// 5, 7}, 5 and 7 are offered and 2 is not.
bool offered(const IdList &ids, u16 count, u8 id)
{
    const auto end = ids.begin() + std::min<u16>(count, kListLen);
    return count > 1 && std::find(ids.begin() + 1, end, id) != end;
}

}  // namespace

int okl_ex_iap_update_subchip_set_uartspeed(OBJ_OKL_XBAR_HANDLE *handle, long speed_value)
{
    if (handle == nullptr)
        return kSpeedNoList;
    const u8 id = okl_inner_prtl_update_get_uart_speed_id(speed_value);
    IdList ids{};
    u16 count = 0;
    if (okl_inner_prtl_update_get_uart_speed(ids.data(), kListLen, &count) != em_success)
        return kSpeedNoList;
    if (count == 0)
        return kSpeedEmptyList;
    // The card already runs at this speed, so neither it nor the controller is switched.
    if (ids[0] == id)
        return kSpeedOk;
    if (!offered(ids, count, id))
        return kSpeedNotOffered;
    bool set = false;
    for (int i = 0; i < kSetTries && !set; ++i)
        set = okl_inner_prtl_update_set_uart_speed(id) == em_success;
    if (!set)
        return kSpeedCardRefused;
    // The card is switched first, because the request has to reach it at the old speed; the
    // controller follows only after the card has accepted.
    if (okl_xbar::iap::set_controller_speed(handle, speed_value) != 0) {
        syslog(LOG_ERR, "func=[%s]card UART set speed_%ld failed!", __func__, speed_value);
        return kSpeedController;
    }
    // Reading the list back over the switched link shows that both ends now agree. Clearing count
    // keeps the count of an earlier reply from passing for a new one.
    for (int i = 0; i < kConfirmTries; ++i) {
        count = 0;
        if (okl_inner_prtl_update_get_uart_speed(ids.data(), kListLen, &count) == em_success && count > 0 &&
            ids[0] == id)
            return kSpeedOk;
    }
    return kSpeedNotConfirmed;
}

// Returns the packet size to use, which may differ from the one asked for: when the list can't be
// read, is empty or lacks the size, or the card refuses it, the result is
// OKL_XBAR_IAP_PAYLOAD_MAIN. The setting is tried once and not read back.
u32 okl_ex_iap_update_subchip_set_packetsize(u32 packet_size)
{
    const u8 id = okl_inner_prtl_update_get_uart_buffer_size_id(static_cast<long>(packet_size));
    IdList ids{};
    u16 count = 0;
    if (okl_inner_prtl_update_get_buffer_size(ids.data(), kListLen, &count) != em_success || count == 0)
        return OKL_XBAR_IAP_PAYLOAD_MAIN;
    if (ids[0] == id)
        return packet_size;
    if (offered(ids, count, id) && okl_inner_prtl_update_set_buffer_size(id) == em_success)
        return packet_size;
    return OKL_XBAR_IAP_PAYLOAD_MAIN;
}
