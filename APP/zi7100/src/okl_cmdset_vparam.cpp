// Video port status commands through the device-information interface: HDCP state and
// mode, input signal, display, port direction and active size; and the exported port
// direction and output delay handlers that have no command word.
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_cmdset_cardparam.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_params.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

using oklq7::in_range;

OKL_XBAR_APP_DEV_INFO *dev(OBJ_Q7_MSG *s) { return s->app_dev_info; }

// The active video direction of a port, or -3 when the port is outside the matrix. The check comes
// before the cast to int, so callers may pass a scanned number directly.
int vid_dir(OBJ_Q7_MSG *s, long long port)
{
    if (!in_range(port, 1, okl_cmdset_ports(s)))
        return -3;
    return okl_xbar_app_get_vid_active_port_dir(dev(s), static_cast<int>(port));
}

// Reads exactly count numbers. It has already sent the format error when it returns false, so a
// caller must then return without a reply of its own.
bool scan_or_fail(OBJ_Q7_MSG *s, long long *v, int count)
{
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, count) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return false;
    }
    return true;
}

void reply(OBJ_Q7_MSG *s, const std::string &text) { okl_cmdset_s_back(s, text.c_str()); }

// SIGNAL? and DISPLAY? with '*': one answer (or error) per port, the handler run again on
// "%d " for each; false when the parameters are not '*'.
bool each_port(OBJ_Q7_MSG *s, void (*handler)(OBJ_Q7_MSG *))
{
    // This points into the message itself, since the handler takes its port from there on each
    // pass.
    char *params = s->commandMessage.currentParameters;
    // The trailing blank belongs to the comparison: only a lone '*' with its blank selects all
    // ports.
    if (std::strcmp(params, "* ") != 0)
        return false;
    const int n = okl_cmdset_ports(s);
    for (int p = 1; p <= n; ++p) {
        std::snprintf(params, OKL_Q7_PARAM_BUF, "%d ", p);
        // The handler calls each_port again, which now finds a number and returns false, so the
        // nesting ends after one level.
        handler(s);
    }
    // The '*' is put back, so the message leaves with the parameters it came with.
    std::snprintf(params, OKL_Q7_PARAM_BUF, "* ");
    return true;
}

// The working card of a port: its record when the card is normal.
bool card_works(OBJ_Q7_MSG *s, int port, OKL_XBAR_OBJ_CARD &card)
{
    // Two ports share a card: ports 1 and 2 give card 1, ports 3 and 4 give card 2, as (3 + 1) / 2
    // and (4 + 1) / 2 are both 2.
    return okl_xbar_get_card_information(okl_cmdset_dll(s), static_cast<u32>((port + 1) / 2), &card) == 0 &&
           card.card_status == em_matrix_card_normal;
}

