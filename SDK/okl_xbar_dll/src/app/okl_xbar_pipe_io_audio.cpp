// Audio port directions on the EPLD's audio crosspoint, then in tabpipe.
#include <syslog.h>

#include <vector>

#include "okl_dbTable.h"
#include "okl_devswitch.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_pipe_io.h"

namespace {

// Changes audio port directions on the crosspoint under the hardware lock, then records them in
// the database and signals the change once the lock is released. The list form collects the
// entries the crosspoint accepted and stores only those. Power off goes to the crosspoint alone
// and is not recorded.
constexpr int kAudio = 1;

// Reads h->devtype, so callers test the handle for null first.
bool bad_port(const OBJ_OKL_XBAR_HANDLE *h, u32 port) { return port == 0 || port > h->devtype; }

}  // namespace

int okl_xbar_get_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    if (handle == nullptr || bad_port(handle, port))
        return -2;
    const int d = okl_db_pipe_get_direction(static_cast<int>(port), kAudio);
    return d < 0 ? -1 : d;
}

int okl_xbar_set_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_IO_TYPE io_type)
{
    if (handle == nullptr || bad_port(handle, port))
        return -2;
    // An output takes its recorded input again, so that a direction change keeps the route.
    const int input = io_type == em_matrix_out ? okl_db_connect_get_input_port_id(kAudio, static_cast<int>(port)) : 0;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        // Any non-zero result counts as refusal here, and the return leaves the stored direction
        // untouched and sends no signal.
        const int rc = okl_dsw_set_audio_dir(handle->sppfd, static_cast<u16>(port), io_type);
        if (rc != 0) {
            syslog(LOG_ERR, "func=[%s]port %u io %d: audio crosspoint %d", __func__, port, io_type, rc);
            return -2;
        }
        // Input 0 (none recorded) and a negative read result both skip the switch; the switch
        // result does not affect the return value.
        if (input >= 1)
            okl_dsw_sw_audio(handle->sppfd, static_cast<u16>(port), static_cast<u16>(input));
    }
    okl_db_pipe_set_direction(static_cast<int>(port), kAudio, io_type);
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_AUDIO_PIPE_IO, static_cast<u32>(handle->pid));
    return 0;
}

int okl_xbar_set_audio_mutil_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_PORT *port_obj_list, u16 obj_num)
{
    if (handle == nullptr || port_obj_list == nullptr || obj_num == 0)
        return -2;
    // Holds pointers into the caller's list, which therefore has to stay unchanged until the call
    // returns.
    std::vector<const OKL_XBAR_OBJ_PORT *> done;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        for (u16 i = 0; i < obj_num; ++i) {
            const OKL_XBAR_OBJ_PORT &e = port_obj_list[i];
            // A bad or refused entry is skipped and the rest go on, so 0 does not mean that every
            // entry was applied.
            if (bad_port(handle, e.port_id))
                continue;
            if (okl_dsw_set_audio_dir(handle->sppfd, static_cast<u16>(e.port_id), e.io_dir) != 0)
                continue;
            done.push_back(&e);
        }
    }
    for (const OKL_XBAR_OBJ_PORT *e : done)
        okl_db_pipe_set_direction(static_cast<int>(e->port_id), kAudio, e->io_dir);
    if (!done.empty())
        okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_AUDIO_PIPE_IO, static_cast<u32>(handle->pid));
    return 0;
}

int okl_xbar_set_audio_pipe_power(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_POWER_STATE powerstate)
{
    if (handle == nullptr || bad_port(handle, port))
        return -2;
    if (powerstate < em_matrix_powerunknow || powerstate > em_matrix_powernochange)
        return -2;
    // On, unknown and no change are accepted without taking the lock.
    if (powerstate != em_matrix_poweroff)
        return 0;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    okl_dsw_close_audio_out(handle->sppfd, static_cast<u16>(port));
    return 0;
}
