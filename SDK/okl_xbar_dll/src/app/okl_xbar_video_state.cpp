// Per-session state of the video commit (see okl_xbar_video_state.h).
#include "okl_xbar_video_state.h"

#include <syslog.h>

#include <memory>

#include "okl_dbTableConnect.h"

namespace okl_xbar {

// Keeps one VideoCommitState per handle address in a process-wide map, created on first request
// and not removed, so the returned reference stays valid. The registry lock covers only the
// lookup; prior_input is read and changed under the state's own queue_guard.
VideoCommitState &video_commit_state(const OBJ_OKL_XBAR_HANDLE *handle)
{
    static std::mutex registry_guard;
    static std::map<const OBJ_OKL_XBAR_HANDLE *, std::unique_ptr<VideoCommitState>> registry;
    std::lock_guard<std::mutex> g(registry_guard);
    auto &slot = registry[handle];
    if (!slot)
        slot = std::make_unique<VideoCommitState>();
    return *slot;
}

int video_prior_input(OBJ_OKL_XBAR_HANDLE *handle, u16 out)
{
    VideoCommitState &st = video_commit_state(handle);
    std::lock_guard<std::recursive_mutex> g(st.queue_guard);
    const auto it = st.prior_input.find(out);
    return it == st.prior_input.end() ? 0 : it->second;
}

void video_restore_prior_input(OBJ_OKL_XBAR_HANDLE *handle, u16 in, u16 out, const char *why)
{
    VideoCommitState &st = video_commit_state(handle);
    int prior = 0;
    {
        std::lock_guard<std::recursive_mutex> g(st.queue_guard);
        // Takes queue_guard a second time on this thread, which works only because the mutex is
        // recursive. Read before erase: once the entry is gone, another restore of the same out
        // writes 0.
        prior = video_prior_input(handle, out);
        st.prior_input.erase(out);
    }
    const int rc = okl_db_connect_set_input_port_id(0, out, prior);
    syslog(LOG_ERR, "func=[%s]%s, VID %d>%d not switched, OUT %d back to IN %d (db=%d);", __func__, why, in, out,
           out, prior, rc);
}

}  // namespace okl_xbar
