// Audio routes: the two-phase switch through the audio queue, the immediate switch and the
// closing of an output. The EPLD switches audio itself; no card is told.
#include <syslog.h>
#include <unistd.h>

#include "okl_dbTable.h"
#include "okl_devswitch.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_pipe_io.h"
#include "okl_xbar_resend.h"
#include "okl_wait.h"

namespace {

constexpr int kAudio = 1;
// 100 * 1000 microseconds is 100 ms, the pause okl_xbar_set_audio_switch_done makes after telling
// the server that at least one stashed route was applied.
constexpr useconds_t kAfterSignal = 100 * 1000;

// Range checks shared by the switch calls: -2 or 0.
int check_route(const OBJ_OKL_XBAR_HANDLE *h, u32 in, u32 out)
{
    // devtype is the highest port number accepted, so with a devtype of 36 output 36 passes and 37
    // is refused. Input 0 passes on purpose because it stands for closing the output; output 0
    // does not. Inputs and outputs share one numbering, so equal numbers would route a port to
    // itself.
    if (h == nullptr || in > h->devtype || out > h->devtype || out == 0 || in == out)
        return -2;
    return 0;
}

int recorded_input(u32 out) { return okl_db_connect_get_input_port_id(kAudio, static_cast<int>(out)); }

bool is_audio(OBJ_OKL_XBAR_HANDLE *h, u32 port, EM_MATRIX_IO_TYPE dir)
{
    return okl_xbar_get_audio_pipe_io(h, port) == dir;
}

// Input 0 closes the output.
int apply(int sppfd, u32 in, u32 out)
{
    if (in == 0)
        return okl_dsw_close_audio_out(sppfd, static_cast<u16>(out));
    // The output comes before the input here, the reverse of this function's own parameters.
    return okl_dsw_sw_audio(sppfd, static_cast<u16>(out), static_cast<u16>(in));
}

void signal_connect(OBJ_OKL_XBAR_HANDLE *h)
{
    okl_xbar_dlltoServer_innersignal(h, OKL_XBAR_ISIG_AUDIO_CONNECT, static_cast<u32>(h->pid));
}

}  // namespace

// Checks one route and hands it to okl_xbar_send_cmd_when_audio_sw; neither the queue nor the
// crosspoint is touched here. A route that is already recorded returns 0 before the port
// directions are looked up.
int okl_xbar_set_audio_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out)
{
    if (check_route(handle, in, out) != 0)
        return -2;
    if (recorded_input(out) == static_cast<int>(in))
        return 0;
    // Input 0 is not a port, so a close request has no direction to check.
    if (in != 0 && !is_audio(handle, in, em_matrix_in))
        return -2;
    if (!is_audio(handle, out, em_matrix_out))
        return -2;
    OBJ_OKL_XBAR_SW_PORT phy_in{};
    OBJ_OKL_XBAR_SW_PORT phy_out{};
    phy_in.port = static_cast<u16>(in);
    phy_out.port = static_cast<u16>(out);
    return okl_xbar_send_cmd_when_audio_sw(handle, &phy_in, &phy_out);
}

int okl_xbar_stash_audio_switch_data(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out)
{
    if (check_route(handle, in, out) != 0)
        return -2;
    OBJ_OKL_XBAR_SW_BUFF *q = handle->sw_queue[1];
    if (q == nullptr)
        return -2;
    // One entry per output: a later stash replaces the input, so the last request wins
    // and valid stashes never fill the queue.
    for (u32 i = 0; i < q->out_index; ++i) {
        if (q->outbuff[i].port == out) {
            q->inbuff[i].port = static_cast<u16>(in);
            return 0;
        }
    }
    // Reached only when nothing is pending for this output. Tested before the loop, it would lose
    // a change of mind: with input 2 recorded for output 5 and 3 stashed, a new request for 2
    // would return 0 and leave 3 to be switched.
    if (recorded_input(out) == static_cast<int>(in))
        return 0;
    OBJ_OKL_XBAR_SW_PORT phy_in{};
    OBJ_OKL_XBAR_SW_PORT phy_out{};
    phy_in.port = static_cast<u16>(in);
    phy_out.port = static_cast<u16>(out);
    if (okl_xbar_swbuff_push(q, &phy_in, &phy_out) != 0) {
        syslog(LOG_ERR, "func=[%s]swbuff audio full!", __func__);
        return -6;
    }
    return 0;
}

