// Dispatch of queued events: routes, directions, cards, signals, displays and port
// parameters. The model follows the library; lines go out only for real changes.
#include <syslog.h>

#include <string>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"
#include "okl_nlv_dbtable.h"
#include "okl_segment_port.h"
#include "okl_segment_switch.h"
#include "okl_xbar_interrupt.h"

namespace {
// Turns one queued event into updates of the matrix model and the database and into lines for the
// control servers. okl_xbar_irq_dispatch picks handlers by the event's bits; the route, direction,
// signal and display handlers read the present state from the library and act on what differs from
// matrixObj. Video and audio share connect_change and direction_change, told apart by a medium
// number or a DirectionSteps table. While the device is busy the model still follows, but lines
// are held back. Ports and slots count from 1, the model's arrays from 0.
const char kEcho[] = "#ext-echo-cmd ";

OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }
bool model_ready() { return handle() != nullptr && matrixObj.port_total_number > 0; }
bool from_self(u32 param) { return okl_xbar_irq_from_self(param) != 0; }

// Takes the output first, while the library calls take the input first. The route is set and
// stashed before the closing done call. Input 0 is passed for a port that stops being an output.
void switch_video(u32 output, s32 input)
{
    okl_xbar_set_video_switch(handle(), static_cast<u32>(input), output);
    okl_xbar_stash_video_switch_data(handle(), static_cast<u32>(input), output);
    okl_xbar_set_video_switch_done(handle());
}

// One medium's route event: the library's routes against the model's.
void connect_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, int medium)
{
    syslog(LOG_DEBUG, "func=[%s]pid_%d, own_pid_%d; \n", medium ? "okl_xbar_irq_connect_change_audio"
                                                               : "okl_xbar_irq_connect_change_video",
           static_cast<int>(ev->src_parameter), okl_xbar_irq_get_ownpid());
    // Events raised by this process are skipped, so its own switching is not handled again as a
    // foreign change.
    if (from_self(ev->src_parameter) || !model_ready())
        return;
    const int busy = okl_xbar_irq_get_busy();
    std::vector<int> &dir = medium ? matrixObj.pipe_obj_dir_aud : matrixObj.pipe_obj_dir_vid;
    std::vector<s32> &route = medium ? matrixObj.pipe_obj_switch_aud : matrixObj.pipe_obj_switch_vid;
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p) {
        // This is the model's direction, which direction_change maintains. In an event that
        // carries both bits, the route handler runs before the direction handler and still sees
        // the old value.
        if (dir[p - 1] != em_matrix_out)
            continue;
        const int in = medium ? okl_xbar_get_audio_switch_state(handle(), p)
                              : okl_xbar_get_video_switch_state(handle(), p);
        // A negative result is no route and leaves the model as it is; an unchanged route costs no
        // database write and no line.
        if (in < 0 || in == route[p - 1])
            continue;
        // Model and database follow before the direction and busy tests below, so they stay
        // current even when no line goes out. If output 3 moves from input 1 to 5, route[2]
        // becomes 5 here.
        route[p - 1] = in;
        okl_nlvdb_connect_set_input_port_id(medium, static_cast<int>(p), in);
        const int active = medium ? okl_xbar_get_active_audio_pipe_io(handle(), p)
                                  : okl_xbar_get_active_video_pipe_io(handle(), p);
        if (active != em_matrix_out)
            continue;
        std::string line = kEcho;
        // The update is the left operand, so it runs on a busy device too and only the sending is
        // left out. Swapping the operands would leave the routing segment stale.
        if (okl_segment_routing_update(medium, p, in, &line) > 0 && !busy)
            okl_hub_send(static_cast<pid_t>(ev->src_parameter), ev->thread_id, line);
    }
}

// Forgets signal, display and HDCP state without sending a line. A later event that finds a signal
// or display again then differs from the model and is told. The caller has checked the slot, as
// the port is not checked here.
void clear_port_signal(u32 port)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL &in = matrixObj.pipe_obj_insignal[port - 1];
    in.signal_status = static_cast<EM_MATRIX_INPUT_SIGNAL_STATUS>(0);
    in.hdcp_version = static_cast<EM_MATRIX_HDCP_VERSION>(0);
    in.scdc_value = 0x2000;
    OKL_XBAR_OBJ_OUTPUT_DISPLAY &out = matrixObj.pipe_obj_outdisplay[port - 1];
    out.display_status = static_cast<EM_MATRIX_OUTPUT_DISPLAY_STATUS>(0);
    out.hdcp_version = static_cast<EM_MATRIX_HDCP_VERSION>(0);
}

