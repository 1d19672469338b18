// Main-processor update: the card's boot loader takes the whole image in 507-byte packets,
// reports the restart and is reset. The hardware lock is held from the route to the end.
#include <sys/stat.h>
#include <syslog.h>

#include "okl_root.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_iap_intra.h"

namespace {

// Updates a card's main processor from one image file. The entry points check the arguments and
// the file, announce the start, then take the hardware lock and route the card UART to the slot.
// Under both, the card enters boot mode, accepts the file information, receives the packets and
// reports its restart. Route and lock are given up before the end is announced.
constexpr unsigned kBootSettleMs = 3000;
constexpr unsigned kFileInfoRetryMs = 1000;
constexpr int kFileInfoTries = 3;
constexpr u32 kRestartWaitMs = 10000;
constexpr unsigned kFinishStepMs = 1000;
constexpr unsigned kEndSettleMs = 1000;
constexpr int kFinishSteps[] = {70, 80, 90};

bool regular_file(const char *filepath)
{
    // Directories and devices are refused here, before anything tries to read an image from them.
    struct stat st{};
    return stat(okl_root_path(filepath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Steps under the lock, with the card UART routed to the slot.
int update_routed(u32 slot_id, const char *filepath, u32 size, u16 sum)
{
    // The handshake takes the card out of boot mode itself when it fails, so nothing has to be
    // undone here.
    if (okl_xbar_iap_card_mainCPU_handshake(size, sum) != 0)
        return -19;
    const int rc = okl_xbar_iap_card_packet_process(slot_id, filepath, size, OKL_XBAR_IAP_PAYLOAD_MAIN);
    if (rc != 0) {
        // The card is still in boot mode after a broken transfer and has to be told to leave it.
        okl_inner_prtl_update_set_mode(0);
        // A file that stops reading is the file's fault, not the card's.
        return rc == -20 ? -20 : -21;
    }
    // Both failures of the wait, no report and another frame, are returned as -22.
    if (okl_xbar_iap_card_mainCPU_waiting_restart(0, kRestartWaitMs) != 0)
        return -22;
    // The transfer has its own share of the bar; these steps carry it on to 70, 80 and 90 at one
    // second each, so 100 appears only after the pauses.
    for (const int pct : kFinishSteps) {
        okl_xbar::iap::set_progress(slot_id, pct);
        okl_xbar::iap::pause_ms(kFinishStepMs);
    }
    okl_xbar::iap::set_progress(slot_id, 100);
    return 0;
}

}  // namespace

int okl_xbar_iap_card_mainCPU_handshake(u32 upfile_size, u16 upfile_crc)
{
    OKL_ERROR rc = okl_inner_prtl_update_set_mode(1);
    if (rc != em_success) {
        syslog(LOG_ERR, "func=[%s]boot mode refused; (ret = %d)!", __func__, rc);
    } else {
        // The file information is sent only after the card has had three seconds to settle in boot
        // mode.
        okl_xbar::iap::pause_ms(kBootSettleMs);
        for (int i = 0; i < kFileInfoTries; ++i) {
            rc = okl_inner_prtl_update_set_fileinfor(upfile_size, upfile_crc, 0);
            if (rc == em_success)
                return 0;
            syslog(LOG_ERR, "func=[%s]file information refused; (try %d, ret = %d)!", __func__, i + 1, rc);
            okl_xbar::iap::pause_ms(kFileInfoRetryMs);
        }
    }
    // Reached when boot mode was refused and when all three file information tries failed, so the
    // leave command goes out in either case.
    okl_inner_prtl_update_set_mode(0);
    return -19;
}

int okl_xbar_iap_card_force_mainCPU(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath)
{
    if (handle == nullptr || filepath == nullptr || slot_id < 1 || slot_id > OKL_XBAR_IAP_SLOT_MAX)
        return -2;
    u32 size = 0;
    u16 sum = 0;
    // Size and sum are read before the start is announced, so an unreadable file returns without
    // needing an end event.
    if (!regular_file(filepath) || okl_inner_prtl_update_get_upfile_infor(filepath, &size, &sum) != em_success) {
        syslog(LOG_ERR, "func=[%s]update file %s unreadable;", __func__, filepath);
        return -20;
    }
    syslog(LOG_INFO, "func=[%s]slot[%u] image %s, %u bytes, sum 0x%04X;", __func__, slot_id, filepath, size, sum);
    // From here on there is no early return: each failure only sets rc, so the start is matched by
    // announce_end below.
    okl_xbar::iap::announce_start(handle, slot_id);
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
                rc = -1;
            } else {
                rc = update_routed(slot_id, filepath, size, sum);
                // The pause runs after success and failure alike, with the route still open and
                // the lock still held.
                okl_xbar::iap::pause_ms(kEndSettleMs);
            }
        }
    }
    okl_xbar::iap::announce_end(handle, slot_id);
    syslog(rc == 0 ? LOG_INFO : LOG_ERR, "func=[%s]slot[%u] update = %d;", __func__, slot_id, rc);
    return rc;
}

int okl_xbar_iap_card_mainCPU(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                              EM_MATRIX_IO_TYPE card_vid_io_dir)
{
    if (handle == nullptr || filepath == nullptr || slot_id < 1 || slot_id > OKL_XBAR_IAP_SLOT_MAX)
        return -2;
    // The check comes before the forced update, so a refused target sees no start event and no
    // change of progress.
    if (okl_xbar_iap_card_checkvalid(handle, slot_id, card_type_id, card_vid_io_dir) != 0)
        return -3;
    return okl_xbar_iap_card_force_mainCPU(handle, slot_id, filepath);
}