// The video direction of PORT,DIR: a working card keeps its own (the even port of a
// dual-link card is no port of its own); otherwise the configured direction is set.
// reply_prefix goes before "%d,%d".
void set_video_dir(OBJ_Q7_MSG *s, long long port, long long dir, const char *reply_prefix)
{
    const int n = okl_cmdset_ports(s);
    // Both numbers are checked before they are narrowed to int and before the port is turned into
    // a card number.
    if (!in_range(port, 1, n) || !in_range(dir, 0, 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int p = static_cast<int>(port);
    OKL_XBAR_OBJ_CARD card{};
    if (card_works(s, p, card)) {
        // With a working card nothing is written: the command succeeds only when it asks for the
        // direction the card already has.
        if (card.direction != dir || (card.link_mode == em_matrix_card_dlink && p % 2 == 0)) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
    } else if (okl_xbar_app_set_vid_port_dir(dev(s), p, static_cast<int>(dir)) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // With the prefix "1," port 3 and direction 0 are answered "1,3,0"; with an empty prefix,
    // "3,0".
    reply(s, oklq7::fmt("%s%d,%d", reply_prefix, p, static_cast<int>(dir)));
}

}  // namespace

void okl_cmdset_get_hdcp_stat(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // The first number is the direction the caller expects of the port. The comparison also
    // rejects a port outside the matrix, since -3 equals neither 0 nor 1.
    if (!in_range(v[0], 0, 1) || vid_dir(s, v[1]) != v[0]) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int st = okl_xbar_app_get_hdcp_stat(dev(s), static_cast<int>(v[1]));
    if (st < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%s", static_cast<int>(v[0]), static_cast<int>(v[1]), st > 0 ? "ON" : "OFF"));
}

void okl_cmdset_get_signal(OBJ_Q7_MSG *s)
{
    long long port = 0;
    // each_port must come before the scan, which would answer '*' with a format error. When it
    // returns true, the replies for all ports have been sent.
    if (s == nullptr || each_port(s, okl_cmdset_get_signal) || !scan_or_fail(s, &port, 1))
        return;
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int sig = okl_xbar_app_get_in_signal(dev(s), static_cast<int>(port));
    if (sig < 0) {
        // A result of -2 is answered as a range error, any other negative one as a failure.
        okl_cmdset_s_err(s, sig == -2 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    // Any positive result is reported as 1.
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), sig > 0 ? 1 : 0));
}

// Works as okl_cmdset_get_signal does, with '*' for all ports, but reports a positive result as 2
// and not 1.
void okl_cmdset_get_display(OBJ_Q7_MSG *s)
{
    long long port = 0;
    if (s == nullptr || each_port(s, okl_cmdset_get_display) || !scan_or_fail(s, &port, 1))
        return;
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int d = okl_xbar_app_get_out_dislpay(dev(s), static_cast<int>(port), 1);
    if (d < 0) {
        okl_cmdset_s_err(s, d == -2 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), d > 0 ? 2 : 0));
}

void okl_cmdset_get_extdisplay(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // The command name in the message is replaced before the first possible reply, errors
    // included, and stays replaced after the return.
    std::snprintf(s->commandMessage.currentName, sizeof(s->commandMessage.currentName), "DISPLAY? ");
    long long port = 0;
    if (!scan_or_fail(s, &port, 1))
        return;
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The last argument is 0 here and 1 in okl_cmdset_get_display; otherwise the two make the same
    // call.
    const int d = okl_xbar_app_get_out_dislpay(dev(s), static_cast<int>(port), 0);
    if (d < 0) {
        okl_cmdset_s_err(s, d == -2 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    // A positive result gives two replies: port 5 is answered "5,1" and then "5,2". Otherwise
    // there is only "5,0".
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), d > 0 ? 1 : 0));
    if (d > 0)
        reply(s, oklq7::fmt("%d,2", static_cast<int>(port)));
}

void okl_cmdset_set_hdcp_mode(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // There is no separate range check, because vid_dir returns -3 for a port outside the matrix
    // and that is not an input.
    if (vid_dir(s, v[0]) != em_matrix_in || !in_range(v[1], 0, 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The final 0 selects the plain mode; the ext handlers pass 1 in the same place.
    if (okl_xbar_app_set_hdcp_mod(dev(s), em_matrix_in, static_cast<int>(v[0]), static_cast<int>(v[1]), 0) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

void okl_cmdset_get_hdcp_mode(OBJ_Q7_MSG *s)
{
    long long port = 0;
    if (s == nullptr || !scan_or_fail(s, &port, 1))
        return;
    // As in the set handler, this one test refuses both ports outside the matrix and ports that
    // are not inputs.
    if (vid_dir(s, port) != em_matrix_in) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int mode = okl_xbar_app_get_hdcp_mod(dev(s), em_matrix_in, static_cast<int>(port), 0);
    if (mode < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), mode));
}

void okl_cmdset_set_ext_hdcp_mode(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // The value may go up to 2 here, against 1 in okl_cmdset_set_hdcp_mode. The port is checked
    // apart from its direction, so that a bad number is a range error and a port without a
    // direction a failure.
    if (!in_range(v[0], 1, okl_cmdset_ports(s)) || !in_range(v[1], 0, 2)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int dir = vid_dir(s, v[0]);
    if (dir != em_matrix_in && dir != em_matrix_out) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Inputs and outputs are both accepted, so the direction just read is passed on rather than a
    // fixed one.
    if (okl_xbar_app_set_hdcp_mod(dev(s), dir, static_cast<int>(v[0]), static_cast<int>(v[1]), 1) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

void okl_cmdset_get_ext_hdcp_mode(OBJ_Q7_MSG *s)
{
    long long port = 0;
    if (s == nullptr || !scan_or_fail(s, &port, 1))
        return;
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The port is known to be in range by now, so a result that is neither input nor output means
    // the direction could not be had, which is a failure.
    const int dir = vid_dir(s, port);
    if (dir != em_matrix_in && dir != em_matrix_out) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const int version = okl_xbar_app_get_hdcp_mod(dev(s), dir, static_cast<int>(port), 1);
    if (version < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), version));
}

void okl_cmdset_get_portdir(OBJ_Q7_MSG *s)
{
    long long port = 0;
    if (s == nullptr || !scan_or_fail(s, &port, 1))
        return;
    const int dir = vid_dir(s, port);
    if (dir < 0) {
        // Only the -3 for a port outside the matrix is a range error; other negative results come
        // from the library and are failures.
        okl_cmdset_s_err(s, dir == -3 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), dir));
}

void okl_cmdset_get_detailtiming(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // The first number picks the measure: 2 for the active width, 5 for the active height. Only
    // input ports are accepted.
    if ((v[0] != 2 && v[0] != 5) || vid_dir(s, v[1]) != em_matrix_in) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const u32 port = static_cast<u32>(v[1]);
    const int pixels = v[0] == 2 ? okl_xbar_get_port_input_signal_resolution_hactive(h, port)
                                 : okl_xbar_get_port_input_signal_resolution_vactive(h, port);
    // A width or height of 0 is still answered as a value; only a negative result is an error.
    if (pixels < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), pixels));
}