// On a busy device the query is stored under this process's own pid with thread id 0 instead of
// being sent. Slot 3 gives "#module-info? 3" and a CR.
void send_or_defer_card_query(u32 slot, int busy)
{
    const std::string q = okl_fmt("#module-info? %u\r", slot);
    if (busy) {
        okl_hub_defer(okl_xbar_irq_get_ownpid(), 0, q);
        return;
    }
    okl_hub_send_own(q);
}

// What a direction change does to one medium's routes. The function name is the event
// function's, for its log lines.
struct DirectionSteps {
    const char *func;
    // 0 for video and 1 for audio; the database calls take the same number.
    int medium;
    // Reads a port's present direction from the library, to be compared with the model's.
    int (*pipe_io)(OBJ_OKL_XBAR_HANDLE *, u32);
    // Output q loses its input, port p, which stopped being an input.
    void (*unroute)(const char *func, u32 p, u32 q);
    // Port p stops being an output.
    void (*drop)(const char *func, u32 p);
    // Port p becomes an output.
    void (*added)(const char *func, u32 p);
    // The query that follows a changed route, before the port number.
    const char *query;
};

// Moves output q to its default input in the model, the library and the database, which have to
// agree. The lost input p appears only in the log.
void video_unroute(const char *func, u32 p, u32 q)
{
    const int d = okl_manager_get_def_input_port(q);
    syslog(LOG_DEBUG, "func=[%s]VID %u>%u; \n", func, p, q);
    matrixObj.pipe_obj_switch_vid[q - 1] = d;
    switch_video(q, d);
    okl_nlvdb_connect_set_input_port_id(0, static_cast<int>(q), d);
    syslog(LOG_DEBUG, "func=[%s]VID %d>%u; \n", func, d, q);
}

// The first log line reads the old input from the model, so it has to come before the route is set
// to 0.
void video_drop(const char *func, u32 p)
{
    syslog(LOG_DEBUG, "func=[%s]VID %d>%u; \n", func, matrixObj.pipe_obj_switch_vid[p - 1], p);
    matrixObj.pipe_obj_switch_vid[p - 1] = 0;
    switch_video(p, 0);
    okl_nlvdb_connect_set_input_port_id(0, static_cast<int>(p), 0);
    syslog(LOG_DEBUG, "func=[%s]VID %d>%u; \n", func, 0, p);
}

// A new output starts on its default input and with its delay set to 0, both in the database and
// in the library, so that no delay from an earlier use stays behind.
void video_added(const char *func, u32 p)
{
    const int d = okl_manager_get_def_input_port(p);
    matrixObj.pipe_obj_switch_vid[p - 1] = d;
    okl_nlvdb_connect_set_input_port_id(0, static_cast<int>(p), d);
    switch_video(p, d);
    syslog(LOG_DEBUG, "func=[%s]VID %d>%u; \n", func, d, p);
    okl_nlvdb_pipe_set_output_delay(static_cast<int>(p), 0, 0);
    okl_xbar_set_port_delay(handle(), p, 0);
}

// An audio output that changes in any way is closed.
void audio_close(const char *func, u32 p)
{
    okl_xbar_close_audio_out(handle(), p);
    matrixObj.pipe_obj_switch_aud[p - 1] = 0;
    okl_nlvdb_connect_set_input_port_id(1, static_cast<int>(p), 0);
    syslog(LOG_DEBUG, "func=[%s]AUD %d>%u; \n", func, 0, p);
}

// Fits audio_close to the unroute signature. Unlike video, an audio output that loses its input
// gets no default input.
void audio_unroute(const char *func, u32, u32 q) { audio_close(func, q); }

const DirectionSteps kVideoSteps = {"okl_xbar_irq_pipe_change_video", 0, okl_xbar_get_video_pipe_io,
                                    video_unroute, video_drop, video_added, "#vid? "};
// audio_close serves both as drop and as added, so an audio port that becomes an output starts
// closed, with route 0.
const DirectionSteps kAudioSteps = {"okl_xbar_irq_pipe_change_audio", 1, okl_xbar_get_audio_pipe_io,
                                    audio_unroute, audio_close, audio_close, "#aud? "};

