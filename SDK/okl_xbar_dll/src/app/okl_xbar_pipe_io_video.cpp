// Video port directions and lane power: the crosspoint first, then tabpipe.
#include <syslog.h>

#include <vector>

#include "okl_dbTable.h"
#include "okl_devswitch.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_pipe_io.h"

namespace {

// Sets video port directions and lane power on the crosspoint under the hardware lock, and writes
// the database only after the crosspoint has accepted the change. Direction setters then send a
// signal, while the power setters do not. The power setters share one argument check and one
// lock-apply-store sequence, and differ only in the lane function they pick. Because the check
// compares against the stored direction, a port's direction has to be stored before its power can
// be changed.
constexpr int kVideo = 0;

// Dereferences h, so the null test must come before it in each condition.
bool bad_port(const OBJ_OKL_XBAR_HANDLE *h, u32 port) { return port == 0 || port > h->devtype; }

// Other states say nothing definite about the lanes, so the power already stored is kept for them.
bool stores_power(EM_MATRIX_POWER_STATE p) { return p == em_matrix_poweron || p == em_matrix_poweroff; }

// Stores one direction and, for on and off, the lane power: false when a write failed.
bool store(u32 port, EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE power)
{
    // The power write is tried even when the direction write failed, so one of the two may be
    // stored when the result is false.
    bool ok = okl_db_pipe_set_direction(static_cast<int>(port), kVideo, io) == 0;
    if (stores_power(power) && okl_db_pipe_set_power_status(static_cast<int>(port), kVideo, power) != 0)
        ok = false;
    return ok;
}

using LaneFn = int (*)(int, u16);
using LaneForceFn = int (*)(int, u16, u8);

// The lane operation of the side io names for the power state; nullptr for no change.
LaneFn lane_fn(EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE p)
{
    if (p == em_matrix_powernochange)
        return nullptr;
    if (io == em_matrix_out)
        return p == em_matrix_poweron ? okl_dsw_powerup_out : okl_dsw_powerdown_out;
    // Any state other than on selects power down; check_power_args has by then let through only
    // off, on and no change.
    return p == em_matrix_poweron ? okl_dsw_powerup_in : okl_dsw_powerdown_in;
}

// Same choice as lane_fn, kept separate because these operations take an extra u8; a change to one
// selection usually belongs in both.
LaneForceFn lane_force_fn(EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE p)
{
    if (p == em_matrix_powernochange)
        return nullptr;
    if (io == em_matrix_out)
        return p == em_matrix_poweron ? okl_dsw_powerup_out_forceval : okl_dsw_powerdown_out_forceval;
    return p == em_matrix_poweron ? okl_dsw_powerup_in_forceval : okl_dsw_powerdown_in_forceval;
}

// Arguments of the lane power setters: -2 unless io is the port's stored direction and one
// of input and output, and the state one of off, on, no change.
int check_power_args(OBJ_OKL_XBAR_HANDLE *h, u32 port, EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE p)
{
    if (h == nullptr || bad_port(h, port))
        return -2;
    if (p != em_matrix_poweroff && p != em_matrix_poweron && p != em_matrix_powernochange)
        return -2;
    if (io != em_matrix_in && io != em_matrix_out)
        return -2;
    // A failed read gives a negative value that matches neither side, so it is reported as -2 like
    // a wrong direction. The read happens before the hardware lock is taken.
    if (okl_db_pipe_get_direction(static_cast<int>(port), kVideo) != io)
        return -2;
    return 0;
}

// Runs apply under the lock, and stores p only when the result is not negative. The inner block
// releases the lock before the database write. On -8 the lanes have already changed while the
// stored power has not.
template <typename Apply>
int set_power(OBJ_OKL_XBAR_HANDLE *h, u32 port, EM_MATRIX_POWER_STATE p, Apply apply)
{
    {
        okl_xbar::HwLock lock(h);
        if (!lock)
            return -5;
        if (apply() < 0)
            return -1;
    }
    if (okl_db_pipe_set_power_status(static_cast<int>(port), kVideo, p) != 0)
        return -8;
    return 0;
}

}  // namespace

