// Steps around a card port reset and a seamless change: the wait for the card's restart,
// the default input EDID, the refresh of the seamless switching.
#include <syslog.h>
#include <unistd.h>

#include "okl_prtl_incard.h"
#include "okl_xbar_edid.h"
#include "okl_xbar_pipe_io.h"
#include "okl_xbar_port_param_intra.h"
#include "okl_xbar_probe.h"
#include "okl_xbar_video_switch.h"
#include "okl_wait.h"

namespace okl_xbar::portparam {

namespace {
constexpr useconds_t kRestartWait = 5000 * 1000;
constexpr useconds_t kSettleWait = 1000 * 1000;
constexpr u32 kResetRestoreEdid = 2;
}  // namespace

bool port_reset_card_steps(OBJ_OKL_XBAR_HANDLE *h, u32 port, u32 slot, u32 how, u8 (&edid)[256])
{
    okl_wait_us(kRestartWait);
    if (how != kResetRestoreEdid || !real_port(h, port) || okl_xbar_get_active_video_pipe_io(h, port) != em_matrix_in)
        return false;
    okl_wait_us(kSettleWait);
    // A card that is not normal has no default to give: nothing is sent then.
    if (okl_xbar_get_edid_cardDefault(h, slot, edid) != 0)
        return false;
    const int rc = okl_inner_prtl_set_in_edid(port_byte(h, port), edid, sizeof(edid));
    syslog(LOG_DEBUG, "func=[%s]Set DEF-EDID Port[%d] = %d;  \n", __func__, static_cast<int>(port), rc);
    return rc == 0;
}

void refresh_seamless(OBJ_OKL_XBAR_HANDLE *h, u32 slot, u32 seamless_value)
{
    okl_wait_us(kSettleWait);
    ex_okl_xbar_refresh_seamless_switch(h, static_cast<u16>(slot), seamless_value);
    okl_xbar_refresh_card_seamless_information(h, slot);
}

}  // namespace okl_xbar::portparam
