// Input-signal and output-display records of the ports: the core stores what it polled,
// every program reads it back. Each call is a run of single-column statements; no lock.
#include "okl_xbar_port_signal.h"
#include "okl_xbar_port_signal_core.h"

#include <syslog.h>

#include "okl_dbTableInSignal.h"
#include "okl_dbTableOutDisplay.h"

namespace {

// Records exist for ports 1..devtype only, so pseudo-ports are refused by every getter and setter
// below.
bool port_ok(const OBJ_OKL_XBAR_HANDLE *handle, u32 port)
{
    return handle != nullptr && port >= 1 && port <= handle->devtype;
}

// Enumerated states: the stored value when it lies in 0..max, else unknown.
int in_range_or_unknown(int v, int max) { return (v >= 0 && v <= max) ? v : -1; }

// Ability bit sets: 0 (no bit) reads like unknown.
int ability_or_unknown(int v) { return v > 0 ? v : -1; }

// Active pixels / lines travel as signed 16-bit numbers.
int resolution_value(int v)
{
    // Database error codes lie below -1 and must not pass for a size, so -8 becomes -1 while 1920
    // stays 1920.
    if (v < -1)
        v = -1;
    return static_cast<s16>(v);
}

// The result of a run of column writes: the first write the database did not take (-5 or
// -8); a value a column refuses (-2) is not a failure of the store.
class StoreResult {
public:
    // Takes the result of one column write. With -2, -5, -8 in a row, -2 is ignored, -5 is kept
    // and -8 no longer replaces it.
    void keep(int rc)
    {
        if (rc < -2 && failed_ == 0)
            failed_ = rc;
    }
    // Logs at most one line for each run, however many columns failed, and returns the code that
    // was kept.
    int result(const char *func, int port) const
    {
        if (failed_ != 0)
            syslog(LOG_ERR, "func=[%s]port[%d] record not stored (%d)", func, port, failed_);
        return failed_;
    }

private:
    // 0 means that no failure has been seen so far.
    int failed_ = 0;
};

}  // namespace

// ---- records ---------------------------------------------------------------------------

void okl_xbar_set_insignalObj_default(OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj)
{
    // port_id is left as it is. The setter relies on this, because it resets a record whose port
    // it has already checked, and the reader fills port_id in itself afterwards.
    if (insignal_obj == nullptr)
        return;
    insignal_obj->signal_status = em_matrix_input_signal_none;
    insignal_obj->hdcp_version = em_matrix_HDCP_version_none;
    insignal_obj->tmds_rates = em_matrix_signal_TMDS_rates_unknown;
    insignal_obj->cs_status = em_matrix_signal_cs_unknown;
    insignal_obj->cd_status = em_matrix_signal_cd_unknown;
    // The default here is not 0, whereas the scdc getter returns 0 when it has no value.
    insignal_obj->scdc_value = 0x2000;
    // -1 is the same "unknown" that the resolution getters return.
    insignal_obj->signal_resolution.active_hor = -1;
    insignal_obj->signal_resolution.active_ver = -1;
}

void okl_xbar_copy_insignalObj(const OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj_sor,
                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj_des)
{
    // The whole record is copied, port_id included. A copy meant for another port needs its
    // port_id changed, or the setter refuses it with -2.
    if (insignal_obj_sor == nullptr || insignal_obj_des == nullptr)
        return;
    *insignal_obj_des = *insignal_obj_sor;
}

void okl_xbar_set_outdisplayObj_default(OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj)
{
    // As with the input record, port_id is not reset, so the caller stays responsible for it.
    if (outdisplay_obj == nullptr)
        return;
    outdisplay_obj->display_status = em_matrix_output_display_none;
    outdisplay_obj->hdcp_version = em_matrix_HDCP_version_none;
    outdisplay_obj->ssignal_ability = em_matrix_ssignal_support_unknown;
    outdisplay_obj->cs_ability = em_matrix_cs_support_unknown;
    outdisplay_obj->cd_ability = em_matrix_cd_support_unknown;
}