// One medium's direction event: the library's directions against the model's.
void direction_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, const DirectionSteps &m)
{
    syslog(LOG_DEBUG, "func=[%s]pid_%d, own_pid_%d; \n", m.func, static_cast<int>(ev->src_parameter),
           okl_xbar_irq_get_ownpid());
    if (from_self(ev->src_parameter) || !model_ready())
        return;
    const int busy = okl_xbar_irq_get_busy();
    std::vector<int> &dir = m.medium ? matrixObj.pipe_obj_dir_aud : matrixObj.pipe_obj_dir_vid;
    std::vector<s32> &route = m.medium ? matrixObj.pipe_obj_switch_aud : matrixObj.pipe_obj_switch_vid;
    const u32 n = matrixObj.port_total_number;
    for (u32 p = 1; p <= n; ++p) {
        const int now = m.pipe_io(handle(), p);
        const int was = dir[p - 1];
        if (now == was)
            continue;
        // The outputs fed by p are moved away while dir[p - 1] still says input, so p cannot match
        // as one of them. If port 2 stops being an input and outputs 5 and 6 show it, both are
        // rerouted and one query is sent for each.
        if (was == em_matrix_in) {
            for (u32 q = 1; q <= n; ++q) {
                if (dir[q - 1] != em_matrix_out || route[q - 1] != static_cast<s32>(p))
                    continue;
                m.unroute(m.func, p, q);
                if (!busy)
                    okl_hub_send_own(okl_fmt("%s%u\r", m.query, q));
            }
        } else if (was == em_matrix_out) {
            m.drop(m.func, p);
        }
        // The new direction is recorded after the old role is undone and before the new one is set
        // up. A port that becomes an output earlier in this pass therefore counts as an output
        // when a later input is taken away.
        dir[p - 1] = now;
        okl_nlvdb_pipe_set_direction(static_cast<int>(p), m.medium, now);
        if (m.medium)
            okl_nlvdb_pipe_set_forcesetting(static_cast<int>(p), 1, 1);
        // Only a port that is now an output gets a query of its own; one that stopped being an
        // output is updated without a line.
        if (now == em_matrix_out) {
            m.added(m.func, p);
            if (!busy)
                okl_hub_send_own(okl_fmt("%s%u\r", m.query, p));
        }
    }
}

// An HDCP change is told when it turns on or off, not from one version to another.
void hdcp_change(EM_MATRIX_HDCP_VERSION &was, EM_MATRIX_HDCP_VERSION now, int side, u32 p, int busy)
{
    if (now == was)
        return;
    // Has to be worked out before the assignment below, because was refers to the model's own
    // field and would already hold the new version.
    const bool both_on = was > 0 && now > 0;
    was = now;
    // A change from 0 to 2 sends ON, 2 to 0 sends OFF, and 1 to 2 only updates the model. Side is
    // 0 for an input port and 1 for an output port.
    if (!busy && !both_on)
        okl_hub_send_own(okl_fmt("#ext-echo-cmd hdcp-stat,%d,%u,%s\r", side, p, now > 0 ? "ON" : "OFF"));
}
}  // namespace

int okl_xbar_irq_from_self(u32 param)
{
    // Route and direction events carry the sender's whole pid: a pid that only shares its
    // low 16 bits with this process is another process.
    const pid_t own = okl_xbar_irq_get_ownpid();
    // With own pid 70000, a parameter of 4464 has the same low 16 bits but does not match. The
    // test for own > 0 keeps a parameter of 0 from matching before the intake has recorded the
    // pid.
    return own > 0 && param == static_cast<u32>(own);
}

// The bits are tested one by one, not as alternatives, so an event with several bits runs several
// handlers in this fixed order. Firmware-update and reboot bits have no branch because the event
// thread acts on them when it fetches the event.
void okl_xbar_irq_dispatch(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    const u32 bits = ev->sig_bit_map;
    if (bits & OKL_XBAR_ISIG_VIDEO_CONNECT)
        okl_xbar_irq_connect_change_video(ev);
    if (bits & OKL_XBAR_ISIG_AUDIO_CONNECT)
        okl_xbar_irq_connect_change_audio(ev);
    if (bits & OKL_XBAR_ISIG_VIDEO_PIPE_IO)
        okl_xbar_irq_pipe_change_video(ev);
    if (bits & OKL_XBAR_ISIG_AUDIO_PIPE_IO)
        okl_xbar_irq_pipe_change_audio(ev);
    if (bits & OKL_XBAR_ISIG_CARD_STATE)
        okl_xbar_irq_slot_change(ev);
    if (bits & OKL_XBAR_ISIG_INPUT_SIGNAL)
        okl_xbar_irq_signal_change(ev);
    if (bits & OKL_XBAR_ISIG_OUTPUT_DISPLAY)
        okl_xbar_irq_sink_change(ev);
    if (bits & OKL_XBAR_ISIG_PORT_PARAM)
        okl_xbar_irq_pipe_param_change(ev);
    if (bits & OKL_XBAR_ISIG_SYS_PARAM)
        okl_xbar_irq_sys_param_change(ev);
    if (bits & OKL_XBAR_ISIG_ALARM)
        okl_xbar_irq_alarm(ev);
    if (bits & OKL_XBAR_ISIG_CARD_PARAM)
        okl_xbar_irq_card_param_change(ev);
}

