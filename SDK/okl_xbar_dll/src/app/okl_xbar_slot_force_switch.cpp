// Service switch of a single lane, for technicians: nothing is stored or signalled.
#include <unistd.h>

#include "okl_devswitch.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_slot.h"
#include "okl_wait.h"

namespace {
// Lane numbers count from 0, so the highest one is the lane count less one.
constexpr u8 kLaneMax = OKL_XPT_LANES - 1;
// 10 ms between setting the port directions and routing the lane, spent with the hardware lock
// held.
constexpr useconds_t kLaneSettle = 10 * 1000;
}  // namespace

int ex_okl_xbar_force_video_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u8 in_channel_id, u32 video_out,
                                   u8 out_channel_id)
{
    // Input 0 is let through while output 0 is refused. The two ports must differ, since one port
    // would otherwise be set as input and then as output.
    if (handle == nullptr || video_in > handle->devtype || video_out == 0 || video_out > handle->devtype ||
        video_in == video_out || in_channel_id > kLaneMax || out_channel_id > kLaneMax)
        return -2;
    if (handle->sppfd < 0)
        return -5;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    // Input 0 is not a port whose direction can be set, yet it is still passed on to the lane
    // switch below.
    if (video_in != 0)
        okl_dsw_set_port_io(handle->sppfd, static_cast<u8>(video_in), em_matrix_in, em_matrix_poweron);
    okl_dsw_set_port_io(handle->sppfd, static_cast<u8>(video_out), em_matrix_out, em_matrix_poweron);
    okl_wait_us(kLaneSettle);
    // Without this entry the directions stay changed, no lane is routed and the result is still 0.
    if (g_p_okl_xpt_api != nullptr && g_p_okl_xpt_api->tmds_channel_switch != nullptr)
        g_p_okl_xpt_api->tmds_channel_switch(handle->sppfd, static_cast<u8>(video_in), in_channel_id,
                                             static_cast<u8>(video_out), out_channel_id);
    return 0;
}
