// Port-level answers for the protocols: display and signal status, HDCP state and mode,
// video and audio directions, output delays and their okl_hub.db copy.
#include <syslog.h>

#include <vector>

#include "okl_xbar_app_device_info.h"
#include "okl_xbar_app_hub_db.h"
#include "okl_xbar_dll_for_app.h"

namespace {

// Answers port queries and changes port settings through the switch library, using the handle in
// the device info. Calls check the port or its card first, then ask the library and translate its
// answer into small result codes. The HDCP mode calls share hdcp_card_check and choose the card
// parameter by generation and direction. Setters for direction and delay compare with the current
// setting first and skip the write when it already matches. A changed delay is also copied to
// tabpipe in the hub database.
constexpr int kBadPort = -3;
constexpr int kNoHdcpControl = -10;
// Highest delay step accepted, both for the library and for the database copy.
constexpr int kMaxDelay = 15;
constexpr int kMaxStoredPort = 255;  // beyond every chassis size

// devtype serves as the highest port number. Testing the pointers here lets callers use dllhandle
// without a check of their own.
bool port_in_range(const OKL_XBAR_APP_DEV_INFO *dev, int port)
{
    return dev != nullptr && dev->dllhandle != nullptr && port >= 1 && port <= dev->devtype;
}

// Slot of a port the library is asked about; 0 (no slot) for ports below 1.
u32 slot_of(int port) { return port < 1 ? 0 : static_cast<u32>((static_cast<long long>(port) + 1) / 2); }

// Card types whose connectors carry no display detection: VGA, analogue audio and SDI.
bool display_excluded(int type)
{
    switch (type) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x16:
    case 0x20:
    case 0x21:
        return true;
    default:
        return false;
    }
}

// Besides three listed types, any type outside 0 to 64 is refused, so a negative answer from the
// type lookup ends here as well.
bool without_hdcp_control(int type) { return type == 6 || type == 16 || type == 18 || type < 0 || type > 64; }

// One value of a card parameter; the library's negative result, or -1 without a value.
int read_param(OBJ_OKL_XBAR_HANDLE *h, int port, EM_MATRIX_PARA_LIST para, u32 &value)
{
    u32 values[32] = {0};
    u16 got = 0;
    const int rc = okl_xbar_get_port_parameter_value(h, static_cast<u32>(port), para, values, 32, &got);
    if (rc < 0)
        return rc;
    // A successful call may still deliver no values; without this test the zero from the
    // initialisation would pass for a real setting.
    if (got < 1)
        return -1;
    value = values[0];
    return 0;
}

// Checks shared by the HDCP mode calls: 0 to go on, else the result to give.
int hdcp_card_check(const OKL_XBAR_APP_DEV_INFO *dev, int port_dir, int port, int &generation)
{
    // Direction 0 means input and 1 means output throughout the HDCP mode calls.
    if (!port_in_range(dev, port) || (port_dir != 0 && port_dir != 1))
        return -1;
    const u32 slot = slot_of(port);
    if (okl_xbar_get_card_infor_workstatus(dev->dllhandle, slot) != em_matrix_card_normal)
        return -1;
    // Gives -10 rather than -1, so callers can tell a card without HDCP control from a failed
    // check.
    if (without_hdcp_control(okl_xbar_get_card_infor_typeid(dev->dllhandle, slot)))
        return kNoHdcpControl;
    generation = okl_xbar_get_card_infor_generation(dev->dllhandle, slot);
    if (generation < 0)
        return -1;
    return 0;
}

}  // namespace

// Returns 1 or 0 for the display state, -2 when the port is not an active output, and -1 for other
// failures.
int okl_xbar_app_get_out_dislpay(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id, int check_boardtype)
{
    if (app_dev == nullptr || app_dev->dllhandle == nullptr)
        return -1;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    // Two ports share a slot: ports 1 and 2 give slot 1, ports 3 and 4 give slot 2.
    const u32 slot = slot_of(port_id);
    if (okl_xbar_get_card_infor_workstatus(h, slot) != em_matrix_card_normal)
        return -1;
    // The type filter applies only when check_boardtype is exactly 1; otherwise excluded types are
    // queried like the rest.
    if (check_boardtype == 1 && display_excluded(okl_xbar_get_card_infor_typeid(h, slot)))
        return -1;
    if (okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(port_id)) != em_matrix_out)
        return -2;
    const int st = okl_xbar_get_port_output_display_status(h, static_cast<u32>(port_id));
    return st > 0 ? 1 : st == 0 ? 0 : -1;
}

// Counterpart of okl_xbar_app_get_out_dislpay for inputs with the same result codes, but it asks
// only that the slot is online, not that the card status is normal.
int okl_xbar_app_get_in_signal(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id)
{
    if (app_dev == nullptr || app_dev->dllhandle == nullptr)
        return -1;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    if (okl_xbar_get_slot_online_state(h, slot_of(port_id)) <= 0)
        return -1;
    if (okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(port_id)) != em_matrix_in)
        return -2;
    const int st = okl_xbar_get_port_input_signal_status(h, static_cast<u32>(port_id));
    return st > 0 ? 1 : st == 0 ? 0 : -1;
}