void okl_xbar_irq_connect_change_video(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev) { connect_change(ev, 0); }
void okl_xbar_irq_connect_change_audio(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev) { connect_change(ev, 1); }

void okl_xbar_irq_pipe_change_video(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev) { direction_change(ev, kVideoSteps); }
void okl_xbar_irq_pipe_change_audio(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev) { direction_change(ev, kAudioSteps); }

// A normal card is read into the model again and its ports are queried; in any other state the
// card's two ports lose their signal and display state. The slot check also protects the indexing
// by slot - 1 further down.
void okl_xbar_irq_slot_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    const u32 slot = ev->src_parameter;
    syslog(LOG_DEBUG, "func=[%s]slot_id_%u, own_pid_%d; \n", __func__, slot, okl_xbar_irq_get_ownpid());
    if (!model_ready() || !okl_mng_slot_ok(slot))
        return;
    const int busy = okl_xbar_irq_get_busy();
    syslog(LOG_DEBUG, "func=[%s]Get busy Flag = %d;", __func__, busy);
    const int state = okl_xbar_get_card_infor_workstatus(handle(), slot);
    syslog(LOG_DEBUG, "func=[%s]Get Card statues = %d;", __func__, state);
    if (state == em_matrix_card_normal) {
        const int r = okl_manager_refresh_card(slot);
        syslog(LOG_DEBUG, "func=[%s]Refresh card return = %d;", __func__, r);
        okl_xbar_irq_cfg_reset(slot);
        send_or_defer_card_query(slot, busy);
        // The card query has been sent or deferred by now; the port queries follow only on an idle
        // device and after a refresh with a positive result.
        if (busy || r <= 0)
            return;
        const int dir = okl_xbar_get_card_infor_direction(handle(), slot);
        const bool dlink = okl_xbar_get_card_infor_linkmode(handle(), slot) == em_matrix_card_dlink;
        const bool audio = okl_xbar_get_card_infor_audiomatrix(handle(), slot) == 1;
        // Each slot owns two ports: slot 3 has 5 and 6. A dual-link card is queried on the odd
        // port only.
        for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p) {
            if (dlink && p == 2 * slot)
                break;
            if (dir == em_matrix_in) {
                okl_hub_send_own(okl_fmt("#port-direction? %u\r", p));
                okl_hub_send_own(okl_fmt("#signal? %u\r", p));
                okl_hub_send_own(okl_fmt("#hdcp-stat? 0,%u\r", p));
            } else if (dir == em_matrix_out) {
                okl_hub_send_own(okl_fmt("#port-direction? %u\r", p));
                okl_hub_send_own(okl_fmt("#ext-display? %u\r", p));
                okl_hub_send_own(okl_fmt("#hdcp-stat? 1,%u\r", p));
                okl_hub_send_own(okl_fmt("#vid? %u\r", p));
                if (audio)
                    okl_hub_send_own(okl_fmt("#aud? %u\r", p));
            }
        }
        return;
    }
    // Both states rebuild the card's segments, but only an offline card is also refreshed in the
    // model.
    if (state == em_matrix_card_offline || state == em_matrix_card_uart_error) {
        okl_xbar_irq_cfg_reset(slot);
        if (state == em_matrix_card_offline)
            okl_manager_refresh_card(slot);
    }
    if (busy) {
        send_or_defer_card_query(slot, busy);
    } else {
        // The update mark set by okl_xbar_irq_iap is cleared here, and only on an idle device;
        // while it is busy the mark stays.
        if (matrixObj.card_iap_flag && matrixObj.card_iap_flag[slot - 1])
            matrixObj.card_iap_flag[slot - 1] = 0;
        send_or_defer_card_query(slot, 0);
    }
    clear_port_signal(2 * slot - 1);
    clear_port_signal(2 * slot);
}

