// Active port direction: the stored direction while the port's card actually uses it.
// Read in one statement with the port's recorded input, so a query sees one state of the
// database and pays for one statement.
#include "okl_dbPortView.h"
#include "okl_xbar_enums.h"
#include "okl_xbar_pipe_io.h"

namespace {

constexpr int kVideo = 0;
constexpr int kAudio = 1;

bool port_ok(const OBJ_OKL_XBAR_HANDLE *h, u32 port) { return h != nullptr && port != 0 && port <= h->devtype; }

int active(const OKL_DB_PORT_VIEW &v, u32 port)
{
    if (v.direction < 0)
        return -1;
    if (v.card_status != em_matrix_card_normal)
        return -1;
    const int card_dir = v.card_direction >= 0 && v.card_direction <= em_matrix_ioundefine ? v.card_direction : -1;
    if (card_dir != v.direction)
        return -1;
    // A dual-link card carries one picture on both ports; the even one is not a port.
    if (v.card_linkmode == em_matrix_card_dlink && port % 2 == 0)
        return -1;
    // A card with a seamless output shows only that port.
    if (v.seamless_board_port >= 0 && static_cast<u32>(2 * ((port + 1) / 2) - 1 + v.seamless_board_port) != port)
        return -1;
    return v.direction;
}

int active_of(OBJ_OKL_XBAR_HANDLE *h, int type, u32 port, OKL_DB_PORT_VIEW &v)
{
    if (!port_ok(h, port) || okl_db_port_view_get(type, static_cast<int>(port), &v) != 0)
        return -1;
    return active(v, port);
}

}  // namespace

int okl_xbar_get_active_video_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    OKL_DB_PORT_VIEW v;
    return active_of(handle, kVideo, port, v);
}

int okl_xbar_get_active_audio_pipe_io(OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    OKL_DB_PORT_VIEW v;
    return active_of(handle, kAudio, port, v);
}

int okl_xbar_get_active_output_route(OBJ_OKL_XBAR_HANDLE *handle, int audio, u32 port)
{
    OKL_DB_PORT_VIEW v;
    if (active_of(handle, audio ? kAudio : kVideo, port, v) != em_matrix_out)
        return -1;
    return v.input < 0 ? 0 : v.input;
}