int okl_xbar_app_get_hdcp_stat(OKL_XBAR_APP_DEV_INFO *app_dev, int port_id)
{
    if (!port_in_range(app_dev, port_id))
        return -1;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const u32 port = static_cast<u32>(port_id);
    OKL_XBAR_OBJ_CARD card{};
    if (okl_xbar_get_card_information(h, slot_of(port_id), &card) != 0 || card.card_status != em_matrix_card_normal)
        return -1;
    // The active direction decides which structure is asked for; a port that is neither input nor
    // output gives -1.
    const int dir = okl_xbar_get_active_video_pipe_io(h, port);
    if (dir == em_matrix_in) {
        OKL_XBAR_OBJ_INPUT_SIGNAL s{};
        if (okl_xbar_get_port_input_signal_information(h, port, &s) != 0)
            return -1;
        // Any HDCP version above 0 is reported as 1; the version itself is not passed on.
        return s.hdcp_version > 0 ? 1 : 0;
    }
    if (dir == em_matrix_out) {
        OKL_XBAR_OBJ_OUTPUT_DISPLAY d{};
        if (okl_xbar_get_port_output_display_information(h, port, &d) != 0)
            return -1;
        return d.hdcp_version > 0 ? 1 : 0;
    }
    return -1;
}

// With b_act_version zero the result is just off or on (0 or 1), otherwise a version code.
// Negative values are failures, including the library's own.
int okl_xbar_app_get_hdcp_mod(OKL_XBAR_APP_DEV_INFO *app_dev, int port_dir, int port_id, int b_act_version)
{
    int gen = 0;
    const int chk = hdcp_card_check(app_dev, port_dir, port_id, gen);
    if (chk != 0)
        return chk;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    u32 v = 0;
    if (gen == em_matrix_card_gen_1) {
        // First-generation cards control HDCP on inputs only, stored inverted.
        if (port_dir != 0)
            return -1;
        const int rc = read_param(h, port_id, em_hdcp_in_enable, v);
        // Undoes the inversion: stored 0 reads as 1 (on), stored 1 reads as 0 (off).
        return rc < 0 ? rc : static_cast<int>((v + 1) % 2);
    }
    const int rc = read_param(h, port_id, port_dir == 1 ? em_hdcp_out_set : em_hdcp_in_version, v);
    if (rc < 0)
        return rc;
    if (!b_act_version)
        return v != 0 ? 1 : 0;
    // Output cards store 3 and 4 for modes 1 and 2, and other values read as 0. Must stay the
    // reverse of the mapping in okl_xbar_app_set_hdcp_mod.
    if (port_dir == 1)
        return v == 3 ? 1 : v == 4 ? 2 : 0;
    // Inputs need no translation, as the setter stores the mode number unchanged for them.
    return static_cast<int>(v);
}

// Returns the mode on success, not the parameter value written, and a negative code on failure.
int okl_xbar_app_set_hdcp_mod(OKL_XBAR_APP_DEV_INFO *app_dev, int port_dir, int port_id, int mode,
                              int b_act_version)
{
    if (mode < 0)
        return -1;
    int gen = 0;
    const int chk = hdcp_card_check(app_dev, port_dir, port_id, gen);
    if (chk != 0)
        return chk;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const u32 port = static_cast<u32>(port_id);
    EM_MATRIX_PARA_LIST para;
    u32 value;
    if (gen == em_matrix_card_gen_1) {
        if (port_dir != 0)
            return -1;
        // Reduced to on or off before the inversion below, or an even mode such as 2 would be
        // stored as 1, which means off. The result is reduced too: a request for 2 returns 1.
        if (mode > 0)
            mode = 1;
        para = em_hdcp_in_enable;
        // Stored inverted: mode 1 writes 0 and mode 0 writes 1.
        value = static_cast<u32>((mode + 1) & 1);
    } else if (port_dir == 0) {
        para = em_hdcp_in_version;
        // Without a version, any mode above 0 writes 2, which okl_xbar_app_get_hdcp_mod reads back
        // as 1 when asked for on or off.
        value = b_act_version ? static_cast<u32>(mode) : (mode < 1 ? 0u : 2u);
    } else {
        para = em_hdcp_out_set;
        // With a version, modes 1 and 2 become 3 and 4; without one, any mode above 0 becomes 4.
        if (b_act_version)
            value = mode == 1 ? 3u : mode == 2 ? 4u : 0u;
        else
            value = mode < 1 ? 0u : 4u;
    }
    const int rc = okl_xbar_set_port_parameter_value(h, port, para, value);
    return rc < 0 ? rc : mode;
}

// A bad port gives -3; otherwise the library's result is passed on unchanged, so its own negative
// codes can appear too. The three getters below work the same way.
int okl_xbar_app_get_vid_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid)
{
    if (!port_in_range(app_dev, portid))
        return kBadPort;
    return okl_xbar_get_video_pipe_io(app_dev->dllhandle, static_cast<u32>(portid));
}

