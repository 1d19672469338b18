// Instructions 0x01 (video) and 0x02 (audio): one input to one output, or to every
// output (odd ports first, one commit). Input 0 to all outputs disconnects them.
#include <mutex>
#include <vector>

#include "okl_bincmd_intra.h"
#include "okl_bincmd_subfunc.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_dll_for_app.h"

namespace {

struct Layer {
    int (*active_io)(OBJ_OKL_XBAR_HANDLE *, u32);
    int (*check)(OBJ_OKL_XBAR_HANDLE *, u32, u32);
    int (*stash)(OBJ_OKL_XBAR_HANDLE *, u32, u32);
    int (*commit)(OBJ_OKL_XBAR_HANDLE *);
};

const Layer kVideo = {okl_xbar_get_active_video_pipe_io, okl_xbar_set_video_switch, okl_xbar_stash_video_switch_data,
                      okl_xbar_set_video_switch_done};
const Layer kAudio = {okl_xbar_get_active_audio_pipe_io, okl_xbar_set_audio_switch, okl_xbar_stash_audio_switch_data,
                      okl_xbar_set_audio_switch_done};

// The library's switch queues belong to the handle: a frame holds this from its first
// stash to its commit.
std::mutex &queue_mutex()
{
    static std::mutex m;
    return m;
}

// Routes that were stashed when a later stash was refused must not reach a commit.
void discard_queues(OBJ_OKL_XBAR_HANDLE *h)
{
    okl_xbar_swbuff_clean(h->sw_queue[0]);
    okl_xbar_swbuff_clean(h->sw_queue[1]);
    okl_xbar_swbuff_clean(h->seamless_sw_queue);
}

bool is_dir(const Layer &l, OBJ_OKL_XBAR_HANDLE *h, int port, int dir)
{
    return port > 0 && l.active_io(h, static_cast<u32>(port)) == dir;
}

// Stashes every pair and commits once; false when the library refused any step. A refused
// stash or commit leaves nothing queued for a later frame's commit.
bool apply(const Layer &l, OBJ_OKL_XBAR_HANDLE *h, int in, const std::vector<int> &outs)
{
    std::lock_guard<std::mutex> g(queue_mutex());
    for (int out : outs) {
        l.check(h, static_cast<u32>(in), static_cast<u32>(out));
        if (l.stash(h, static_cast<u32>(in), static_cast<u32>(out)) < 0) {
            discard_queues(h);
            return false;
        }
    }
    if (l.commit(h) < 0) {
        discard_queues(h);
        return false;
    }
    return true;
}

}  // namespace

int oq_prtl_q6_H01_H02_AorVswitch(OBJ_Q6_MSG *s)
{
    const int n = oklq6::ports(s);
    const int x = oklq6::opx(s);
    const int y = oklq6::opy(s);
    if (x > n || y > n) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_RANGE);
        return -1;
    }
    if (!oklq6::form_a_acts(s))
        return 0;
    OBJ_OKL_XBAR_HANDLE *h = oklq6::dll(s);
    const Layer &l = (oklq6::b1(s) & 0x3F) == 0x02 ? kAudio : kVideo;
    std::vector<int> outs;
    if (y != 0) {
        if (h == nullptr || !is_dir(l, h, x, em_matrix_in) || !is_dir(l, h, y, em_matrix_out)) {
            okl_bincmd_s_err(s, OKL_BINCMD_ERR_REFUSED);
            return -1;
        }
        outs.push_back(y);
    } else {
        if (h == nullptr || (x != 0 && !is_dir(l, h, x, em_matrix_in))) {
            okl_bincmd_s_err(s, OKL_BINCMD_ERR_REFUSED);
            return -1;
        }
        for (int first : {1, 2})
            for (int p = first; p <= n; p += 2)
                if (is_dir(l, h, p, em_matrix_out))
                    outs.push_back(p);
    }
    if (!apply(l, h, x, outs)) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_REFUSED);
        return -1;
    }
    okl_bincmd_s_back(s);
    return 0;
}
