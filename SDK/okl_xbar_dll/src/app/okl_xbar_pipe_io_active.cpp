// Active port direction: the stored direction while the port's card actually uses it.
#include "okl_dbTable.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_pipe_io.h"

namespace {

int active(OBJ_OKL_XBAR_HANDLE *h, u32 port, int stored)
{
    if (stored < 0)
        return -1;
    const u32 slot = (port + 1) / 2;
    if (okl_xbar_get_card_infor_workstatus(h, slot) != em_matrix_card_normal)
        return -1;
    if (okl_xbar_get_card_infor_direction(h, slot) != stored)
        return -1;
    // A dual-link card carries one picture on both ports; the even one is not a port.
    if (okl_xbar_get_card_infor_linkmode(h, slot) == em_matrix_card_dlink && port % 2 == 0)
        return -1;
    const int seamless = okl_db_cardsml_get_physical_port_id(static_cast<int>(slot));
    if (seamless >= 1 && static_cast<u32>(seamless) != port)
        return -1;
    return stored;
}

}  // namespace

int okl_xbar_get_active_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    return active(handle, port, okl_xbar_get_video_pipe_io(handle, port));
}

int okl_xbar_get_active_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    return active(handle, port, okl_xbar_get_audio_pipe_io(handle, port));
}