void okl_cmdset_set_portdir(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // The ranges are checked in set_video_dir, which also sends every reply from here on.
    set_video_dir(s, v[0], v[1], "");
}

void okl_cmdset_get_ext_portdir(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    // The first number picks the layer, 1 for video and 2 for audio. The port must be checked here
    // because the library is called directly and not through vid_dir.
    if (!in_range(v[0], 1, 2) || !in_range(v[1], 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int p = static_cast<int>(v[1]);
    const int dir = v[0] == 1 ? okl_xbar_app_get_vid_active_port_dir(dev(s), p)
                              : okl_xbar_app_get_aud_active_port_dir(dev(s), p);
    if (dir < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d", static_cast<int>(v[0]), p, dir));
}

void okl_cmdset_set_ext_portdir(OBJ_Q7_MSG *s)
{
    long long v[3];
    if (s == nullptr || !scan_or_fail(s, v, 3))
        return;
    // Video takes the same path as okl_cmdset_set_portdir, with the layer put in front of the
    // reply; port and direction are checked there.
    if (v[0] == 1) {
        set_video_dir(s, v[1], v[2], "1,");
        return;
    }
    if (v[0] != 2 || !in_range(v[1], 1, okl_cmdset_ports(s)) || !in_range(v[2], 0, 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Audio directions are set without asking for the card, while the video path first looks at
    // whether a card works.
    if (okl_xbar_app_set_aud_port_dir(dev(s), static_cast<int>(v[1]), static_cast<int>(v[2])) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("2,%d,%d", static_cast<int>(v[1]), static_cast<int>(v[2])));
}

void okl_cmdset_set_outdelay(OBJ_Q7_MSG *s)
{
    long long v[2];
    if (s == nullptr || !scan_or_fail(s, v, 2))
        return;
    OKL_XBAR_OBJ_CARD card{};
    // The order matters: vid_dir has to refuse a port outside the matrix before card_works narrows
    // it and derives a card number. The limit of 15 also keeps the delay within an s8.
    if (vid_dir(s, v[0]) != em_matrix_out || !in_range(v[1], 0, 15) || !card_works(s, static_cast<int>(v[0]), card)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_xbar_app_set_outport_delay(dev(s), static_cast<int>(v[0]), static_cast<s8>(v[1])) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

void okl_cmdset_get_outdelay(OBJ_Q7_MSG *s)
{
    long long port = 0;
    if (s == nullptr || !scan_or_fail(s, &port, 1))
        return;
    // A port outside the matrix gets -3 without a library call, and the test below turns that into
    // a range error.
    const int delay = in_range(port, 1, okl_cmdset_ports(s))
                          ? okl_xbar_app_get_outport_delay(dev(s), static_cast<int>(port))
                          : -3;
    if (delay < 0) {
        okl_cmdset_s_err(s, delay == -3 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), delay));
}
