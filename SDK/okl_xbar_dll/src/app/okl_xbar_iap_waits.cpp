// Reports a card sends on its own after an image: the restart report after the last packet
// (answered with the reset) and a sub-chip's completion report.
#include <syslog.h>

#include "okl_inner_prtl.h"
#include "okl_xbar_iap_intra.h"

namespace {

constexpr u16 kReportBuffer = 16;
constexpr int kReportMinLen = 8;
constexpr u8 kOrderUpdate = 0x20;
constexpr u8 kSubRestart = 0x02;
constexpr u8 kSubComplete = 0x06;
constexpr u8 kAccepted = 0xFA;

// 0: the report arrived; -22: nothing (or too short) in time; -10: another frame.
int wait_report(u8 sub, u32 time_out)
{
    u8 frame[kReportBuffer] = {0};
    const int n = okl_inprtl_recv_cmd(frame, sizeof(frame), time_out);
    if (n < kReportMinLen)
        return -22;
    if (frame[2] == kOrderUpdate && frame[4] == sub && frame[5] == kAccepted && frame[6] == 0x00)
        return 0;
    return -10;
}

}  // namespace

int okl_xbar_iap_card_mainCPU_waiting_restart(u32 chip_addr, u32 time_out)
{
    const int rc = wait_report(kSubRestart, time_out);
    if (rc == 0) {
        okl_inner_prtl_update_reset(chip_addr);
        return 0;
    }
    if (rc == -22)
        syslog(LOG_ERR, "func=[%s]Wait CMD_20_02, sub_board check up_file no back!", __func__);
    else
        syslog(LOG_ERR, "func=[%s]restart report refused the image;", __func__);
    okl_inner_prtl_update_set_mode(0);
    return rc;
}

int okl_xbar_iap_card_chip_waiting_over(u32 time_out) { return wait_report(kSubComplete, time_out); }
