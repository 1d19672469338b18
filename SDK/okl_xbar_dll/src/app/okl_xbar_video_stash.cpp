// Video stash: queues a route for the next commit of this process, the same input for
// the other members of the output's switch group, and routes to seamless outputs in
// their own queue.
#include <syslog.h>

#include <mutex>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableConnect.h"
#include "okl_dbTablePipe.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_video_state.h"
#include "okl_xbar_video_switch.h"

namespace {

// Pipe type of video rows in tabpipe and tabconnect.
constexpr int kVideo = 0;
// Members of a switch group read at most.
constexpr int kGroupMax = 64;

enum class Queued { replaced, pushed, full };

// The input of the entry queued for out becomes in; false when out has none.
bool replace_queued(OBJ_OKL_XBAR_SW_BUFF *q, u32 in, u32 out)
{
    for (u32 i = 0; i < q->out_index; ++i) {
        if (q->outbuff[i].port == out) {
            q->inbuff[i].port = static_cast<u16>(in);
            return true;
        }
    }
    return false;
}

// Each output holds at most one queued entry: a later stash replaces its input.
Queued queue_route(OBJ_OKL_XBAR_SW_BUFF *q, u32 in, u32 out)
{
    if (replace_queued(q, in, out))
        return Queued::replaced;
    OBJ_OKL_XBAR_SW_PORT pin{};
    OBJ_OKL_XBAR_SW_PORT pout{};
    pin.port = static_cast<u16>(in);
    pout.port = static_cast<u16>(out);
    return okl_xbar_swbuff_push(q, &pin, &pout) == 0 ? Queued::pushed : Queued::full;
}

int stash_group(OBJ_OKL_XBAR_SW_BUFF *q, u32 in, u32 out)
{
    const int group = okl_db_pipe_get_group_id(static_cast<int>(out), kVideo);
    if (group < 1)
        return 0;
    int32_t members[kGroupMax] = {0};
    const int n = okl_db_pipe_get_all_ID_byGroupID(kVideo, group, members, kGroupMax);
    if (n < 2)
        return 0;
    for (int i = 0; i < n; ++i) {
        if (members[i] < 1 || static_cast<u32>(members[i]) == out)
            continue;
        if (queue_route(q, in, static_cast<u32>(members[i])) == Queued::full) {
            syslog(LOG_ERR, "func=[%s]swbuff video full - group switch setting!", __func__);
            return -6;
        }
    }
    return 0;
}

}  // namespace

int okl_xbar_stash_video_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out)
{
    return ex_okl_xbar_stash_video_switch_data(handle, video_in, video_out);
}

int ex_okl_xbar_stash_video_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out)
{
    if (handle == nullptr || handle->sw_queue[0] == nullptr || handle->seamless_sw_queue == nullptr)
        return -2;
    if (video_in > handle->devtype || video_out == 0 || video_out > handle->devtype || video_in == video_out)
        return -2;
    const int in = static_cast<int>(video_in);
    const int out = static_cast<int>(video_out);
    if (in != 0 && okl_db_pipe_get_direction(in, kVideo) != em_matrix_in)
        return -2;
    if (okl_db_pipe_get_direction(out, kVideo) != em_matrix_out)
        return -2;
    if (okl_db_connect_get_input_port_id(kVideo, out) == in) {
        // Nothing to switch, but a route queued earlier for this output must not win over
        // this later request.
        okl_xbar::VideoCommitState &st = okl_xbar::video_commit_state(handle);
        std::lock_guard<std::recursive_mutex> guard(st.queue_guard);
        if (!replace_queued(handle->sw_queue[0], video_in, video_out))
            replace_queued(handle->seamless_sw_queue, video_in, video_out);
        return 0;
    }

    const int seamless_out = okl_db_cardsml_get_physical_port_id((out + 1) / 2);
    // A card with a seamless output shows only that port: a route to its other port is
    // refused and not recorded, since nothing would switch it.
    if (seamless_out >= 1 && seamless_out != out) {
        syslog(LOG_ERR, "func=[%s]OUT Port%d is not active seamless port;", __func__, out);
        return -2;
    }

    okl_xbar::VideoCommitState &st = okl_xbar::video_commit_state(handle);
    std::lock_guard<std::recursive_mutex> guard(st.queue_guard);
    if (seamless_out == out) {
        if (queue_route(handle->seamless_sw_queue, video_in, video_out) == Queued::full) {
            syslog(LOG_ERR, "func=[%s]swbuff seamless full!", __func__);
            return -6;
        }
        return 0;
    }
    switch (queue_route(handle->sw_queue[0], video_in, video_out)) {
    case Queued::replaced:
        return 0;
    case Queued::full:
        syslog(LOG_ERR, "func=[%s]swbuff video full!", __func__);
        return -6;
    case Queued::pushed:
        break;
    }
    return stash_group(handle->sw_queue[0], video_in, video_out);
}
