// Sub-chip update: the card programs a chip behind it from a segmented update file. The
// card UART runs faster for the transfer when the card agrees, and always ends at 19200.
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "okl_root.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_iap_intra.h"

namespace {

// Programs a chip behind a card from a segmented update file. The file is parsed first, which puts
// the program data in a work file and the descriptors in a segment structure that the later steps
// share. Under the hardware lock and UART route, the speed and packet size are agreed, then come
// handshake, transfer, restart report and completion report. The line speed is restored before
// route and lock are released, and the work file is removed at the end.
constexpr int kFileInfoTries = 5;
constexpr int kFileInfoTriesLargeBuffer = 60;
constexpr u32 kLargeBufferLimit = 512;
constexpr unsigned kBusyRetryMs = 3000;
constexpr unsigned kRetryMs = 1000;
constexpr u32 kRestartWaitMs = 10000;
constexpr int kCompletionProgress = 70;
constexpr int kProgressCeiling = 99;
constexpr u16 kShortWaitLimit = 30;
constexpr int kShortWaitPolls = 3;
constexpr u32 kShortPollMs = 1000;
constexpr u32 kLongPollMs = 200;

u32 be32(const u8 *p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// The chip address is stored big-endian in bytes 14 to 17 of the fixed segment; the handshake and
// the restart step both use it.
u32 chip_address(const OKL_STRUCT_IAP_PROGRAM_SEGMENT &seg) { return be32(seg.fix_segment + 14); }
u16 completion_count(const OKL_STRUCT_IAP_PROGRAM_SEGMENT &seg)
{
    // Big-endian as well: bytes 0x01 and 0x2C give 300.
    return static_cast<u16>(seg.fix_segment[18] << 8 | seg.fix_segment[19]);
}

void remove_work_file() { unlink(okl_root_path(OKL_XBAR_IAP_SUBCHIP_TMP).c_str()); }

// The programming report: n up to 30 gives three long polls, a larger n that many short
// ones, the progress climbing from 70 but held below 100 until the end.
int wait_completion(u32 slot_id, u16 n)
{
    // A count of 0 also takes this branch, so there are always up to three polls, shown as 70, 80
    // and 90 percent.
    if (n <= kShortWaitLimit) {
        for (int i = 0; i < kShortWaitPolls; ++i) {
            okl_xbar::iap::set_progress(slot_id, kCompletionProgress + 10 * i);
            if (okl_xbar_iap_card_chip_waiting_over(kShortPollMs) == 0)
                return 0;
        }
        return -22;
    }
    // n is above 30 here, so k is at least 1 and the modulo is valid. With n = 300, k is 10: the
    // percent rises every tenth poll and reaches 99 at poll 290. With n = 31, k is 1 and the last
    // poll would give 100, which the ceiling holds at 99.
    const int k = n / kShortWaitLimit;
    for (int i = 0; i < n; ++i) {
        if (i % k == 0)
            okl_xbar::iap::set_progress(slot_id, std::min(kCompletionProgress + i / k, kProgressCeiling));
        // Any result but 0 uses up one poll, another frame as well as silence.
        if (okl_xbar_iap_card_chip_waiting_over(kLongPollMs) == 0)
            return 0;
    }
    return -22;
}

// Steps 6 to 9, under the lock with the card UART routed and the speed agreed.
int update_routed(u32 slot_id, const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT &seg, u32 payload)
{
    int rc = okl_xbar_iap_card_subchip_handshake(slot_id, filepath, &seg);
    if (rc != 0)
        return rc;
    // The packets come from the work file with the extracted program data, not from the update
    // file itself.
    rc = okl_xbar_iap_card_packet_process(slot_id, OKL_XBAR_IAP_SUBCHIP_TMP, seg.program_data_len, payload);
    // Only an unreadable file keeps its own code; running out of memory is reported as a failed
    // transfer.
    if (rc != 0)
        return rc == -20 ? -20 : -21;
    if (okl_xbar_iap_card_mainCPU_waiting_restart(chip_address(seg), kRestartWaitMs) != 0)
        return -22;
    rc = wait_completion(slot_id, completion_count(seg));
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]SubChip programming not reported;", __func__);
        return -22;
    }
    okl_xbar::iap::set_progress(slot_id, 100);
    return 0;
}

bool controller_at_default(int comfd)
{
    // If the settings cannot be read the answer is false, which makes the caller set the speed
    // rather than assume it.
    termios tio{};
    return tcgetattr(comfd, &tio) == 0 && cfgetospeed(&tio) == B19200;
}

// The card and the controller back at 19200, whatever was agreed before. The controller's
// UART is shared by every process: a negotiation that failed half-way, or a card that came
// back at 19200 on its own, must not leave it fast.
void restore_speed(OBJ_OKL_XBAR_HANDLE *handle, long speed_in_use)
{
    // The card is asked first, while the link may still be fast. The result is not used, because
    // the check below looks at the controller's actual speed.
    if (speed_in_use != OKL_XBAR_IAP_SPEED_DEFAULT)
        okl_ex_iap_update_subchip_set_uartspeed(handle, OKL_XBAR_IAP_SPEED_DEFAULT);
    if (controller_at_default(handle->comfd))
        return;
    if (okl_xbar::iap::set_controller_speed(handle, OKL_XBAR_IAP_SPEED_DEFAULT) != 0)
        syslog(LOG_ERR, "func=[%s]Matrix Module-UART set speed_%ld failed! \n", __func__,
               static_cast<long>(OKL_XBAR_IAP_SPEED_DEFAULT));
}

}  // namespace

