/* The update plan of an image package: which card slots or internal boards take it, in
 * update order, and the card type id announced to the library for each. */
#include <syslog.h>

#include <cstring>
#include <string>

#include "okl_ferry.h"
#include "okl_xbar_dll_for_app.h"

namespace {

// Works out which boards a package is to update and stores them in info as parallel lists of slots
// and type ids. okl_iap_xpka_cmdinfo_is_valid leads: it splits the path, then parses the name,
// validates it and builds the plan, in that order because each step reads fields set by the one
// before. The plan asks okl_check_single_board_is_waiting_update about a slot, which answers with
// the type id to announce or a negative number to skip it. Card slots are judged by state,
// direction and type, internal boards by version. A plan with no boards is still a success.
bool type_listed(const IAP_CMD_INFO *info, s32 type)
{
    for (int i = 0; i < info->type_number && i < OKL_FERRY_TYPE_MAX; ++i)
        if (info->type_value[i] == type)
            return true;
    return false;
}

/* Recorded version of a fixed board as major << 16 | minor << 8 | build. */
int board_version(OBJ_OKL_XBAR_HANDLE *handle, u32 board)
{
    const int ver = okl_xbar_get_card_infor_version(handle, board);
    const int build = okl_xbar_get_card_infor_ver_build(handle, board);
    // The library's version word supplies major and minor, the build fills the low byte: 0x0105
    // with build 2 gives 0x010502.
    return ((ver & 0xFFFF) << 8) | (build & 0xFF);
}

// Versions are not compared for cards, so one that already runs this version is updated again. A
// result of 0 is a valid id, not a refusal: the update step takes it as the order to force the
// upload, so callers must test for below zero.
int card_slot_qualifies(OBJ_OKL_XBAR_HANDLE *handle, int slot, const IAP_CMD_INFO *info)
{
    const u32 s = static_cast<u32>(slot);
    const int state = okl_xbar_get_card_infor_workstatus(handle, s);
    if (state == em_matrix_card_normal) {
        if (okl_xbar_get_card_infor_iap(handle, s) != 1)
            return -1;
        if (okl_xbar_get_card_infor_direction(handle, s) != info->app_flag)
            return -1;
        const int type = okl_xbar_get_card_infor_typeid(handle, s);
        return type >= 0 && type_listed(info, type) ? type : -1;
    }
    /* A card that no longer answers is updated only on request, by the forced update. */
    if (state == em_matrix_card_uart_error)
        return type_listed(info, 0) ? 0 : -1;
    return -1;
}

}  // namespace

int okl_check_single_board_is_waiting_update(OBJ_OKL_XBAR_HANDLE *handle, int slot, const IAP_CMD_INFO *info)
{
    if (!handle || !info)
        return -1;
    if (slot >= 1 && slot <= 17)
        return card_slot_qualifies(handle, slot, info);
    if (slot == OKL_FERRY_TARGET_BACK) {
        // Only the low seven bits count: 129 & 127 is 1, so build 1 is refused and build 2
        // accepted. Major and minor play no part for the back board.
        const int back = okl_xbar_get_version(handle, em_matrix_ver_back_hd) & 127;
        if (info->ver_build <= back) {
            syslog(LOG_DEBUG, "func=[%s]Slot[%d] version_%d is higher or equal than file_%d;", __func__, slot, back,
                   info->ver_build);
            return -1;
        }
        // Merely a non-negative mark for "update it"; internal_target puts the real type id in its
        // place before the upload.
        return 255;
    }
    u32 board;
    // These numbers serve to look up the recorded version and are not always where the upload
    // goes: the network switch is read at 18 but updated through 19.
    switch (slot) {
    case OKL_FERRY_TARGET_CTRL:
        board = 19;
        break;
    case OKL_FERRY_TARGET_NET:
        board = 18;
        break;
    case OKL_FERRY_TARGET_MON:
        board = 20;
        break;
    default:
        return -1;
    }
    const int have = board_version(handle, board);
    // Packed in the same layout as board_version, so a plain integer compare ranks major before
    // minor before build. File 1.5.3 is 0x010503 and beats a board at 0x010502; an equal version
    // is refused. The masks keep one part from spilling into the next.
    const int file = ((info->ver_major & 0xFF) << 16) | ((info->ver_minor & 0xFF) << 8) | (info->ver_build & 0xFF);
    if (file <= have) {
        syslog(LOG_DEBUG, "func=[%s]Slot[%d] version_%06X is higher or equal than file_%06X;", __func__, slot, have,
               file);
        return -1;
    }
    return 255;
}