void okl_xbar_copy_outdisplayObj(const OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj_sor,
                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj_des)
{
    if (outdisplay_obj_sor == nullptr || outdisplay_obj_des == nullptr)
        return;
    *outdisplay_obj_des = *outdisplay_obj_sor;
}

// ---- input signal ----------------------------------------------------------------------

int okl_xbar_set_port_input_signal_information(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id,
                                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj)
{
    // The record must name the same port as the argument, which keeps the record of one port from
    // being stored under another.
    if (!port_ok(handle, input_port_id) || insignal_obj == nullptr || insignal_obj->port_id != input_port_id)
        return -2;
    // Without a signal the details mean nothing, so defaults are stored in their place and old
    // values do not linger in the database. This changes the caller's record as well.
    if (static_cast<int>(insignal_obj->signal_status) < 1)
        okl_xbar_set_insignalObj_default(insignal_obj);
    const int port = static_cast<int>(input_port_id);
    // A value a column refuses leaves that column as it was and the store still succeeds;
    // a write the database did not take fails it.
    StoreResult r;
    // The writes are independent: one that fails does not stop those after it, so after an error
    // some columns may hold new values and others old ones.
    r.keep(okl_db_insignal_set_hdcp(port, insignal_obj->hdcp_version));
    r.keep(okl_db_insignal_set_scdc(port, static_cast<int>(insignal_obj->scdc_value)));
    r.keep(okl_db_insignal_set_status(port, insignal_obj->signal_status));
    r.keep(okl_db_insignal_set_tmds(port, insignal_obj->tmds_rates));
    r.keep(okl_db_insignal_set_colorspace(port, insignal_obj->cs_status));
    r.keep(okl_db_insignal_set_colordepth(port, insignal_obj->cd_status));
    r.keep(okl_db_insignal_set_active_hor(port, insignal_obj->signal_resolution.active_hor));
    r.keep(okl_db_insignal_set_active_ver(port, insignal_obj->signal_resolution.active_ver));
    return r.result(__func__, port);
}

// Reports 0..3 as stored. A bad port, a failed read and a stored value such as 4 all come back as
// -1, so the caller cannot tell them apart.
int okl_xbar_get_port_input_signal_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return in_range_or_unknown(okl_db_insignal_get_status(static_cast<int>(input_port_id)), 3);
}

// The highest known version value is 2 here, not 3 as for the other input states; a stored 3 reads
// as -1.
int okl_xbar_get_port_input_signal_hdcp_version(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return in_range_or_unknown(okl_db_insignal_get_hdcp(static_cast<int>(input_port_id)), 2);
}

// Stored values outside 0..3 read as -1. A new enumerator above 3 would need this limit raised, or
// it would be reported as unknown.
int okl_xbar_get_port_input_signal_tmds_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return in_range_or_unknown(okl_db_insignal_get_tmds(static_cast<int>(input_port_id)), 3);
}

// Same limits as the TMDS getter: 0..3 pass, anything else is -1.
int okl_xbar_get_port_input_signal_colorspace_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return in_range_or_unknown(okl_db_insignal_get_colorspace(static_cast<int>(input_port_id)), 3);
}

// Accepts 0..3 like the colour space getter, and gives -1 for a bad port or an unreadable column.
int okl_xbar_get_port_input_signal_colordepth_status(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return in_range_or_unknown(okl_db_insignal_get_colordepth(static_cast<int>(input_port_id)), 3);
}

// Unlike the other input getters, this one has no "unknown": a bad port or a failed read gives 0,
// the same as a stored 0. There is no upper limit on the value.
int okl_xbar_get_port_input_signal_scdc(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return 0;
    const int v = okl_db_insignal_get_scdc(static_cast<int>(input_port_id));
    return v < 0 ? 0 : v;
}

