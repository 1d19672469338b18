// Switch-ready parameters from the state database and the send by card generation.
#include <syslog.h>

#include "okl_dbTable.h"
#include "okl_inner_prtl_form.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_resend_params.h"
#include "okl_xbar_video_switch.h"

namespace okl_xbar {

namespace {
// Gathers what a switch-ready command says about an input and sends it in the form the output
// card's generation takes. input_params fills the command from the state database, and
// send_swready turns it into a frame. The caller sets position and seamless itself, the latter
// before input_params, and routes the UART before the send.
constexpr u32 kStandardWait = 1000;
constexpr u32 kExtendedWait = 3000;
constexpr u16 kNoSignalScdc = 0x2000;
constexpr u8 kSeamlessSignal = 0x10;
}  // namespace

bool card_ready(OBJ_OKL_XBAR_HANDLE *h, u32 slot, EM_MATRIX_IO_TYPE direction)
{
    return okl_xbar_get_card_infor_workstatus(h, slot) == em_matrix_card_normal &&
           okl_xbar_get_card_infor_direction(h, slot) == direction;
}

void input_params(OBJ_OKL_XBAR_HANDLE *h, u32 in, SwReady &cmd)
{
    cmd.hdcp_mode = 0;
    cmd.hdcp_version = 0;
    cmd.scdc = kNoSignalScdc;
    if (card_ready(h, (in + 1) / 2, em_matrix_in)) {
        const int hdcp = okl_db_insignal_get_hdcp(static_cast<int>(in));
        // Other results, error codes included, leave mode and version at 0.
        if (hdcp == em_matrix_HDCP_version_1_4 || hdcp == em_matrix_HDCP_version_2_0) {
            cmd.hdcp_mode = 1;
            cmd.hdcp_version = static_cast<u8>(hdcp);
        }
        const int scdc = okl_db_insignal_get_scdc(static_cast<int>(in));
        // -2 becomes the no-signal value; other results are cut to their low 16 bits.
        cmd.scdc = scdc == -2 ? kNoSignalScdc : static_cast<u16>(scdc & 0xFFFF);
    }
    // Done even when the input card is not ready. Output position 2 with a signal becomes 0x12;
    // -1, no seamless item, is left alone.
    if (cmd.seamless > 0 && okl_db_insignal_get_status(static_cast<int>(in)) > 0)
        cmd.seamless = static_cast<s8>(cmd.seamless | kSeamlessSignal);
}

// The first generation's form carries position and HDCP mode alone. takes_swready makes the same
// choice of generations, so a new one has to be added in both places.
int send_swready(int generation, const SwReady &cmd)
{
    if (generation == em_matrix_card_gen_1) {
        okl_xbar_dbg_printtime("OUT_3G_BOARD CMD_0x0D Start");
        const int rc = okl_inner_prtl_outport_swready(cmd.position, cmd.hdcp_mode, kStandardWait);
        okl_xbar_dbg_printtime("OUT_3G_BOARD CMD_0x0D End");
        return rc;
    }
    if (generation == em_matrix_card_gen_2) {
        // High byte first: 0x2000 is sent as 0x20, 0x00.
        const u8 scdc[2] = {static_cast<u8>(cmd.scdc >> 8), static_cast<u8>(cmd.scdc & 0xFF)};
        okl_xbar_dbg_printtime("OUT_6G_BOARD CMD_0x0D Start");
        const int rc = okl_inner_prtl_outport_ex_swready(cmd.position, cmd.hdcp_mode, cmd.hdcp_version, scdc,
                                                         sizeof(scdc), cmd.seamless, kExtendedWait);
        okl_xbar_dbg_printtime("OUT_6G_BOARD CMD_0x0D End");
        return rc;
    }
    return -3;
}

}  // namespace okl_xbar
