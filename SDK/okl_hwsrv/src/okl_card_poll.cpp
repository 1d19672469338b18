// Input-signal and output-display polls of a normal card.
#include "okl_card_poll.h"

#include <syslog.h>

#include <array>

#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

namespace {

// Room for a 128-byte base block and one 128-byte extension. The same length is given to the read
// and the write of the EDID.
constexpr u32 kEdidBytes = 256;

// Ports are numbered from 1, two to a slot: slot 3 gives 2 * 3 - 1 + 0 = 5 and, for index 1, 6.
// The slot must be at least 1, because the arithmetic is unsigned and slot 0 would wrap.
u32 port_of(const OKL_XBAR_OBJ_CARD &rec, int index) { return 2 * rec.slot_id - 1 + static_cast<u32>(index); }

// In dual-link mode the polls handle index 0 only. The second port then gets no comparison,
// record, event or re-send.
bool skipped(const OKL_XBAR_OBJ_CARD &rec, int index) { return index == 1 && rec.link_mode == em_matrix_card_dlink; }

// A failed read counts towards the UART-error limit; a card whose state changed while it
// was asked is left alone.
void count_failure(CModuleCard *card, const char *func, const char *what, int result)
{
    CardLock lk(card->opt_mutex);
    if (card->obj_attribute.card_status != em_matrix_card_normal)
        return;
    // okl_card_work_init counts its failed reads in the same field. Timed and interrupt polls both
    // add to it here.
    ++card->loop_number;
    syslog(LOG_ERR, "func=[%s]%s(B_%d) = %d; error_loop_number = %d;", func, what,
           static_cast<int>(card->obj_attribute.slot_id), result, card->loop_number);
    // With a limit of 30, failures 1 to 30 leave the card normal and the 31st gives 31 > 30. One
    // good answer in between starts the count again from 0.
    if (card->loop_number > hwsrv::kPollFailLimit)
        okl_card_set_uarterror_status(card);
}

// Whether the poll's answer still belongs to a normal card; clears the failure count.
bool answered(CModuleCard *card)
{
    CardLock lk(card->opt_mutex);
    if (card->obj_attribute.card_status != em_matrix_card_normal)
        return false;
    card->loop_number = 0;
    return true;
}

}  // namespace

// Tests run from the gravest class to the mildest, so a change that fits several is reported as
// the first. Presence compares only "above 0": a signal_status going from 1 to 2 is no presence
// change, while 0 to 1 is.
int okl_card_work_normal_input_objcmp(const OKL_XBAR_OBJ_INPUT_SIGNAL *stored, const OKL_XBAR_OBJ_INPUT_SIGNAL *fresh)
{
    if (stored == nullptr || fresh == nullptr)
        return kChangeNullRecord;
    if ((stored->signal_status > 0) != (fresh->signal_status > 0))
        return kChangePresence;
    // A step from 1920*1080 to 3840*2160 ends here with kChangeMajor even if the rate changed too,
    // so the caller publishes it.
    if (stored->hdcp_version != fresh->hdcp_version || stored->scdc_value != fresh->scdc_value ||
        stored->signal_resolution.active_hor != fresh->signal_resolution.active_hor ||
        stored->signal_resolution.active_ver != fresh->signal_resolution.active_ver)
        return kChangeMajor;
    if (stored->tmds_rates != fresh->tmds_rates || stored->cs_status != fresh->cs_status ||
        stored->cd_status != fresh->cd_status)
        return kChangeMinor;
    return kChangeNone;
}

// Unlike the input comparison, any difference in display_status counts as presence. A display
// going from status 1 to 3 therefore has its EDID read again, although one was connected all
// along.
int okl_card_work_normal_output_objcmp(const OKL_XBAR_OBJ_OUTPUT_DISPLAY *stored,
                                       const OKL_XBAR_OBJ_OUTPUT_DISPLAY *fresh)
{
    if (stored == nullptr || fresh == nullptr)
        return kChangeNullRecord;
    if (stored->display_status != fresh->display_status)
        return kChangePresence;
    if (stored->hdcp_version != fresh->hdcp_version)
        return kChangeMajor;
    if (stored->ssignal_ability != fresh->ssignal_ability || stored->cs_ability != fresh->cs_ability ||
        stored->cd_ability != fresh->cd_ability)
        return kChangeMinor;
    return kChangeNone;
}

