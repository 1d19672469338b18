// Switch groups: membership in tabpipe, read and replaced under the hardware lock so that
// a switch never sees half a group.
#include <syslog.h>

#include "okl_xbar_group.h"
#include "okl_dbTablePipe.h"

namespace {

// Reads and replaces the port membership of switch groups held in the database. Each entry point
// checks its arguments, takes the hardware lock, makes one database call and unlocks before it
// returns or acts on the result. A successful replacement is followed by a signal to the core,
// while the two readers send none.
bool type_ok(EM_MATRIX_PORT_TYPE port_type)
{
    return port_type >= em_matrix_port_v && port_type <= em_matrix_port_av;
}

bool group_ok(const OBJ_OKL_XBAR_HANDLE *handle, int group_id)
{
    // Group 0 passes as well as 1 up to devtype: with devtype 36, ids 0 to 36 are accepted and 37
    // is refused. The handle is dereferenced here, so callers must test it for null first.
    return group_id >= 0 && static_cast<u32>(group_id) <= handle->devtype;
}

}  // namespace

int okl_xbar_get_switch_group(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type, int group_id,
                              int32_t *get_id_buffer, int id_bufLen)
{
    if (handle == nullptr || !type_ok(port_type) || !group_ok(handle, group_id) || get_id_buffer == nullptr ||
        id_bufLen < 1)
        return -2;
    if (okl_xbar_lock(handle, 0) != 0)
        return -5;
    const int n = okl_db_pipe_get_all_ID_byGroupID(port_type, group_id, get_id_buffer, id_bufLen);
    okl_xbar_unlock(handle);
    return n;
}

int okl_xbar_set_switch_group(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type, int group_id,
                              const int32_t *set_id_buffer, int set_id_number)
{
    if (handle == nullptr || !type_ok(port_type) || !group_ok(handle, group_id) || set_id_buffer == nullptr ||
        set_id_number < 1)
        return -2;
    // The whole list is checked before the lock is taken, so one bad id leaves the membership
    // untouched. Port ids start at 1, unlike group ids.
    for (int i = 0; i < set_id_number; ++i) {
        if (set_id_buffer[i] < 1 || static_cast<u32>(set_id_buffer[i]) > handle->devtype) {
            syslog(LOG_ERR, "func=[%s]port[%d] out of range", __func__, static_cast<int>(set_id_buffer[i]));
            return -2;
        }
    }
    if (okl_xbar_lock(handle, 0) != 0)
        return -5;
    const int rc = okl_db_pipe_set_group(port_type, group_id, set_id_buffer, set_id_number);
    okl_xbar_unlock(handle);
    // A failed write returns the database error and sends no signal, as there is no new membership
    // to announce.
    if (rc != 0)
        return rc;
    // Group changes reach the core even with inner signals disabled: every program's
    // switching depends on the membership.
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_SYS_PARAM,
                                     OKL_XBAR_ISIG_PACK(group_id, em_okl_sys_param_sw_group, handle->pid));
    return 0;
}

int okl_xbar_get_support_group_enable_list(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_PORT_TYPE port_type,
                                           int32_t *get_id_buffer, int id_bufLen)
{
    if (handle == nullptr || !type_ok(port_type) || get_id_buffer == nullptr || id_bufLen < 1)
        return -2;
    if (okl_xbar_lock(handle, 0) != 0)
        return -5;
    const int n = okl_db_pipe_get_all_ID_byClipper(port_type, 1, get_id_buffer, id_bufLen);
    okl_xbar_unlock(handle);
    return n;
}