// Returns the active pixels of a line, or -1 when the port is bad or the column cannot be read.
int okl_xbar_get_port_input_signal_resolution_hactive(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return resolution_value(okl_db_insignal_get_active_hor(static_cast<int>(input_port_id)));
}

// The vertical counterpart, with the same -1 for a bad port or a failed read.
int okl_xbar_get_port_input_signal_resolution_vactive(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (!port_ok(handle, input_port_id))
        return -1;
    return resolution_value(okl_db_insignal_get_active_ver(static_cast<int>(input_port_id)));
}

int okl_xbar_get_port_input_signal_information(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id,
                                               OKL_XBAR_OBJ_INPUT_SIGNAL *insignal_obj)
{
    // A return of -2 leaves the record untouched; past this check it is overwritten in full.
    if (!port_ok(handle, input_port_id) || insignal_obj == nullptr)
        return -2;
    // Defaults go in first so that the early return below still leaves every field set.
    okl_xbar_set_insignalObj_default(insignal_obj);
    insignal_obj->port_id = input_port_id;
    insignal_obj->signal_status =
        static_cast<EM_MATRIX_INPUT_SIGNAL_STATUS>(okl_xbar_get_port_input_signal_status(handle, input_port_id));
    // Status 0 or -1 skips the seven other reads. The call still returns 0, so a caller has to
    // look at signal_status to learn whether there is a signal.
    if (insignal_obj->signal_status < 1)
        return 0;
    insignal_obj->hdcp_version =
        static_cast<EM_MATRIX_HDCP_VERSION>(okl_xbar_get_port_input_signal_hdcp_version(handle, input_port_id));
    insignal_obj->tmds_rates =
        static_cast<EM_MATRIX_TMDS_RATES>(okl_xbar_get_port_input_signal_tmds_status(handle, input_port_id));
    insignal_obj->cs_status = static_cast<EM_MATRIX_COLORSPACE_STATUS>(
        okl_xbar_get_port_input_signal_colorspace_status(handle, input_port_id));
    insignal_obj->cd_status = static_cast<EM_MATRIX_COLORDEPTH_STATUS>(
        okl_xbar_get_port_input_signal_colordepth_status(handle, input_port_id));
    // A failed read puts 0 here and so replaces the default set above.
    insignal_obj->scdc_value = static_cast<u32>(okl_xbar_get_port_input_signal_scdc(handle, input_port_id));
    // The getter has already brought the value into the signed 16-bit range, so this cast loses
    // nothing.
    insignal_obj->signal_resolution.active_hor =
        static_cast<s16>(okl_xbar_get_port_input_signal_resolution_hactive(handle, input_port_id));
    insignal_obj->signal_resolution.active_ver =
        static_cast<s16>(okl_xbar_get_port_input_signal_resolution_vactive(handle, input_port_id));
    // A column that could not be read shows only in its own field, not in the return value.
    return 0;
}

// ---- output display --------------------------------------------------------------------

int okl_xbar_set_port_output_display_information(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id,
                                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj)
{
    // Same rule as for the input record: the port must be real and the record must carry the same
    // port_id.
    if (!port_ok(handle, output_port_id) || outdisplay_obj == nullptr || outdisplay_obj->port_id != output_port_id)
        return -2;
    // With no display the record falls back to defaults before it is stored, so the abilities of a
    // display that has gone are not kept. The caller's record changes too.
    if (static_cast<int>(outdisplay_obj->display_status) < 1)
        okl_xbar_set_outdisplayObj_default(outdisplay_obj);
    const int port = static_cast<int>(output_port_id);
    StoreResult r;
    // All five columns are tried even after a failure, and only the first database failure is
    // returned.
    r.keep(okl_db_outdisplay_set_hdcp(port, outdisplay_obj->hdcp_version));
    r.keep(okl_db_outdisplay_set_status(port, outdisplay_obj->display_status));
    r.keep(okl_db_outdisplay_set_signal_ability(port, outdisplay_obj->ssignal_ability));
    r.keep(okl_db_outdisplay_set_colorspace_ability(port, outdisplay_obj->cs_ability));
    r.keep(okl_db_outdisplay_set_colordepth_ability(port, outdisplay_obj->cd_ability));
    return r.result(__func__, port);
}

