// Preset commands: store, recall, list and report stored routings, and write a video
// preset from a list of routes.
#include <syslog.h>

#include <cstring>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

// Answers the preset commands by parsing the session's parameters, calling the preset library and
// sending either one error or one reply. A stored layer is an array with one byte per output port,
// at index port - 1, holding the input routed to it; a byte above the port count means no route.
// Reading turns these bytes into "input>output" text, and writing a video preset turns such text
// back into bytes. The two commands that change a stored preset also raise a system notice, after
// their success reply.
constexpr int kPresetMax = OKL_XBAR_APP_PRESET_MAX;
constexpr int kLayerBytes = 128;
constexpr int kUsedListMax = 68;

// The preset number sits above the low eight bits: preset 3 contributes 0x300, and the parameter
// code is or'ed in.
u32 preset_code(long long preset) { return static_cast<u32>(preset) << 8 | em_okl_sys_param_sw_all_macro; }

// PRESET followed by the trailing blank; 001 or 003 answered here, else true.
bool preset_param(OBJ_Q7_MSG *s, long long &preset)
{
    // Format is judged before range, so trailing text after a number that is also out of range
    // gets the format error.
    oklq7::Scan sc(s->commandMessage.currentParameters);
    if (!(sc.num(preset) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return false;
    }
    if (!oklq7::in_range(preset, 1, kPresetMax)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    return true;
}

// The input a stored layer routes to a port: a byte that is an input 0..N; -1 for no
// route (an input port, a port without direction, a port beyond the bytes read).
int stored_route(const std::vector<u8> &layer, int got, int port, int n)
{
    // got limits the lookup to bytes the library delivered, and the vector size guards the index
    // should got be larger.
    if (port < 1 || port > got || port > static_cast<int>(layer.size()))
        return -1;
    // Input 0 counts as a route. With n = 8, a byte of 3 gives 3 and 0xFF gives -1.
    const int b = layer[static_cast<size_t>(port - 1)];
    return b <= n ? b : -1;
}

void get_prst(OBJ_Q7_MSG *s, char layer)
{
    const char *params = s->commandMessage.currentParameters;
    long long preset = 0, out = 0;
    // The text is tried as "preset,output" first, then as "preset,*". A fresh Scan starts each
    // attempt from the beginning, because a failed one may already have consumed characters.
    oklq7::Scan one(params);
    const bool single = one.num(preset) && one.lit(',') && one.num(out) && one.end();
    bool all = false;
    bool malformed = false;
    if (!single) {
        oklq7::Scan every(params);
        all = every.num(preset) && every.lit(',') && every.lit('*') && every.end();
        if (!all) {
            oklq7::Scan head(params);
            if (!head.num(preset)) {
                okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
                return;
            }
            // The format error is held back because a preset number out of range takes precedence:
            // the range error is sent even when the text after the number is malformed.
            malformed = true;
        }
    }
    const int n = okl_cmdset_ports(s);
    if (!oklq7::in_range(preset, 1, kPresetMax) || (single && !oklq7::in_range(out, 1, n))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (malformed) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Bytes the read does not fill read as no route.
    std::vector<u8> state(kLayerBytes, 0xFF);
    const int got = okl_xbar_app_get_preset_state(static_cast<int>(preset), layer, state.data(), kLayerBytes);
    if (got < 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    if (single) {
        const int in = stored_route(state, got, static_cast<int>(out), n);
        // A single output without a route is an error, while the full list below merely leaves
        // such ports out.
        if (in < 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        okl_cmdset_s_back(s, oklq7::fmt("%lld,%d>%lld", preset, in, out).c_str());
        return;
    }
    // For preset 2 with input 3 on output 5 and input 0 on output 6 the reply is "2,3>5,0>6"; with
    // no routes it is just "2".
    std::string text = oklq7::fmt("%lld", preset);
    for (int p = 1; p <= n; ++p) {
        const int in = stored_route(state, got, p, n);
        if (in >= 0)
            text += oklq7::fmt(",%d>%d", in, p);
    }
    okl_cmdset_s_back(s, text.c_str());
}

}  // namespace

// The layer follows from the command row in the session, not from which of the two entry points
// was called, so both can share this body.
void okl_cmdset_get_prst_aud(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    get_prst(s, s->commandMessage.currentID == OKL_Q7_ROW_PRST_AUD ? 'a' : 'v');
}

void okl_cmdset_get_prst_vid(OBJ_Q7_MSG *s) { okl_cmdset_get_prst_aud(s); }

void okl_cmdset_get_prst_list(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    std::vector<s8> used(kUsedListMax, 0);
    const int count = okl_xbar_app_get_preset_used(used.data(), kUsedListMax);
    if (count < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    std::string text;
    // The count is checked against the buffer size as well, so a larger count from the library
    // cannot lead past the array. A count of zero sends an empty reply.
    for (int i = 0; i < count && i < kUsedListMax; ++i)
        text += oklq7::fmt("%s%d", text.empty() ? "" : ",", used[static_cast<size_t>(i)]);
    okl_cmdset_s_back(s, text.c_str());
}

void okl_cmdset_set_prst_rcl(OBJ_Q7_MSG *s)
{
    long long preset = 0;
    if (s == nullptr || !preset_param(s, preset))
        return;
    int rc;
    {
        // The inner block ends the guard's lifetime right after the recall, before any reply is
        // written.
        oklq7::SwitchGuard guard;
        rc = okl_xbar_app_set_preset2cursw(okl_cmdset_dll(s), static_cast<int>(preset));
    }
    if (rc != 0) {
        // The library's own result becomes the error number, reduced to its low byte: 0x122 would
        // be reported as 34.
        okl_cmdset_s_err(s, rc & 0xFF);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld", preset).c_str());
}

void okl_cmdset_set_prst_sto(OBJ_Q7_MSG *s)
{
    long long preset = 0;
    if (s == nullptr || !preset_param(s, preset))
        return;
    // A routing that was not stored is refused like a used flag that was not written.
    if (okl_xbar_app_store_preset(okl_cmdset_dll(s), static_cast<int>(preset)) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld", preset).c_str());
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), preset_code(preset));
}

// Takes "preset,in>out,in>out..." and builds the whole layer in memory first, so a route out of
// range ends the command before anything is stored. Ports not named keep 0xFF, no route; a preset
// number without routes therefore stores an empty routing. When an output is named twice, the last
// route wins.
void okl_cmdset_ext_prst_vid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string params = s->commandMessage.currentParameters;
    const long long preset = oklq7::lead_num(params.c_str());
    if (!oklq7::in_range(preset, 1, kPresetMax)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int n = okl_cmdset_ports(s);
    std::vector<u8> image(static_cast<size_t>(n > 0 ? n : 0), 0xFF);
    size_t pos = params.find(',');
    while (pos != std::string::npos) {
        const size_t start = pos + 1;
        pos = params.find(',', start);
        const std::string route = params.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        const size_t gt = route.find('>');
        if (gt == std::string::npos)
            break;  // the rest of the text holds no more routes
        // A missing or unreadable input counts as input 0, so ">5" stores 0 for port 5.
        long long in = oklq7::lead_num(route.substr(0, gt).c_str());
        if (in < 0)
            in = 0;
        const long long out = oklq7::lead_num(route.c_str() + gt + 1);
        // Inputs and outputs share one port numbering, so a port cannot be routed to itself.
        // Output 0 is refused, input 0 is accepted.
        if (!oklq7::in_range(out, 1, n) || in > n || in == out) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        // "3>5" puts 3 at index 4.
        image[static_cast<size_t>(out - 1)] = static_cast<u8>(in);
    }
    // The used flag is set before the routing is written; if that fails, the stored routing stays
    // as it was.
    if (okl_xbar_app_set_preset_used(static_cast<int>(preset), 1) != 0) {
        syslog(LOG_ERR, "func=[%s]preset %d have used", __func__, static_cast<int>(preset));
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    okl_xbar_app_set_preset_state(static_cast<int>(preset), 'v', image.data(), n);
    // The helper takes a writable C string, hence the terminated copy. The reply echoes the
    // request text rather than the routes as parsed.
    std::vector<char> reply(params.begin(), params.end());
    reply.push_back('\0');
    okl_btool_delete_SPChar(reply.data());
    okl_cmdset_s_back(s, reply.data());
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), preset_code(preset));
}