int okl_xbar_app_get_aud_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid)
{
    if (!port_in_range(app_dev, portid))
        return kBadPort;
    return okl_xbar_get_audio_pipe_io(app_dev->dllhandle, static_cast<u32>(portid));
}

int okl_xbar_app_get_vid_active_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid)
{
    if (!port_in_range(app_dev, portid))
        return kBadPort;
    return okl_xbar_get_active_video_pipe_io(app_dev->dllhandle, static_cast<u32>(portid));
}

int okl_xbar_app_get_aud_active_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid)
{
    if (!port_in_range(app_dev, portid))
        return kBadPort;
    return okl_xbar_get_active_audio_pipe_io(app_dev->dllhandle, static_cast<u32>(portid));
}

// Returns the direction now set, -3 for a bad port or direction, and -1 when the library refuses
// the change.
int okl_xbar_app_set_vid_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, int dir)
{
    if (!port_in_range(app_dev, portid) || (dir != em_matrix_in && dir != em_matrix_out))
        return kBadPort;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const u32 port = static_cast<u32>(portid);
    // Compares with okl_xbar_get_video_pipe_io, not with the active direction, and leaves the port
    // alone when nothing would change.
    if (okl_xbar_get_video_pipe_io(h, port) == dir)
        return dir;
    const int rc = okl_xbar_set_video_pipe_io(h, port, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_powernochange);
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]port %d dir %d: %d", __func__, portid, dir, rc);
        return -1;
    }
    return dir;
}

int okl_xbar_app_set_aud_port_dir(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, int dir)
{
    if (!port_in_range(app_dev, portid) || (dir != em_matrix_in && dir != em_matrix_out))
        return kBadPort;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const u32 port = static_cast<u32>(portid);
    // Audio has its own direction setting, so changing the video direction through the function
    // above makes no audio call.
    if (okl_xbar_get_audio_pipe_io(h, port) == dir)
        return dir;
    const int rc = okl_xbar_set_audio_pipe_io(h, port, static_cast<EM_MATRIX_IO_TYPE>(dir));
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]port %d dir %d: %d", __func__, portid, dir, rc);
        return -1;
    }
    return dir;
}

int okl_xbar_app_get_outport_delay(OKL_XBAR_APP_DEV_INFO *app_dev, int portid)
{
    if (!port_in_range(app_dev, portid))
        return kBadPort;
    return okl_xbar_get_port_delay(app_dev->dllhandle, static_cast<u32>(portid));
}

int okl_xbar_app_set_outport_delay(OKL_XBAR_APP_DEV_INFO *app_dev, int portid, s8 delay_step)
{
    // A delay outside 0 to 15 gives the same -3 as a bad port.
    if (!port_in_range(app_dev, portid) || delay_step < 0 || delay_step > kMaxDelay)
        return kBadPort;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const u32 port = static_cast<u32>(portid);
    // An unchanged delay returns here, so neither the library nor the database is written.
    if (okl_xbar_get_port_delay(h, port) == delay_step)
        return delay_step;
    const int rc = okl_xbar_set_port_delay(h, port, static_cast<u8>(delay_step));
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]port %d delay %d: %d", __func__, portid, delay_step, rc);
        return -1;
    }
    // Stored only after the library accepted the delay. The call returns nothing, so a failed
    // store shows in the log but not in this result.
    okl_xbar_app_set_outport_delay_toDB(portid, delay_step);
    return delay_step;
}

void okl_xbar_app_set_outport_delay_toDB(int portid, s8 delay_step)
{
    // Repeats the range checks because this function can be called directly and has no device info
    // to test the port against.
    if (portid < 1 || portid > kMaxStoredPort || delay_step < 0 || delay_step > kMaxDelay)
        return;
    // The statements below must share this one connection, since a transaction belongs to its
    // connection. BEGIN IMMEDIATE takes the write lock at once, so a wait for another writer
    // happens before any change.
    okl_app::HubDb db(__func__);
    // The main application's own writes create a port's row when it is missing; so does
    // this one, in the same transaction as the update.
    if (!db.exec("BEGIN IMMEDIATE", {}))
        return;
    // For port 7 without a row, the INSERT adds one with direction -1 and delay 0, and the UPDATE
    // then sets the delay. When the row exists the INSERT adds nothing and the other columns keep
    // their values. A failed INSERT skips the UPDATE.
    const bool ok =
        db.exec("INSERT INTO tabpipe(phy_index,type,direction,force_set,output_delay) SELECT ?,0,-1,0,0 "
                "WHERE NOT EXISTS (SELECT 1 FROM tabpipe WHERE phy_index=? AND type=0)",
                {portid, portid}) &&
        db.exec("UPDATE tabpipe SET output_delay=? WHERE phy_index=? AND type=0", {static_cast<int>(delay_step), portid});
    // The rollback also removes a row just inserted when the UPDATE fails, so no half-finished
    // entry stays.
    db.exec(ok ? "COMMIT" : "ROLLBACK", {});
}
