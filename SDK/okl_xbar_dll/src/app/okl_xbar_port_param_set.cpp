// Writing a parameter value of a port to its card, with the steps some parameters need
// around it.
#include <syslog.h>

#include "okl_dbTablePortEDID.h"
#include "okl_prtl_parse_para.h"
#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// Must stay equal to the constant of the same name beside port_reset_card_steps; otherwise the
// EDID restore and the seamless refresh would answer to different reset values.
constexpr u32 kResetRestoreEdid = 2;
constexpr u32 kResetPlain = 1;

// Level changes that could pop: the port is muted before them.
bool mutes_first(int id)
{
    // em_audio_mute is left out of this list on purpose of the recursion: the setter calls itself
    // with that id, and listing it would never end.
    return id == em_volume || id == em_audio_balance || id == em_audio_bass || id == em_audio_treble ||
           id == em_audio_mix_mode;
}

}  // namespace

// The value is formatted first, then the port is muted if needed, and only then is the card
// written. The cache, the seamless refresh and the signal to the server follow once the card has
// accepted the write.
int okl_xbar_set_port_parameter_value(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST para,
                                      u32 para_vol)
{
    if (handle == nullptr || !id_ok(para))
        return -2;
    const int slot = slot_of(handle, port_id);
    if (slot < 0)
        return -2;
    const u8 id = static_cast<u8>(para);

    // Bass and treble travel offset by the card's minimum.
    if (para == em_audio_bass || para == em_audio_treble) {
        // This query opens a card exchange of its own, so it comes before the one below. With a
        // minimum of 5, a value of 3 is sent as 8; a minimum of 0 or an error code leaves the
        // value alone.
        const int min = okl_xbar_get_port_parameter_minimum(handle, port_id, para);
        if (min > 0)
            para_vol += static_cast<u32>(min);
    }
    u8 out[kReplyRoom];
    u16 outlen = 0;
    // A value that cannot be formatted ends the call here, before the port is muted or the card is
    // touched.
    int rc = okl_inner_prtl_sfun_format_set_parameter(id, &para_vol, 1, out, sizeof(out), &outlen);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]Port_%d, Format SFUN_%d=%d, result =%d; \n", __func__, static_cast<int>(port_id),
               static_cast<int>(para), static_cast<int>(para_vol), rc);
        return rc;
    }
    // The result is not used, so a failed mute does not stop the level change.
    if (mutes_first(para))
        okl_xbar_set_port_parameter_value(handle, port_id, em_audio_mute, 1);

    u8 edid[256];
    bool cache_edid = false;
    {
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot), __func__, okl_xbar::cardtxn::kCloseRoutes);
        if (x.status() != 0)
            return x.status();
        rc = okl_inner_prtl_set_parameter_value(set_port_byte(handle, port_id), id, out, outlen);
        if (rc == 0 && para == em_card_port_reset)
            cache_edid = port_reset_card_steps(handle, port_id, static_cast<u32>(slot), para_vol, edid);
    }
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]Set Port[%d]_SFUN[%d] = %d; \n", __func__, static_cast<int>(port_id),
               static_cast<int>(para), rc);
        return rc;
    }
    if (cache_edid)
        okl_db_portedid_set_edid(static_cast<int>(port_id), edid, sizeof(edid));

    // Both cases run after the exchange has ended and wait for the card to settle first. A reset 2
    // passes 0 as the seamless value, since para_vol holds the reset kind there.
    if (para == em_seamless_enable)
        refresh_seamless(handle, static_cast<u32>(slot), para_vol);
    else if (para == em_card_port_reset && para_vol == kResetRestoreEdid)
        refresh_seamless(handle, static_cast<u32>(slot), 0);

    // Pseudo-ports send no signal. The signal carries the id, port and pid but not the value, and
    // a plain reset (1) has its own id in place of the parameter's. A volume change sends two
    // signals, because the nested mute call sends one too.
    if (real_port(handle, port_id) && handle->inner_sig_disable_map == 0) {
        const u32 sig_id =
            para == em_card_port_reset && para_vol == kResetPlain ? OKL_XBAR_ISIG_PORT_PARAM_RESET : id;
        okl_xbar_dlltoServer_innersignal(handle, OKL_XBAR_ISIG_PORT_PARAM,
                                         OKL_XBAR_ISIG_PACK(sig_id, port_id, handle->pid));
    }
    return 0;
}