// Picks the source by display status, reads that EDID for the port and writes it back as the
// port's load EDID. A status outside the known range changes nothing.
void okl_card_work_update_output_db_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 port, int display_status)
{
    EM_MATRIX_EDID_TYPE source;
    if (display_status == em_matrix_output_display_none)
        source = em_matrix_edid_default;
    else if (display_status >= em_matrix_output_display_plugin && display_status <= em_matrix_output_display_dvi)
        source = em_matrix_edid_load;
    else
        return;
    std::array<u8, kEdidBytes> edid;
    // All 256 bytes are written back, so bytes that the read leaves untouched must have a defined
    // value instead of stack contents.
    edid.fill(0xFF);
    const int rc = okl_xbar_get_port_real_edid(handle, port, source, edid.data(), kEdidBytes);
    // Leaving before the write keeps the load EDID the port already had.
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]Get Output port real edid error, error code = %d, port_id = %d;", __func__, rc,
               static_cast<int>(port));
        return;
    }
    okl_xbar_set_port_edid(handle, port, em_matrix_edid_load, edid.data(), kEdidBytes);
}

void okl_card_work_normal_input(CModuleCard *card, int who_use_me)
{
    (void)who_use_me;
    // One copy of the attributes serves the whole poll, so slot, direction and link mode stay
    // consistent even if another thread changes the card meanwhile.
    const OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
    // The buffers and loops below are sized by kCardPorts, so a card with a different port count
    // is not polled.
    if (rec.io_dir != em_matrix_in || card->port_number != kCardPorts)
        return;
    OBJ_OKL_XBAR_HANDLE *h = card->pmatrixDllHandle;
    std::array<OKL_XBAR_OBJ_INPUT_SIGNAL, kCardPorts> fresh{};
    for (int i = 0; i < kCardPorts; ++i)
        fresh[i].port_id = port_of(rec, i);
    // One exchange reads all ports of the card. If it fails, no stored record is touched and only
    // the failure count moves.
    const int rc = okl_xbar_get_card_input_signal_information_fromHW(h, rec.slot_id, fresh.data(), kCardPorts);
    if (rc != 0) {
        count_failure(card, __func__, "get_input_signal_infor", rc);
        return;
    }
    // This comes before the pipe test, so a good answer clears the failure count even when the
    // card has no active input pipe.
    if (!answered(card))
        return;
    // One pipe working as an input is enough for the poll to go on, and then both ports are
    // compared, not just that one.
    if (okl_xbar_get_active_video_pipe_io(h, port_of(rec, 0)) != em_matrix_in &&
        okl_xbar_get_active_video_pipe_io(h, port_of(rec, 1)) != em_matrix_in)
        return;
    for (int i = 0; i < kCardPorts; ++i) {
        if (skipped(rec, i))
            continue;
        const u32 port = port_of(rec, i);
        OKL_XBAR_OBJ_INPUT_SIGNAL &stored = card->insignal_obj[i];
        // Set again after the read, so that the record copied and published below names this port
        // whatever the read put there.
        stored.port_id = fresh[i].port_id = port;
        const int change = okl_card_work_normal_input_objcmp(&stored, &fresh[i]);
        // Also covers kChangeNullRecord, which is -1.
        if (change <= kChangeNone)
            continue;
        // Logged before the copy, while the stored record still holds the old values.
        syslog(LOG_INFO,
               "func=[%s]Signal Change Port[%d].%d- Status = NEW_%d, OLD_%d; HDCP Version = NEW_%d, OLD_%d; SCDC = "
               "NEW_0x%04X, OLD_0x%04X; Res = New_%d*%d, OLD_%d*%d;",
               __func__, static_cast<int>(port), change, fresh[i].signal_status, stored.signal_status,
               fresh[i].hdcp_version, stored.hdcp_version, fresh[i].scdc_value, stored.scdc_value,
               fresh[i].signal_resolution.active_hor, fresh[i].signal_resolution.active_ver,
               stored.signal_resolution.active_hor, stored.signal_resolution.active_ver);
        // The stored record and the library's copy are updated before the event and the broadcast,
        // so whoever reacts to those finds the new values.
        okl_xbar_copy_insignalObj(&fresh[i], &stored);
        okl_xbar_set_port_input_signal_information(h, port, &stored);
        // A minor change, such as a new colour depth, updates the records silently: no event and
        // no broadcast.
        if (change == kChangePresence || change == kChangeMajor) {
            okl_port_status_change_irq(card, port, OKL_XBAR_ISIG_INPUT_SIGNAL);
            okl_xbar_broadcast_input_signal_change(h, port);
        }
        // Lane power follows presence alone: signal_status 0 to 1 switches the pipe on, 1 to 0
        // switches it off, and a new resolution leaves it as it is.
        if (change == kChangePresence)
            okl_xbar_set_video_pipe_power(h, port, em_matrix_in,
                                          fresh[i].signal_status > 0 ? em_matrix_poweron : em_matrix_poweroff);
        // Set for every class of change, minor ones included. It is the same mark that
        // okl_card_work_init leaves on both ports.
        card->ss_change_flag[i] = -1;
    }
}

