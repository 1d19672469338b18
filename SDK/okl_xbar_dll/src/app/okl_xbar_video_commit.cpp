// Video commit, first phase: under one hold of the hardware lock, record each queued route
// in tabconnect and tell the output cards a switch is coming, with one broadcast
// switch-ready per group of cards that need the same frame.
#include <syslog.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "okl_baseuart.h"
#include "okl_dbTableConnect.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl_form.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_port_signal.h"
#include "okl_xbar_video_state.h"
#include "okl_xbar_video_switch.h"
#include "okl_wait.h"

namespace {

constexpr int kVideo = 0;
constexpr int kGroups = 24;
constexpr int kMaskBytes = 3;
constexpr size_t kSyncMax = 64;
constexpr u32 kScdc2003 = 0x2003;

using GroupMasks = std::array<std::array<u8, kMaskBytes>, kGroups>;

void pause_ms(int ms) { okl_wait_ms(static_cast<unsigned long>(ms)); }

// Base group by the output card's generation and the output's parity; then SCDC 0x2003
// adds 3 and the input's HDCP version 1 or 2 adds itself.
int broadcast_group(int generation, u32 out, const OKL_XBAR_OBJ_INPUT_SIGNAL &sig)
{
    int g = (generation < 1 ? 0 : 12) + (out % 2 == 0 ? 6 : 0);
    if (sig.scdc_value == kScdc2003)
        g += 3;
    if (sig.hdcp_version == em_matrix_HDCP_version_1_4 || sig.hdcp_version == em_matrix_HDCP_version_2_0)
        g += sig.hdcp_version;
    return g;
}

// Records one queued pair and marks its card in its broadcast group. A pair that is not
// recorded keeps reserved 0 and hears nothing.
void record_pair(OBJ_OKL_XBAR_HANDLE *h, OBJ_OKL_XBAR_SW_PORT &pin, OBJ_OKL_XBAR_SW_PORT &pout, GroupMasks &masks,
                 std::vector<u16> &sync, std::map<u16, int> &prior)
{
    const u32 in = pin.port;
    const u32 out = pout.port;
    syslog(LOG_DEBUG, "func=[%s]Switch %u>%u;", __func__, in, out);
    const u32 slot = (out + 1) / 2;
    pout.link_mode = okl_xbar_get_card_infor_linkmode(h, slot) == em_matrix_card_dlink ? 1 : 0;
    pout.reserved = 0;

    OKL_XBAR_OBJ_INPUT_SIGNAL sig{};
    sig.port_id = in;
    if (okl_xbar_get_port_input_signal_information(h, in, &sig) != 0)
        okl_xbar_set_insignalObj_default(&sig);

    if (okl_xbar_get_card_infor_workstatus(h, slot) != em_matrix_card_normal ||
        okl_xbar_get_card_infor_direction(h, slot) != em_matrix_out || (pout.link_mode == 1 && out % 2 == 0))
        return;
    const int before = okl_db_connect_get_input_port_id(kVideo, static_cast<int>(out));
    if (okl_db_connect_set_input_port_id(kVideo, static_cast<int>(out), static_cast<int>(in)) != 0)
        return;
    pout.reserved = 1;
    prior[static_cast<u16>(out)] = before < 0 ? 0 : before;
    syslog(LOG_DEBUG, "func=[%s]OUT PORT_%u, reserved=%d;", __func__, out, pout.reserved);

    const int g = broadcast_group(okl_xbar_get_card_infor_generation(h, slot), out, sig);
    if (okl_xbar_get_card_infor_typeid(h, slot) == em_matrix_btype_Y9S && sync.size() < kSyncMax)
        sync.push_back(static_cast<u16>(out));
    syslog(LOG_DEBUG, "func=[%s]IN Signal_0x%04X_HDCP%d;", __func__, sig.scdc_value, static_cast<int>(sig.hdcp_version));
    masks[g][(slot - 1) >> 3] |= static_cast<u8>(1u << ((slot - 1) & 7));
}

// One switch-ready frame to every card of a group at once; the cards do not answer.
void broadcast(OBJ_OKL_XBAR_HANDLE *h, int g, const std::array<u8, kMaskBytes> &group_mask)
{
    const int idx = (g % 12) % 6;
    const u8 position = static_cast<u8>((g % 12) / 6 + 1);
    std::array<u8, kMaskBytes> mask = group_mask;
    syslog(LOG_DEBUG, "func=[%s]OPEN_Broadecast_UART PID[%d]: BS1=0x%02X, BS2=0x%02X, BS3=0x%02X;", __func__, g,
           mask[0], mask[1], mask[2]);
    okl_xbar::UartRoute route(h->sppfd);
    route.adopt();
    okl_exf_board_uartpipe_broadcast_open(h->sppfd, mask.data(), kMaskBytes);
    okl_buart_empty_wr(h->comfd);
    if (g < 12) {
        okl_xbar_dbg_printtime("SEND STD_SWREADY_CMD");
        okl_inner_prtl_outport_swready(position, m_dll_swv_c_hdcp_mode[idx], 0);
    } else {
        okl_xbar_dbg_printtime("SEND EX_SWREADY_CMD");
        const u16 scdc = m_dll_swv_c_scdc[idx];
        const u8 scdc_bytes[2] = {static_cast<u8>(scdc >> 8), static_cast<u8>(scdc & 0xFF)};
        okl_inner_prtl_outport_ex_swready(position, m_dll_swv_c_hdcp_mode[idx], m_dll_swv_c_hdcp_version[idx],
                                          scdc_bytes, sizeof(scdc_bytes), -1, 0);
    }
    pause_ms(20);
    route.close();
    okl_xbar_dbg_printtime("CLOSE_Broadecast_UART");
}

}  // namespace

int okl_xbar_set_video_switch_done(OBJ_OKL_XBAR_HANDLE *handle) { return ex_okl_xbar_set_video_switch_done(handle); }

int ex_okl_xbar_set_video_switch_done(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->sw_queue[0] == nullptr)
        return -2;
    okl_xbar::VideoCommitState &st = okl_xbar::video_commit_state(handle);
    std::lock_guard<std::recursive_mutex> guard(st.queue_guard);
    okl_xbar_dbg_printtime("EX_SWITCH_DONE Start");
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;

    GroupMasks masks{};
    std::vector<u16> sync;
    st.prior_input.clear();
    okl_xbar_dbg_printtime("Start Check buffer...");
    OBJ_OKL_XBAR_SW_BUFF *q = handle->sw_queue[0];
    for (u32 i = 0; i < q->out_index; ++i)
        record_pair(handle, q->inbuff[i], q->outbuff[i], masks, sync, st.prior_input);

    // A frozen picture hides the change on cards that need it; the freeze stays until the
    // next release of all outputs.
    if (!sync.empty()) {
        okl_exf_port_set_SYNC_active_ALL(handle->sppfd);
        pause_ms(10);
        okl_exf_port_set_SYNC_freeze(handle->sppfd, sync.data(), static_cast<int>(sync.size()));
        pause_ms(200);
    }
    okl_xbar_dbg_printtime("Start broadcast ...");
    for (int g = 0; g < kGroups; ++g) {
        if (masks[g][0] != 0 || masks[g][1] != 0 || masks[g][2] != 0)
            broadcast(handle, g, masks[g]);
    }
    pause_ms(20);
    lock.release();
    okl_xbar_dbg_printtime("EX_SWITCH_DONE END");
    return okl_xbar_set_video_normal_switch_done(handle);
}