// Handles a port only when the library reports it as an active video input. A failed read returns
// before the model is touched, so the last known signal is kept.
void okl_xbar_irq_signal_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    const u32 p = ev->src_parameter;
    syslog(LOG_DEBUG, "func=[%s]Signal_Port_%u; \n", __func__, p);
    if (!model_ready() || !okl_mng_port_ok(p))
        return;
    if (okl_xbar_get_active_video_pipe_io(handle(), p) != em_matrix_in)
        return;
    OKL_XBAR_OBJ_INPUT_SIGNAL now{};
    if (okl_xbar_get_port_input_signal_information(handle(), p, &now) != 0)
        return;
    const int busy = okl_xbar_irq_get_busy();
    OKL_XBAR_OBJ_INPUT_SIGNAL &was = matrixObj.pipe_obj_insignal[p - 1];
    if (now.signal_status != was.signal_status) {
        // Stored even when busy, so a change during that time is not told afterwards by this
        // handler: the next event compares against the new value.
        was.signal_status = now.signal_status;
        if (!busy)
            okl_hub_send_own(okl_fmt("#ext-echo-cmd signal,%u,%d\r", p, now.signal_status > 0 ? 1 : 0));
    }
    hdcp_change(was.hdcp_version, now.hdcp_version, 0, p, busy);
    // Link and resolution values are copied without a line of their own.
    was.scdc_value = now.scdc_value;
    was.signal_resolution.active_hor = now.signal_resolution.active_hor;
    was.signal_resolution.active_ver = now.signal_resolution.active_ver;
}

// The output side's counterpart of okl_xbar_irq_signal_change: the port has to be an active video
// output, and a failed read changes nothing.
void okl_xbar_irq_sink_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    const u32 p = ev->src_parameter;
    syslog(LOG_DEBUG, "func=[%s]Dispaly_Port_%u; \n", __func__, p);
    if (!model_ready() || !okl_mng_port_ok(p))
        return;
    if (okl_xbar_get_active_video_pipe_io(handle(), p) != em_matrix_out)
        return;
    OKL_XBAR_OBJ_OUTPUT_DISPLAY now{};
    if (okl_xbar_get_port_output_display_information(handle(), p, &now) != 0)
        return;
    const int busy = okl_xbar_irq_get_busy();
    OKL_XBAR_OBJ_OUTPUT_DISPLAY &was = matrixObj.pipe_obj_outdisplay[p - 1];
    if (now.display_status != was.display_status) {
        was.display_status = now.display_status;
        if (!busy) {
            // A lost display sends one line with 0. A display that appears sends two, first 1 and
            // then 2, so port 4 gives "display,4,1" followed by "display,4,2".
            if (now.display_status <= 0) {
                okl_hub_send_own(okl_fmt("#ext-echo-cmd display,%u,0\r", p));
            } else {
                okl_hub_send_own(okl_fmt("#ext-echo-cmd display,%u,1\r", p));
                okl_hub_send_own(okl_fmt("#ext-echo-cmd display,%u,2\r", p));
            }
        }
    }
    hdcp_change(was.hdcp_version, now.hdcp_version, 1, p, busy);
}

void okl_xbar_irq_pipe_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    // The parameter packs three values: the port, the function id and, in its low 16 bits, the pid
    // used as the sender further down.
    const u32 p = OKL_XBAR_ISIG_MID8(ev->src_parameter);
    const int f = static_cast<int>(OKL_XBAR_ISIG_HI8(ev->src_parameter));
    syslog(LOG_DEBUG, "func=[%s]pipe_id=%u, sfun_id = %d;", __func__, p, f);
    if (!model_ready())
        return;
    std::string line = kEcho;
    const int rc = okl_segment_port_update_sfun(p, f, &line);
    // The segment update has already run, so a busy device loses only the line, not the new value.
    if (rc <= 0 || okl_xbar_irq_get_busy())
        return;
    okl_hub_send(static_cast<pid_t>(ev->src_parameter & 0xFFFFu), ev->thread_id, line);
    if ((f == em_ext_audio_out_direction || f == em_analog_audio_setting) &&
        okl_segment_port_check_subfun_relevance(p, f) == 2) {
        // The other port of the same card: 5 gives 6 and 6 gives 5. The query goes out under this
        // process's own pid, so the sender of the change receives it as well.
        const u32 other = (p % 2 == 1) ? p + 1 : p - 1;
        okl_hub_send_own(okl_fmt("#module-func? %d,3,%u\r", f, other));
    }
}
