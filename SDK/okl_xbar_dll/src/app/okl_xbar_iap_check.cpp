// Target check of a firmware update: an image for a fixed board must name that board; one
// for a card slot must match the card the core recorded there.
#include <syslog.h>

#include "okl_xbar_card_info.h"
#include "okl_xbar_iap_intra.h"

namespace {

// Decides whether a firmware image may go to a slot, returning 0 or a logged -3. Slots 18, 19 and
// 20 are fixed boards, judged only by the type and direction the caller names. Other slots are
// compared with the recorded card information, and the first mismatch ends the check. Both update
// entry points call it before they announce or lock anything.
constexpr u32 kSlotNetSwitch = 18;
constexpr u32 kSlotController = 19;
constexpr u32 kSlotMonitor = 20;
// As an s16 this is 255, not -1, so a caller has to pass 255 to match.
constexpr s16 kTypeNetSwitch = 0xFF;
constexpr s16 kTypeController = 0x30;
constexpr s16 kTypeMonitor = 0x35;

bool board_matches(s16 want_type, s16 type, EM_MATRIX_IO_TYPE dir)
{
    // Fixed boards have no video direction, so the caller must pass the undefined one; an input or
    // output direction is refused even when the type matches.
    return type == want_type && dir == em_matrix_ioundefine;
}

}  // namespace

int okl_xbar_iap_card_checkvalid(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, s16 card_type_id,
                                 EM_MATRIX_IO_TYPE card_vid_io_dir)
{
    switch (slot_id) {
    case kSlotController:
        if (board_matches(kTypeController, card_type_id, card_vid_io_dir))
            return 0;
        syslog(LOG_ERR, "func=[%s]LINUX_ARM FLAG ERROR!", __func__);
        return -3;
    case kSlotNetSwitch:
        if (board_matches(kTypeNetSwitch, card_type_id, card_vid_io_dir))
            return 0;
        syslog(LOG_ERR, "func=[%s]Ethnet Switch FLAG ERROR!", __func__);
        return -3;
    case kSlotMonitor:
        if (board_matches(kTypeMonitor, card_type_id, card_vid_io_dir))
            return 0;
        syslog(LOG_ERR, "func=[%s]FAN MONITOR FLAG ERROR!", __func__);
        return -3;
    default:
        break;
    }
    const int slot = static_cast<int>(slot_id);
    const int work = okl_xbar_get_card_infor_workstatus(handle, slot_id);
    // Work state comes first: a card that is not normal is refused before its type and direction
    // are compared.
    if (work != em_matrix_card_normal) {
        syslog(LOG_ERR, "func=[%s]Card[%d] WORK UN-NORMAL (%d) !", __func__, slot, work);
        return -3;
    }
    const int type = okl_xbar_get_card_infor_typeid(handle, slot_id);
    // The recorded type is narrowed to the width of the caller's value before comparing, while the
    // log keeps the full int.
    if (static_cast<s16>(type) != card_type_id) {
        syslog(LOG_ERR, "func=[%s]Card[%d] TYPEID ERROR (%d) !", __func__, slot, type);
        return -3;
    }
    const int dir = okl_xbar_get_card_infor_direction(handle, slot_id);
    if (dir != static_cast<int>(card_vid_io_dir)) {
        syslog(LOG_ERR, "func=[%s]Card[%d] DIR ERROR (%d) !", __func__, slot, dir);
        return -3;
    }
    if (okl_xbar_get_card_infor_iap(handle, slot_id) != em_matrix_card_iap_enable) {
        syslog(LOG_ERR, "func=[%s]Card[%d] Don't IAP!", __func__, slot);
        return -3;
    }
    return 0;
}
