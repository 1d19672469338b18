/* Updating the boards of the plan one after the other. Each card keeps its own restart
 * time: 3 s before the next board, and up to three 3-s polls for a card slot to report
 * normal again. */
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "okl_ferry.h"
#include "okl_root.h"
#include "okl_xbar_dll_for_app.h"

namespace {

// Carries out the plan held in info: uploads the image to one board after another, writing a
// progress line and announcing it on the bus after each. okl_iap_xpka_process checks direction and
// slot, then okl_iap_subboard_process walks the list and leaves each upload to
// okl_iap_signal_board_process, which picks the sub-chip, forced or ordinary library call. The
// plan must have been built beforehand, because an empty one is treated as a result and not as a
// missing step. upover_board_number counts boards tried, whether or not they succeeded.
constexpr unsigned kBetweenBoardsS = 3;
constexpr unsigned kNormalPollS = 3;
constexpr int kNormalPolls = 3;
constexpr unsigned kEmptyPlanPauseS = 1;
constexpr u16 kRegNetPower = 0x150;
/* The library's answer when the card's sub-chip takes no such update: nothing to do. */
constexpr int kNoNeed = -26;
/* A container that ends early: the board fails as an unreadable image does. */
constexpr int kImageUnreadable = -20;

struct Target {
    int board;   /* slot the library addresses */
    int type_id; /* card type announced */
};

/* Internal targets: all but the monitor board are reached through the controller. */
bool internal_target(int target, Target *t)
{
    switch (target) {
    case OKL_FERRY_TARGET_CTRL:
    case OKL_FERRY_TARGET_NET:
    case OKL_FERRY_TARGET_BACK:
        *t = {19, 48};
        return true;
    case OKL_FERRY_TARGET_MON:
        *t = {20, 53};
        return true;
    default:
        return false;
    }
}

// Sleeps before each look, so the state is not read straight after the upload. After three looks,
// 9 s in all, it gives up silently; the board's result has been reported by then and does not
// change.
void wait_normal(OBJ_OKL_XBAR_HANDLE *handle, int slot)
{
    for (int i = 0; i < kNormalPolls; ++i) {
        sleep(kNormalPollS);
        if (okl_xbar_get_card_infor_workstatus(handle, static_cast<u32>(slot)) == em_matrix_card_normal) {
            syslog(LOG_DEBUG, "func=[%s]Slot_%d return to normal;", __func__, slot);
            return;
        }
    }
}

void progress_line(int entry, int done, int total, const char *what)
{
    char line[OKL_FERRY_TEXT_LEN];
    // Target 206 as the only board gives "LOAD,206,1,1!OK"; the writer adds the line feed.
    snprintf(line, sizeof line, "LOAD,%d,%d,%d!%s", entry, done, total, what);
    okl_iap_progress_write(line);
}

}  // namespace

int ext_okl_xbar_iap_card_SubChip(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                                  EM_MATRIX_IO_TYPE card_vid_io_dir)
{
    return okl_xbar_iap_card_SubChip(handle, slot_id, filepath, card_type_id, card_vid_io_dir);
}

int okl_iap_signal_board_process(OBJ_OKL_XBAR_HANDLE *handle, int io_dir, int board, int type_id, const char *path)
{
    if (!path)
        return -1;
    int slot = board;
    if (board > 17) {
        Target t{};
        // Targets above 17 need direction 2, the one the name parser gives to internal boards.
        if (io_dir != 2 || !internal_target(board, &t))
            return -1;
        // slot becomes the address the library uses while board keeps the target's own number: 204
        // turns into slot 19 with type 48, and the power pulse below can still recognise 204.
        slot = t.board;
        type_id = t.type_id;
        io_dir = em_matrix_ioundefine;
    }
    const auto io = static_cast<EM_MATRIX_IO_TYPE>(io_dir);
    char sub[OKL_FERRY_TEXT_LEN + 8];
    // A negative kind is an unreadable image and 1 means the sub-chip's file is now at sub;
    // otherwise path itself is uploaded to the main processor.
    const int kind = okl_analize_updatefile(path, sub, sizeof sub);
    int ret;
    if (kind < 0) {
        ret = kImageUnreadable;
    } else if (kind == 1) {
        syslog(LOG_DEBUG, "func=[%s]IAP_PROCESS - SubChip Upload;", __func__);
        ret = ext_okl_xbar_iap_card_SubChip(handle, static_cast<u32>(slot), sub, static_cast<s16>(type_id), io);
        // The sub-chip's file is only a working copy, so it goes whether the upload succeeded or
        // not.
        unlink(okl_root_path(sub).c_str());
    } else {
        syslog(LOG_DEBUG, "func=[%s]IAP_PROCESS - MainMCU Upload;", __func__);
        // Type 0 is what the plan gives a card that no longer answers; internal boards cannot get
        // here with it, as theirs was replaced by 48 or 53.
        if (type_id == 0) {
            syslog(LOG_DEBUG, "func=[%s]IAP_PROCESS - force upload Board_%d;", __func__, slot);
            ret = okl_xbar_iap_card_force_mainCPU(handle, static_cast<u32>(slot), path);
        } else {
            ret = okl_xbar_iap_card_mainCPU(handle, static_cast<u32>(slot), path, static_cast<s16>(type_id), io);
        }
    }
    /* The network switch restarts on a pulse of its power line. */
    if (ret == 0 && board == OKL_FERRY_TARGET_NET) {
        // Power goes off, stays off for a second and returns. This happens only after a successful
        // upload; a NoNeed answer leaves the switch running.
        okl_xbar_write_register(handle, em_reg_type_fpga, 0, kRegNetPower, 0);
        sleep(1);
        okl_xbar_write_register(handle, em_reg_type_fpga, 0, kRegNetPower, 1);
    }
    return ret;
}