// Applies the stashed routes and returns how many the crosspoint took, so 0 can mean an empty
// queue or that every route failed. If the lock cannot be had, it returns -5 before the first pop
// and the stashed routes stay queued.
int okl_xbar_set_audio_switch_done(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->sw_queue[1] == nullptr)
        return -2;
    OBJ_OKL_XBAR_SW_BUFF *q = handle->sw_queue[1];
    int count = 0;
    {
        // One lock covers the whole batch. The block ends its lifetime before the signal and the
        // 100 ms wait, so other users of the hardware are not held up by them.
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        OBJ_OKL_XBAR_SW_PORT in{};
        OBJ_OKL_XBAR_SW_PORT out{};
        while (okl_xbar_swbuff_pop(q, &in, &out) == 0) {
            // Must be read before the next call overwrites it, since it is what gets restored when
            // the crosspoint refuses.
            const int previous = recorded_input(out.port);
            if (okl_db_connect_set_input_port_id(kAudio, out.port, in.port) != 0) {
                syslog(LOG_ERR, "func=[%s]Update DB fail, AUD %d>%d;", __func__, in.port, out.port);
                // The entry is already popped, so this route is dropped without touching the
                // crosspoint, and the rest of the batch goes on.
                continue;
            }
            const int rc = apply(handle->sppfd, in.port, out.port);
            if (rc == 0) {
                ++count;
                continue;
            }
            // The database must not claim a route the crosspoint did not take.
            const int back = previous > 0 ? previous : 0;
            okl_db_connect_set_input_port_id(kAudio, out.port, back);
            syslog(LOG_ERR, "func=[%s]AUD %d>%d: crosspoint %d, input %d kept", __func__, in.port, out.port, rc,
                   back);
        }
    }
    okl_xbar_swbuff_clean(q);
    if (count > 0) {
        signal_connect(handle);
        okl_wait_us(kAfterSignal);
    }
    return count;
}

// Switches at once, without the queue. Unlike the batch, it moves the crosspoint first and writes
// the database only afterwards, so a refused switch leaves the record as it was. Input 0 is
// refused here; closing goes through okl_xbar_close_audio_out.
int okl_xbar_switch_audio(OBJ_OKL_XBAR_HANDLE *handle, u32 in, u32 out)
{
    if (check_route(handle, in, out) != 0 || in == 0)
        return -2;
    if (!is_audio(handle, in, em_matrix_in) || !is_audio(handle, out, em_matrix_out))
        return -2;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        if (apply(handle->sppfd, in, out) != 0)
            return -2;
    }
    okl_db_connect_set_input_port_id(kAudio, static_cast<int>(out), static_cast<int>(in));
    signal_connect(handle);
    return 0;
}

int okl_xbar_close_audio_out(OBJ_OKL_XBAR_HANDLE *handle, u32 out)
{
    if (handle == nullptr || out == 0 || out > handle->devtype)
        return -2;
    if (!is_audio(handle, out, em_matrix_out))
        return -2;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        if (okl_dsw_close_audio_out(handle->sppfd, static_cast<u16>(out)) != 0)
            return -2;
    }
    // Input 0 is how a closed output is recorded, the same value a stashed close leaves.
    okl_db_connect_set_input_port_id(kAudio, static_cast<int>(out), 0);
    signal_connect(handle);
    return 0;
}

int okl_xbar_get_audio_switch_state(OBJ_OKL_XBAR_HANDLE *handle, u32 out)
{
    if (handle == nullptr || out == 0 || out > handle->devtype)
        return -2;
    if (!is_audio(handle, out, em_matrix_out))
        return -2;
    const int in = recorded_input(out);
    // A negative read is reported as 0, the same answer a closed output gives; -2 is kept for bad
    // arguments and ports that are not audio outputs.
    return in < 0 ? 0 : in;
}