// Follows the same path as the input poll: read without the mutex, count or clear failures,
// compare port by port, then store and publish. It differs in the EDID handling and in the
// re-sends at the end.
void okl_card_work_normal_output(CModuleCard *card)
{
    const OKL_XBAR_OBJ_CARD rec = okl_card_get_attribute(card);
    if (rec.io_dir != em_matrix_out || card->port_number != kCardPorts)
        return;
    OBJ_OKL_XBAR_HANDLE *h = card->pmatrixDllHandle;
    std::array<OKL_XBAR_OBJ_OUTPUT_DISPLAY, kCardPorts> fresh{};
    for (int i = 0; i < kCardPorts; ++i)
        fresh[i].port_id = port_of(rec, i);
    const int rc = okl_xbar_get_card_output_display_information_fromHW(h, rec.slot_id, fresh.data(), kCardPorts);
    if (rc != 0) {
        count_failure(card, __func__, "get_output_display_infor", rc);
        return;
    }
    if (!answered(card))
        return;
    // Leaving here also skips the re-sends at the end, as a failed read or a changed card state
    // does.
    if (okl_xbar_get_active_video_pipe_io(h, port_of(rec, 0)) != em_matrix_out &&
        okl_xbar_get_active_video_pipe_io(h, port_of(rec, 1)) != em_matrix_out)
        return;
    for (int i = 0; i < kCardPorts; ++i) {
        if (skipped(rec, i))
            continue;
        const u32 port = port_of(rec, i);
        OKL_XBAR_OBJ_OUTPUT_DISPLAY &stored = card->outdisplay_obj[i];
        stored.port_id = fresh[i].port_id = port;
        const int change = okl_card_work_normal_output_objcmp(&stored, &fresh[i]);
        if (change <= kChangeNone)
            continue;
        syslog(LOG_INFO,
               "func=[%s]Display Change Port[%d].%d- Status = NEW_%d, OLD_%d; HDCP Version = NEW_%d, OLD_%d; ",
               __func__, static_cast<int>(port), change, fresh[i].display_status, stored.display_status,
               fresh[i].hdcp_version, stored.hdcp_version);
        okl_xbar_copy_outdisplayObj(&fresh[i], &stored);
        // The record is stored for minor changes too; this decides only whether the event goes
        // out.
        const bool publish = change == kChangePresence || change == kChangeMajor;
        // Tests the new status, not the direction of change: a move between two connected kinds,
        // such as 1 to 3, takes the other branch and loads the EDID before the event.
        if (fresh[i].display_status < em_matrix_output_display_plugin) {
            // Display gone: the record and the event first, then the default EDID.
            okl_xbar_set_port_output_display_information(h, port, &stored);
            if (publish)
                okl_port_status_change_irq(card, port, OKL_XBAR_ISIG_OUTPUT_DISPLAY);
            if (change == kChangePresence)
                okl_card_work_update_output_db_edid(h, port, fresh[i].display_status);
        } else {
            // Display plugged in: its EDID is in place before anyone hears of it.
            if (change == kChangePresence)
                okl_card_work_update_output_db_edid(h, port, fresh[i].display_status);
            okl_xbar_set_port_output_display_information(h, port, &stored);
            if (publish)
                okl_port_status_change_irq(card, port, OKL_XBAR_ISIG_OUTPUT_DISPLAY);
        }
        card->ss_change_flag[i] = -1;
    }
    // Runs after all changes are stored, and also when nothing changed. Each port gets at most one
    // re-send per poll, however high its count is.
    for (int i = 0; i < kCardPorts; ++i) {
        if (skipped(rec, i))
            continue;
        const u32 port = port_of(rec, i);
        if (okl_xbar_get_resend_switch_command_count(h, port) > 0)
            okl_xbar_resend_switch_command(h, port);
    }
}