int okl_xbar_iap_card_subchip_handshake(u32 slot_id, const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT *seg)
{
    OKL_ERROR rc = okl_ex_iap_updata_subboard_chip_check(filepath, seg);
    if (rc != em_success) {
        syslog(LOG_ERR, "func=[%s]SubChip Does not support update; (ret = %d)!", __func__, rc);
        // A card whose sub-chip takes no updates ends with the bar at 100 and its own code, -26;
        // other refusals give -25.
        if (rc == em_err_inprtl_com_noiap) {
            okl_xbar::iap::set_progress(slot_id, 100);
            return -26;
        }
        return -25;
    }
    // Cards with a packet buffer above 512 bytes get 60 tries instead of 5. If all are answered
    // busy, the 59 pauses of 3 seconds add up to 177 seconds.
    const int tries = seg->card_max_uart_packet_size > kLargeBufferLimit ? kFileInfoTriesLargeBuffer : kFileInfoTries;
    for (int i = 0; i < tries; ++i) {
        rc = okl_inner_prtl_update_set_fileinfor(seg->program_data_len, seg->program_data_reng, chip_address(*seg));
        if (rc == em_success)
            return 0;
        syslog(LOG_ERR, "func=[%s]file information refused; (try %d, ret = %d)!", __func__, i + 1, rc);
        // No pause follows the last try, as nothing is sent after it.
        if (i + 1 < tries)
            okl_xbar::iap::pause_ms(rc == em_err_inprtl_com_busy ? kBusyRetryMs : kRetryMs);
    }
    return -25;
}

int okl_xbar_iap_card_SubChip(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                              EM_MATRIX_IO_TYPE card_vid_io_dir)
{
    if (handle == nullptr || filepath == nullptr || slot_id < 1 || slot_id > OKL_XBAR_IAP_SLOT_MAX)
        return -2;
    if (okl_xbar_iap_card_checkvalid(handle, slot_id, card_type_id, card_vid_io_dir) != 0)
        return -3;
    OKL_STRUCT_IAP_PROGRAM_SEGMENT seg{};
    // Parsing comes after the target check and before the start event, so a refused card creates
    // no work file and a bad file announces nothing.
    const OKL_ERROR parsed = okl_inner_prtl_analyse_segment(filepath, &seg, OKL_XBAR_IAP_SUBCHIP_TMP);
    if (parsed != em_success) {
        syslog(LOG_ERR, "func=[%s]analyze_segment ERR %d;", __func__, parsed);
        // A failed parse may already have written part of the program data, so the work file is
        // removed here too.
        remove_work_file();
        return -20;
    }
    okl_xbar::iap::announce_start(handle, slot_id);
    syslog(LOG_INFO, "func=[%s]slot[%u] SubChip address 0x%08X, %u bytes;", __func__, slot_id, chip_address(seg),
           seg.program_data_len);
    int rc;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock) {
            syslog(LOG_ERR, "func=[%s]hardware lock not taken;", __func__);
            rc = -5;
        } else {
            okl_xbar::UartRoute route(handle->sppfd);
            if (!route.open_slot(slot_id)) {
                syslog(LOG_ERR, "func=[%s]switch inner uart ERR;", __func__);
                rc = -20;
            } else {
                long speed = OKL_XBAR_IAP_SPEED_FAST;
                // A failed speed change does not end the update: both sides are set back to 19200
                // and the transfer goes on at that speed. The variable records which speed
                // restore_speed has to undo.
                if (okl_ex_iap_update_subchip_set_uartspeed(handle, OKL_XBAR_IAP_SPEED_FAST) != 0) {
                    okl_ex_iap_update_subchip_set_uartspeed(handle, OKL_XBAR_IAP_SPEED_DEFAULT);
                    speed = OKL_XBAR_IAP_SPEED_DEFAULT;
                }
                // Asked only once the speed is settled, since this exchange already runs at it.
                // The answer is 4096 or 507 and becomes the payload size of every packet.
                const u32 payload = okl_ex_iap_update_subchip_set_packetsize(OKL_XBAR_IAP_PAYLOAD_LARGE);
                rc = update_routed(slot_id, filepath, seg, payload);
                // Runs whatever the update returned, and inside this block: the card can be
                // reached only while the route is open, and the lock keeps others off the UART
                // until the speed is back.
                restore_speed(handle, speed);
            }
        }
    }
    // Lock and route are already gone here, and lock or route failures pass through too, so the
    // flag is cleared for each announced start.
    okl_xbar::iap::announce_end(handle, slot_id);
    remove_work_file();
    syslog(rc == 0 ? LOG_INFO : LOG_ERR, "func=[%s]slot[%u] update = %d;", __func__, slot_id, rc);
    return rc;
}