int okl_xbar_get_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    if (handle == nullptr || bad_port(handle, port))
        return -1;
    const int d = okl_db_pipe_get_direction(static_cast<int>(port), kVideo);
    // Folds every negative database code into -1.
    return d < 0 ? -1 : d;
}

int okl_xbar_set_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                               EM_MATRIX_POWER_STATE init_powerstate)
{
    if (handle == nullptr || bad_port(handle, port))
        return -2;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        const int rc = okl_dsw_set_port_io(handle->sppfd, static_cast<u8>(port), io_type, init_powerstate);
        // Only negative results are failures here, unlike the audio setter, which refuses any
        // non-zero result.
        if (rc < 0) {
            syslog(LOG_ERR, "func=[%s]port %u io %d power %d: crosspoint %d", __func__, port, io_type,
                   init_powerstate, rc);
            return -1;
        }
    }
    // On -8 the crosspoint already has the new direction, but the signal is not sent.
    if (!store(port, io_type, init_powerstate))
        return -8;
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_VIDEO_PIPE_IO, static_cast<u32>(handle->pid));
    return 0;
}

int okl_xbar_set_video_mutil_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_PORT *port_obj_list, u16 obj_num)
{
    if (handle == nullptr || port_obj_list == nullptr || obj_num == 0)
        return -2;
    // Points into the caller's array, so the list must outlive the store loop below.
    std::vector<const OKL_XBAR_OBJ_PORT *> done;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        for (u16 i = 0; i < obj_num; ++i) {
            const OKL_XBAR_OBJ_PORT &e = port_obj_list[i];
            // One bad port does not stop the list: with three entries and the second out of range,
            // the first and third are still applied and the call returns 0.
            if (bad_port(handle, e.port_id))
                continue;
            if (okl_dsw_set_port_io(handle->sppfd, static_cast<u8>(e.port_id), e.io_dir, e.power_setting) < 0)
                continue;
            done.push_back(&e);
        }
    }
    // Stored once the lock is released; write failures are not reported.
    for (const OKL_XBAR_OBJ_PORT *e : done)
        store(e->port_id, e->io_dir, e->power_setting);
    // One signal covers the whole list, and none is sent when no entry was accepted.
    if (!done.empty())
        okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_VIDEO_PIPE_IO, static_cast<u32>(handle->pid));
    return 0;
}

int okl_xbar_set_video_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                                  EM_MATRIX_POWER_STATE powerstate)
{
    const int rc = check_power_args(handle, port, io_type, powerstate);
    if (rc != 0)
        return rc;
    const LaneFn fn = lane_fn(io_type, powerstate);
    // No change returns success before the lock, so neither the crosspoint nor the database is
    // touched.
    if (fn == nullptr)
        return 0;
    return set_power(handle, port, powerstate, [&] { return fn(handle->sppfd, static_cast<u16>(port)); });
}

int okl_xbar_set_video_pipe_power_forceval(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type,
                                           EM_MATRIX_POWER_STATE powerstate, u8 forceval)
{
    const int rc = check_power_args(handle, port, io_type, powerstate);
    if (rc != 0)
        return rc;
    const LaneForceFn fn = lane_force_fn(io_type, powerstate);
    if (fn == nullptr)
        return 0;
    // The lambda adds forceval to the call, which lets set_power serve both function signatures.
    return set_power(handle, port, powerstate,
                     [&] { return fn(handle->sppfd, static_cast<u16>(port), forceval); });
}

int okl_xbar_get_video_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type)
{
    if (handle == nullptr || bad_port(handle, port))
        return -2;
    if (okl_db_pipe_get_direction(static_cast<int>(port), kVideo) != io_type)
        return -2;
    const int p = okl_db_pipe_get_power_status(static_cast<int>(port), kVideo);
    // A result of -1 passes through and anything lower is raised to it, so -2 stays reserved for
    // argument errors.
    return p < -1 ? -1 : p;
}
