// Per-session state of the video commit that the handle has no field for: the guard that
// keeps one thread's stashes out of another thread's commit, and the inputs tabconnect
// held before the first phase recorded a pair, so that a pair the crosspoint then does
// not take gets its old input back.
#ifndef OKL_XBAR_VIDEO_STATE_H
#define OKL_XBAR_VIDEO_STATE_H

#include <map>
#include <mutex>

#include "okl_xbar_dll.h"

namespace okl_xbar {

struct VideoCommitState {
    // Held by a stash for its queue update and by a commit from its first phase to the
    // end of its seamless phase; recursive, since the commit's phases are public calls.
    std::recursive_mutex queue_guard;
    // Output port -> input tabconnect held before this commit recorded the output.
    std::map<u16, int> prior_input;
};

// The state of a session; lives as long as the process.
VideoCommitState &video_commit_state(const OBJ_OKL_XBAR_HANDLE *handle);

// The input tabconnect held for out before this commit recorded it (0 when none).
int video_prior_input(OBJ_OKL_XBAR_HANDLE *handle, u16 out);

// Puts the prior input of out back into tabconnect (logged at err). Call without the
// hardware lock.
void video_restore_prior_input(OBJ_OKL_XBAR_HANDLE *handle, u16 in, u16 out, const char *why);

}  // namespace okl_xbar

#endif