// Gives 0..3 as stored, or -1 for a bad port, a failed read or a value outside that range.
int okl_xbar_get_port_output_display_status(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (!port_ok(handle, output_port_id))
        return -1;
    return in_range_or_unknown(okl_db_outdisplay_get_status(static_cast<int>(output_port_id)), 3);
}

// Uses the same 0..2 limit as the HDCP version of an input.
int okl_xbar_get_port_output_display_hdcp_version(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (!port_ok(handle, output_port_id))
        return -1;
    return in_range_or_unknown(okl_db_outdisplay_get_hdcp(static_cast<int>(output_port_id)), 2);
}

// The value is a set of bits, not one state, so there is no upper limit: 5 (bits 0 and 2) is
// returned as it is, while 0 and error codes become -1.
int okl_xbar_get_port_output_display_signal_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (!port_ok(handle, output_port_id))
        return -1;
    return ability_or_unknown(okl_db_outdisplay_get_signal_ability(static_cast<int>(output_port_id)));
}

// Since "no bit set" comes back as -1, test for a value above 0 before testing single bits; -1 has
// all its bits set.
int okl_xbar_get_port_output_display_colorspace_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (!port_ok(handle, output_port_id))
        return -1;
    return ability_or_unknown(okl_db_outdisplay_get_colorspace_ability(static_cast<int>(output_port_id)));
}

// The same rule holds for colour depth: a positive bit set, or -1 when nothing is known.
int okl_xbar_get_port_output_display_colordepth_ability(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (!port_ok(handle, output_port_id))
        return -1;
    return ability_or_unknown(okl_db_outdisplay_get_colordepth_ability(static_cast<int>(output_port_id)));
}

// Builds the record from the single getters above, so their range checks apply to each field read.
int okl_xbar_get_port_output_display_information(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id,
                                                 OKL_XBAR_OBJ_OUTPUT_DISPLAY *outdisplay_obj)
{
    if (!port_ok(handle, output_port_id) || outdisplay_obj == nullptr)
        return -2;
    // The reset leaves port_id alone, which is why it is filled in separately.
    okl_xbar_set_outdisplayObj_default(outdisplay_obj);
    outdisplay_obj->port_id = output_port_id;
    outdisplay_obj->display_status = static_cast<EM_MATRIX_OUTPUT_DISPLAY_STATUS>(
        okl_xbar_get_port_output_display_status(handle, output_port_id));
    // For status 0 or -1 the version and the abilities keep their defaults and the call still
    // succeeds.
    if (outdisplay_obj->display_status < 1)
        return 0;
    outdisplay_obj->hdcp_version =
        static_cast<EM_MATRIX_HDCP_VERSION>(okl_xbar_get_port_output_display_hdcp_version(handle, output_port_id));
    outdisplay_obj->ssignal_ability = static_cast<EM_MATRIX_SINK_SIGNAL_ABILITY>(
        okl_xbar_get_port_output_display_signal_ability(handle, output_port_id));
    outdisplay_obj->cs_ability = static_cast<EM_MATRIX_COLORSPACE_ABILITY>(
        okl_xbar_get_port_output_display_colorspace_ability(handle, output_port_id));
    outdisplay_obj->cd_ability = static_cast<EM_MATRIX_COLORDEPTH_ABILITY>(
        okl_xbar_get_port_output_display_colordepth_ability(handle, output_port_id));
    // Success means the arguments were good; a failed column read appears as -1 in its field.
    return 0;
}
