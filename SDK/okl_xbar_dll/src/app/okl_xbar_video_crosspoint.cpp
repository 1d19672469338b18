// Video commit, second phase: the recorded routes go to the crosspoint under a second
// hold of the hardware lock, last stashed first; then the seamless phase and the
// video-connection signal. tabconnect keeps only what the crosspoint took.
#include <syslog.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "okl_dbTableCard.h"
#include "okl_dbTableConnect.h"
#include "okl_devswitch.h"
#include "okl_xbar_hwlock.h"
#include "okl_inner_sig_system_param_change.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_video_state.h"
#include "okl_xbar_video_switch.h"
#include "okl_wait.h"

namespace {

constexpr int kVideo = 0;

// Link mode of the card holding port; input 0 and unknown cards count as single link.
u8 port_link_mode(u16 port) { return okl_db_card_get_linkmode((port + 1) / 2) == 1 ? 1 : 0; }

using Route = std::pair<u16, u16>;  // input, output

}  // namespace

int okl_xbar_set_video_switch_done_hard(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                                        OBJ_OKL_XBAR_SW_PORT *phy_out)
{
    if (handle == nullptr || phy_in == nullptr || phy_out == nullptr)
        return -2;
    if (g_p_okl_xpt_api == nullptr)
        return -7;
    phy_in->link_mode = port_link_mode(phy_in->port);
    phy_out->link_mode = port_link_mode(phy_out->port);
    using Op = int (*)(int, u16, u16);
    const Op ops[4] = {g_p_okl_xpt_api->video_port_isos, g_p_okl_xpt_api->video_port_isod,
                       g_p_okl_xpt_api->video_port_idos, g_p_okl_xpt_api->video_port_idod};
    const Op op = ops[phy_in->link_mode * 2 + phy_out->link_mode];
    if (op == nullptr)
        return -7;
    return op(handle->sppfd, phy_in->port, phy_out->port) == 0 ? 0 : -7;
}

int okl_xbar_set_video_normal_switch_done(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->sw_queue[0] == nullptr)
        return -2;
    okl_xbar::VideoCommitState &st = okl_xbar::video_commit_state(handle);
    std::lock_guard<std::recursive_mutex> guard(st.queue_guard);
    OBJ_OKL_XBAR_SW_BUFF *q = handle->sw_queue[0];
    const u32 n = q->out_index;
    int switched = 0;
    if (n > 0) {
        std::vector<Route> recorded;
        for (u32 i = 0; i < n; ++i) {
            if (q->outbuff[i].reserved == 1)
                recorded.emplace_back(q->inbuff[i].port, q->outbuff[i].port);
        }
        okl_xbar::HwLock lock(handle);
        if (!lock) {
            syslog(LOG_DEBUG, "func=[%s]Don't Get LOCK;", __func__);
            okl_xbar_swbuff_clean(q);
            for (const Route &r : recorded)
                okl_xbar::video_restore_prior_input(handle, r.first, r.second, "hardware lock not granted");
            return -5;
        }
        std::vector<Route> failed;
        OBJ_OKL_XBAR_SW_PORT pin{};
        OBJ_OKL_XBAR_SW_PORT pout{};
        for (u32 i = 0; i < n && okl_xbar_swbuff_pop(q, &pin, &pout) == 0; ++i) {
            syslog(LOG_DEBUG, "func=[%s]OUT PORT_%d, reserved=%d;", __func__, pout.port, pout.reserved);
            if (pout.reserved != 1) {
                syslog(LOG_ERR, "func=[%s]Update DB fail, VID %d>%d;", __func__, pin.port, pout.port);
                continue;
            }
            if (okl_xbar_set_video_switch_done_hard(handle, &pin, &pout) == 0) {
                ++switched;
                continue;
            }
            failed.emplace_back(pin.port, pout.port);
            // A route that failed half way may have moved some lanes: the old input goes
            // back on all four, so that the crosspoint agrees with what tabconnect keeps.
            OBJ_OKL_XBAR_SW_PORT back{};
            back.port = static_cast<u16>(okl_xbar::video_prior_input(handle, pout.port));
            OBJ_OKL_XBAR_SW_PORT again = pout;
            okl_xbar_set_video_switch_done_hard(handle, &back, &again);
        }
        okl_xbar_swbuff_clean(q);
        lock.release();
        for (const Route &r : failed)
            okl_xbar::video_restore_prior_input(handle, r.first, r.second, "crosspoint switch failed");
    }
    st.prior_input.clear();

    const int seamless = ex_okl_xbar_set_seamless_switch_done(handle);
    if (switched > 0 || seamless > 0) {
        okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_VIDEO_CONNECT, static_cast<u32>(handle->pid));
        okl_wait_ms(100);
    }
    return switched & 0xFFFF;
}

int okl_xbar_get_video_switch_state(OBJ_OKL_XBAR_HANDLE *handle, u32 video_out)
{
    if (handle == nullptr || video_out == 0 || video_out > handle->devtype)
        return -2;
    const int in = okl_db_connect_get_input_port_id(kVideo, static_cast<int>(video_out));
    if (in >= 0 || in == -2)
        return in;
    return -8;
}