int okl_analyse_iapcmd_boardnumber(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info)
{
    if (!info)
        return -2;
    // The plan is emptied before the direction is checked, so a refusal leaves no boards from an
    // earlier run.
    info->update_board_number = 0;
    std::memset(info->update_board_list, 0, sizeof(info->update_board_list));
    std::memset(info->update_board_type_list, 0, sizeof(info->update_board_type_list));
    if (info->slot_id == OKL_FERRY_SLOT_ALL) {
        if (info->app_flag != 0 && info->app_flag != 1)
            return -2;
        // The slot count is half the device type: a type of 16 means slots 1 to 8.
        const int slots = okl_xbar_get_device_type(handle) / 2;
        for (int slot = 1; slot <= slots && info->update_board_number < OKL_FERRY_BOARD_MAX; ++slot) {
            const int type = okl_check_single_board_is_waiting_update(handle, slot, info);
            if (type < 0)
                continue;
            // Boards are packed from index 0 whatever slots are skipped; the same index in both
            // lists belongs to one board.
            info->update_board_list[info->update_board_number] = slot;
            info->update_board_type_list[info->update_board_number] = type;
            ++info->update_board_number;
            syslog(LOG_DEBUG, "func=[%s]Slot[%d] Card_TypeID_%d will be updating;", __func__, slot, type);
        }
        return 0;
    }
    const int type = okl_check_single_board_is_waiting_update(handle, info->slot_id, info);
    // A board that does not qualify leaves the count at 0 and the call still returns 0;
    // okl_iap_subboard_process decides what an empty plan means.
    if (type >= 0) {
        info->update_board_list[0] = info->slot_id;
        info->update_board_type_list[0] = type;
        info->update_board_number = 1;
    }
    return 0;
}

int okl_iap_xpka_cmdinfo_is_valid(OBJ_OKL_XBAR_HANDLE *handle, const char *path, IAP_CMD_INFO *info)
{
    if (!path || !info)
        return -1;
    const std::string p(path);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        syslog(LOG_ERR, "func=[%s]file pathname[%s] is error, don't get filename!", __func__, path);
        return -1;
    }
    /* Refused, not cut: the image path is rebuilt from these two fields. */
    if (p.size() >= OKL_FERRY_TEXT_LEN) {
        syslog(LOG_ERR, "func=[%s]file pathname is longer than %d;", __func__, OKL_FERRY_TEXT_LEN - 1);
        return -1;
    }
    // The zeroed struct also supplies the terminator for the folder copied below.
    std::memset(info, 0, sizeof(*info));
    info->slot_id = -1;
    // The folder goes in without its slash. For "/a.xpka" it is empty, and joining it to the name
    // with "/" gives the same path again.
    std::memcpy(info->filepath, p.c_str(), slash);
    int ret = okl_analyse_iapcmd_load(p.c_str() + slash + 1, info);
    if (ret != 0) {
        syslog(LOG_ERR, "func=[%s]check file name failed! return = %d;", __func__, ret);
        return ret;
    }
    ret = okl_analyse_iapcmd_valid(info);
    if (ret != 0)
        return ret;
    ret = okl_analyse_iapcmd_boardnumber(handle, info);
    if (ret != 0)
        return ret;
    syslog(LOG_DEBUG, "func=[%s]Total %d pieces of Card will be updating;", __func__, info->update_board_number);
    return 0;
}
