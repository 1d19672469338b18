// Refresh of a seamless card after its seamless mode changed: both ports get a plain
// switch-ready and their crosspoint route again, so that the card returns to normal
// switching with what tabconnect holds.
#include <syslog.h>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableConnect.h"
#include "okl_devswitch.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl_form.h"
#include "okl_inner_sig_system_param_change.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_port_signal.h"
#include "okl_xbar_slot.h"
#include "okl_xbar_video_switch.h"

namespace {
constexpr int kVideo = 0;
// Time limit in milliseconds, handed to the switch-ready call as its last argument.
constexpr u32 kSwitchReadyTimeoutMs = 1000;
}  // namespace

// Ports count from 1 to devtype. The input comes from the connect table, not from the crosspoint,
// so the port returns to whatever connection is stored for it. The function takes no lock itself;
// okl_xbar_refresh_seamless_switch calls it with the hardware lock held and the card UART already
// routed.
void ex_okl_xbar_refresh_SML2NML_switch(OBJ_OKL_XBAR_HANDLE *handle, u16 port)
{
    if (handle == nullptr || port == 0 || port > handle->devtype)
        return;
    int in = okl_db_connect_get_input_port_id(kVideo, port);
    // A negative lookup result is turned into input 0, so the port still gets its switch-ready and
    // a route call instead of being skipped.
    if (in < 0)
        in = 0;
    syslog(LOG_DEBUG, "func=[%s]Seamless to Normal, VID %d>%d;", __func__, in, port);
    OKL_XBAR_OBJ_INPUT_SIGNAL sig{};
    sig.port_id = static_cast<u32>(in);
    // If the signal read fails, the defaults stand in, so the switch-ready below can still be
    // built.
    if (okl_xbar_get_port_input_signal_information(handle, static_cast<u32>(in), &sig) != 0)
        okl_xbar_set_insignalObj_default(&sig);
    syslog(LOG_DEBUG, "func=[%s]IN Signal_0x%04X_HDCP%d;", __func__, sig.scdc_value, static_cast<int>(sig.hdcp_version));
    const int version = sig.hdcp_version;
    // High byte first: a scdc_value of 0x1234 goes out as 0x12, 0x34.
    const u8 scdc_bytes[2] = {static_cast<u8>((sig.scdc_value >> 8) & 0xFF), static_cast<u8>(sig.scdc_value & 0xFF)};
    // Two ports share a card: odd ones are output 1, even ones output 2, so port 7 gives 1 and
    // port 8 gives 2. A version of zero or below is sent as flag 0 with version 0, which keeps a
    // negative number from being cast to a large u8.
    okl_inner_prtl_outport_ex_swready(static_cast<u8>(port % 2 == 0 ? 2 : 1), version > 0 ? 1 : 0,
                                      static_cast<u8>(version > 0 ? version : 0), scdc_bytes, sizeof(scdc_bytes), -1,
                                      kSwitchReadyTimeoutMs);
    // Either the table or its entry may be null; the route call is then left out, although the
    // switch-ready has already gone.
    if (g_p_okl_xpt_api != nullptr && g_p_okl_xpt_api->video_port_isos != nullptr)
        g_p_okl_xpt_api->video_port_isos(handle->sppfd, static_cast<u16>(in), port);
}

// Handles both ports of the slot in one locked section: slot 4 refreshes ports 7 and 8.
void ex_okl_xbar_refresh_seamless_switch(OBJ_OKL_XBAR_HANDLE *handle, u16 slot_id, u32 seamless_value)
{
    if (handle == nullptr || slot_id == 0 || slot_id > handle->slot_number || seamless_value > 1)
        return;
    if (okl_db_cardsml_get_physical_port_id(slot_id) < 1)
        return;
    {
        // The inner block ends the lifetime of the route and then of the lock before the inner
        // signal is sent below.
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return;
        okl_xbar::UartRoute route(handle->sppfd);
        route.adopt();
        // Must come before the two refreshes, because their switch-ready carries only output 1 or
        // 2 and not the slot; the UART route decides which card receives it.
        okl_xbar_set_back_uart(handle, slot_id);
        ex_okl_xbar_refresh_SML2NML_switch(handle, static_cast<u16>(2 * slot_id - 1));
        ex_okl_xbar_refresh_SML2NML_switch(handle, static_cast<u16>(2 * slot_id));
    }
    okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_VIDEO_CONNECT, static_cast<u32>(handle->pid));
}