int okl_iap_subboard_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info)
{
    okl_iap_progress_create();
    const int total = info->update_board_number;
    if (total <= 0) {
        // Naming one card slot that does not qualify is a failure and is reported. An all-slots
        // package with no matching card, or an internal board already up to date, ends quietly
        // with 0 and no progress line.
        if (info->slot_id >= 1 && info->slot_id <= 17) {
            progress_line(info->slot_id, 0, 0, "FAIL");
            okl_iapsys_send_sys_irq(handle, OKL_FERRY_ANNOUNCE_PROGRESS);
            sleep(kEmptyPlanPauseS);
            return -2;
        }
        return 0;
    }
    const std::string image = std::string(info->filepath) + "/" + info->name;
    int ret = -1;
    bool any_ok = false;
    info->upover_board_number = 0;
    for (int i = 0; i < total && i < OKL_FERRY_BOARD_MAX; ++i) {
        if (i > 0)
            sleep(kBetweenBoardsS);
        const int entry = info->update_board_list[i];
        ret = okl_iap_signal_board_process(handle, info->app_flag, entry, info->update_board_type_list[i],
                                           image.c_str());
        // Counted before the line is written, so the first of three boards reads 1,3.
        ++info->upover_board_number;
        const char *what = "FAIL";
        if (ret == 0) {
            what = "OK";
        } else if (ret == kNoNeed) {
            what = "NoNeed";
            // Nothing to do counts as success from here on, though the progress line still says
            // NoNeed.
            ret = 0;
        }
        any_ok = any_ok || ret == 0;
        progress_line(entry, info->upover_board_number, total, what);
        // The line must be in the file before this goes out, since the main application reads it
        // on hearing the signal.
        okl_iapsys_send_sys_irq(handle, OKL_FERRY_ANNOUNCE_PROGRESS);
        if (entry >= 1 && entry <= 17)
            wait_normal(handle, entry);
    }
    // The back board gets a result of its own, so the caller can tell it from an ordinary success.
    if (info->slot_id == OKL_FERRY_TARGET_BACK && ret == 0)
        return OKL_FERRY_BACKBOARD_DONE;
    /* Several boards: partial success is success; none at all is a failure. */
    if (total > 1)
        return any_ok ? 0 : -1;
    // A single board hands back its own code; with several, FAIL, OK, FAIL would have given 0
    // above.
    return ret;
}

int okl_iap_xpka_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info)
{
    if (!info)
        return -2;
    if (info->app_flag < 0 || info->app_flag > 2) {
        syslog(LOG_ERR, "func=[%s]APPFLAG ERROR;", __func__);
        return -1;
    }
    bool slot_ok;
    if (info->app_flag == 2) {
        slot_ok = info->slot_id >= OKL_FERRY_TARGET_CTRL && info->slot_id <= OKL_FERRY_TARGET_BACK;
    } else {
        // The name check allows slots up to 17 on any device; here the limit is what this device
        // really has.
        const int slots = okl_xbar_get_device_type(handle) / 2;
        slot_ok = (info->slot_id >= 1 && info->slot_id <= slots) || info->slot_id == OKL_FERRY_SLOT_ALL;
    }
    if (!slot_ok) {
        syslog(LOG_ERR, "func=[%s]SLOT ID ERROR (slot_id = %d);", __func__, info->slot_id);
        return -1;
    }
    const int ret = okl_iap_subboard_process(handle, info);
    if (ret < 0)
        return ret;
    return ret == OKL_FERRY_BACKBOARD_DONE ? ret : 0;
}
