// Video card-parameter commands: horizontal phase, freeze, test pattern, output
// resolution (with its map between protocol ids and card codes), brightness, contrast.
#include <cstring>
#include <string>

#include "okl_cmdset_cardparam.h"
#include "okl_cmdset_intra.h"

// Each row holds the protocol id, a readable name and the card code. The array has one row more
// than OKL_Q7_VIDRES_ROWS, the number of rows both lookups walk. New pairs need an id and a code
// not used by another row, because a lookup stops at its first match.
extern "C" const OKL_STRUCT_VIDRES_MAP m_okl_vidres_map_tag[OKL_Q7_VIDRES_ROWS + 1] = {
    {0, "native", 56},
    {1, "640*480 59.94/60Hz", 0},
    {2, "720*480 59.94/60Hz", 13},
    {4, "1280*720 59.94/60Hz", 11},
    {5, "1920*1080i 59.94/60Hz", 9},
    {6, "720(1440)*480i 59.94/60Hz", 28},
    {8, "720(1440)*240p 59.94/60Hz", 29},
    {10, "(2880)*480i 59.94/60Hz", 30},
    {12, "(2880)*240p 59.94/60Hz", 31},
    {14, "1440*480p 59.94/60Hz", 32},
    {16, "1920*1080p 59.94/60Hz", 7},
    {17, "720*576p 50Hz", 23},
    {19, "1280*720p 50Hz", 12},
    {20, "1920*1080i 50Hz", 10},
    {21, "720(1440)*576i 50Hz", 24},
    {23, "720(1440)*288p 50Hz", 22},
    {25, "(2880)*576i 50Hz", 26},
    {27, "(2880)*288p 50Hz", 21},
    {29, "1440*576p 50Hz", 25},
    {31, "1920*1080p 50Hz", 8},
    {32, "1920*1080p 23.98/24Hz", 35},
    {33, "1920*1080p 25Hz", 36},
    {34, "1920*1080p 29.97/30Hz", 37},
    {35, "(2880)*480p 59.94/60Hz", 33},
    {37, "(2880)*576p 50Hz", 27},
    {40, "1920*1080i 100Hz", 41},
    {41, "1280*720p 100Hz", 40},
    {42, "720*576p 100Hz", 39},
    {44, "720(1440)*576i 100Hz", 38},
    {46, "1920*1080i 119.88/120Hz", 44},
    {47, "1280*720p 119.88/120Hz", 43},
    {48, "720*480p 119.88/120Hz", 34},
    {50, "720(1440)*480i 119.88/120Hz", 42},
    {52, "720*576p 200Hz", 45},
    {54, "720(1440)*576i 200Hz", 46},
    {56, "720*480p 239.76/240Hz", 47},
    {58, "720(1440)*480i 239.76/240Hz", 48},
    {-1, "UnKnow", -1},
};

// Protocol id to card code: 16 gives 7, and 3, which has no row, gives -1. A result of 0 is a real
// code (id 1), so callers must test for a negative value.
int okl_cmdset_vparam_get_res_oklaID(int q7_id)
{
    // Refusing negative ids keeps a row marked -1 from ever matching.
    if (q7_id < 0)
        return -1;
    for (int i = 0; i < OKL_Q7_VIDRES_ROWS; ++i)
        if (m_okl_vidres_map_tag[i].q7_id == q7_id)
            return m_okl_vidres_map_tag[i].okla_id;
    return -1;
}

// The reverse lookup: code 7 gives 16 and code 56 gives 0, the native entry. Here too 0 is a valid
// result and only a negative one means unknown.
int okl_cmdset_vparam_get_res_q7ID(int okla_id)
{
    if (okla_id < 0)
        return -1;
    for (int i = 0; i < OKL_Q7_VIDRES_ROWS; ++i)
        if (m_okl_vidres_map_tag[i].okla_id == okla_id)
            return m_okl_vidres_map_tag[i].q7_id;
    return -1;
}

namespace {

using oklq7::in_range;

// The one parameter result that param_err answers as a failure; the other errors become range
// errors.
constexpr int kNotSupported = -10;

enum DirNeed { kNeedOut, kNeedInOrOut };

// A port whose direction is neither input nor output fails under both needs.
bool dir_ok(OBJ_Q7_MSG *s, long long port, DirNeed need)
{
    const int d = oklq7::active_dir(s, port);
    return need == kNeedOut ? d == em_matrix_out : (d == em_matrix_in || d == em_matrix_out);
}

void param_err(OBJ_Q7_MSG *s, int rc) { okl_cmdset_s_err(s, rc == kNotSupported ? OKL_Q7_ERR_FAILED : OKL_Q7_ERR_RANGE); }

// Scans count numbers; a short scan is ERR 001, another terminator bad_term.
bool scan(OBJ_Q7_MSG *s, long long *v, int count, int bad_term)
{
    const int rc = oklq7::scan_nums(s->commandMessage.currentParameters, v, count);
    // The error is sent here, so a caller that gets false must not reply again.
    if (rc != 1)
        okl_cmdset_s_err(s, rc == 0 ? OKL_Q7_ERR_FORMAT : bad_term);
    return rc == 1;
}

void reply(OBJ_Q7_MSG *s, const std::string &text) { okl_cmdset_s_back(s, text.c_str()); }

// PORT,VALUE of a parameter within min..max.
void set_pair(OBJ_Q7_MSG *s, int id, DirNeed need, long long min, long long max, int bad_term)
{
    long long v[2];
    if (s == nullptr || !scan(s, v, 2, bad_term))
        return;
    // Number ranges come first: a port or value outside them is a range error, while a port in
    // range with the wrong direction is a failure.
    if (!in_range(v[0], 1, okl_cmdset_ports(s)) || !in_range(v[1], min, max)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (!dir_ok(s, v[0], need)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The callers' minimum is 0 or 1, so the value is not negative and the cast keeps it.
    const int rc = oklq7::param_set(s, v[0], id, static_cast<u32>(v[1]));
    if (rc != 0) {
        param_err(s, rc);
        return;
    }
    // The reply repeats the numbers that were asked for; the parameter is not read back.
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

// PORT: the parameter's value; false after an error reply.
bool get_one(OBJ_Q7_MSG *s, int id, DirNeed need, int bad_term, long long &port, u32 &value)
{
    if (s == nullptr || !scan(s, &port, 1, bad_term))
        return false;
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    if (!dir_ok(s, port, need)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    const int rc = oklq7::param_get(s, port, id, value);
    if (rc != 0) {
        param_err(s, rc);
        return false;
    }
    return true;
}

void get_pair(OBJ_Q7_MSG *s, int id, DirNeed need, int bad_term)
{
    long long port = 0;
    u32 value = 0;
    if (get_one(s, id, need, bad_term, port, value))
        reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), static_cast<int>(value)));
}

// STAGE 1/2,PORT of H-PHASE: the port's direction must be stage - 1; false after a reply.
bool phase_port(OBJ_Q7_MSG *s, long long stage, long long port)
{
    if (!in_range(stage, 1, 2) || !in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    // Stage 1 needs direction 0 and stage 2 direction 1. The port range was checked above, so a
    // mismatch is a failure and not a range error.
    if (oklq7::active_dir(s, port) != stage - 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    return true;
}

// The highest phase the port's card takes: 255, or less when the card says so (a value
// beyond it would reach the card cut to its bits, 128 as 0).
u32 phase_max(OBJ_Q7_MSG *s, long long port)
{
    const int max = okl_xbar_get_port_parameter_maximum(okl_cmdset_dll(s), static_cast<u32>(port), em_phase_adjustment);
    // A card maximum of 127 is used as it is; zero, a negative result or anything from 255 up
    // gives 255.
    return max > 0 && max < 255 ? static_cast<u32>(max) : 255;
}

}  // namespace

void okl_cmdset_set_h_phase(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    long long v[3];
    // Three outcomes: 1 is the plain numeric form, -1 has its numbers but a wrong terminator, and
    // anything else falls through to be tried as a "++" or "--" step.
    const int rc = oklq7::scan_nums(params, v, 3);
    if (rc == 1 || rc == -1) {
        if (rc == -1) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        if (!phase_port(s, v[0], v[1]))
            return;
        // The port must have passed phase_port first, because the limit is asked from the card
        // behind it.
        if (!in_range(v[2], 0, phase_max(s, v[1]))) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        const int w = oklq7::param_set(s, v[1], em_phase_adjustment, static_cast<u32>(v[2]));
        if (w != 0) {
            param_err(s, w);
            return;
        }
        reply(s, oklq7::fmt("%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])));
        return;
    }
    // STAGE,PORT,++ or --: two characters, then the blank.
    oklq7::Scan sc(params);
    // The text is read again from the start, so stage and port are set anew whatever the numeric
    // scan left in them.
    if (!(sc.num(v[0]) && sc.lit(',') && sc.num(v[1]) && sc.lit(','))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const char *step = sc.rest();
    // At most two characters are measured, so step[n] below is still inside the text or its
    // terminating zero.
    const size_t n = strnlen(step, 2);
    // A missing step is a format error, whereas a step that is present but wrong is a range error.
    if (n == 0 || step[0] == ' ') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string text(step, n);
    // The blank must follow directly: "1,3,++ " is accepted, "1,3,+ " and "1,3,+++ " are not.
    if (step[n] != ' ' || (text != "++" && text != "--")) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (!phase_port(s, v[0], v[1]))
        return;
    u32 value = 0;
    int r = oklq7::param_get(s, v[1], em_phase_adjustment, value);
    if (r == 0) {
        // A step at either end changes nothing and is no error: the same value is written back and
        // the reply is the usual one. The maximum is asked only for "++".
        if (text == "++" && value < phase_max(s, v[1]))
            ++value;
        else if (text == "--" && value > 0)
            --value;
        // The write happens only after a good read, and r then carries the error of whichever of
        // the two failed.
        r = oklq7::param_set(s, v[1], em_phase_adjustment, value);
    }
    if (r != 0) {
        param_err(s, r);
        return;
    }
    // The reply repeats the step, not the new phase; a client has to query to learn the value.
    reply(s, oklq7::fmt("%d,%d,%s", static_cast<int>(v[0]), static_cast<int>(v[1]), text.c_str()));
}

void okl_cmdset_get_h_phase(OBJ_Q7_MSG *s)
{
    long long v[2];
    // Scan and phase_port each send their own error, so there is nothing left to answer here.
    if (s == nullptr || !scan(s, v, 2, OKL_Q7_ERR_RANGE) || !phase_port(s, v[0], v[1]))
        return;
    u32 value = 0;
    const int rc = oklq7::param_get(s, v[1], em_phase_adjustment, value);
    if (rc != 0) {
        param_err(s, rc);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(value)));
}

void okl_cmdset_set_v_frz(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // PORT,FLAG: the flag is read as up to three characters before the terminator.
    oklq7::Scan sc(s->commandMessage.currentParameters);
    long long port = 0;
    // A missing port, comma or flag is a format error; a flag that is present but not understood
    // is a range error further down.
    if (!(sc.num(port) && sc.lit(',')) || *sc.rest() == ' ' || *sc.rest() == '\0') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const char *flag = sc.rest();
    size_t n = 0;
    // Stopping after three characters is enough for "OFF", and flag[n] is then the character that
    // must be the blank.
    while (n < 3 && flag[n] != '\0' && flag[n] != ' ')
        ++n;
    const std::string text(flag, n);
    if (flag[n] != ' ') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The -1 stays when the flag matches neither word, and is refused together with a port outside
    // the matrix.
    long long value = -1;
    if (text.compare(0, 2, "ON") == 0)
        value = 1;
    else if (text == "OFF")
        value = 0;
    if (value < 0 || !in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Only outputs can be frozen, and a port of another direction is a failure.
    if (!dir_ok(s, port, kNeedOut)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const int rc = oklq7::param_set(s, port, em_video_freeze, static_cast<u32>(value));
    if (rc != 0) {
        param_err(s, rc);
        return;
    }
    reply(s, oklq7::fmt("%d,%s", static_cast<int>(port), value == 1 ? "ON" : "OFF"));
}

void okl_cmdset_get_v_frz(OBJ_Q7_MSG *s)
{
    long long port = 0;
    u32 value = 0;
    // Any stored value other than 1 is reported as OFF.
    if (get_one(s, em_video_freeze, kNeedOut, OKL_Q7_ERR_RANGE, port, value))
        reply(s, oklq7::fmt("%d,%s", static_cast<int>(port), value == 1 ? "ON" : "OFF"));
}

// Pattern numbers start at 1, so 0 is refused. A wrong terminator is a range error here but a
// format error for brightness and contrast.
void okl_cmdset_set_v_pattern(OBJ_Q7_MSG *s) { set_pair(s, em_pattern_select, kNeedInOrOut, 1, 127, OKL_Q7_ERR_RANGE); }

void okl_cmdset_get_v_pattern(OBJ_Q7_MSG *s) { get_pair(s, em_pattern_select, kNeedInOrOut, OKL_Q7_ERR_RANGE); }

// Brightness and contrast share the range 0 to 63 and work on inputs as well as outputs.
void okl_cmdset_set_brightness(OBJ_Q7_MSG *s) { set_pair(s, em_brightness, kNeedInOrOut, 0, 63, OKL_Q7_ERR_FORMAT); }

void okl_cmdset_get_brightness(OBJ_Q7_MSG *s) { get_pair(s, em_brightness, kNeedInOrOut, OKL_Q7_ERR_FORMAT); }

void okl_cmdset_set_contrast(OBJ_Q7_MSG *s) { set_pair(s, em_contrast, kNeedInOrOut, 0, 63, OKL_Q7_ERR_FORMAT); }

void okl_cmdset_get_contrast(OBJ_Q7_MSG *s) { get_pair(s, em_contrast, kNeedInOrOut, OKL_Q7_ERR_FORMAT); }

void okl_cmdset_set_vid_res(OBJ_Q7_MSG *s)
{
    long long v[4];
    if (s == nullptr || !scan(s, v, 4, OKL_Q7_ERR_FORMAT))
        return;
    const long long stage = v[0], port = v[1], native = v[2], res = v[3];
    // Stage must be 1, and native and resolution must agree: native 1 goes with resolution 0,
    // native 0 with a positive one. "1,3,1,0 " and "1,3,0,16 " have the right shape, "1,3,1,16 "
    // does not.
    const bool shape = stage == 1 && in_range(port, 1, okl_cmdset_ports(s)) &&
                       ((native == 1 && res == 0) || (native == 0 && res > 0));
    // The protocol id becomes a card code: 16 gives 7 and 0 gives 56. The bound of 255 is tested
    // before the cast to int, and a wrong shape gives the same -1 as an unknown id.
    const int code = shape && in_range(res, 0, 255) ? okl_cmdset_vparam_get_res_oklaID(static_cast<int>(res)) : -1;
    if (code < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // A wrong direction and any write error are both answered as a failure, without the
    // distinction param_err makes. The test for the direction comes first, so nothing is written
    // to a port that is not an output.
    if (!dir_ok(s, port, kNeedOut) || oklq7::param_set(s, port, em_out_resolution, static_cast<u32>(code)) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d,%d", 1, static_cast<int>(port), static_cast<int>(native), static_cast<int>(res)));
}

void okl_cmdset_get_vid_res(OBJ_Q7_MSG *s)
{
    long long v[3];
    if (s == nullptr || !scan(s, v, 3, OKL_Q7_ERR_FORMAT))
        return;
    // The third number has to be 0, which is why the reply can carry a fixed 0 in its place.
    if (!in_range(v[0], 0, 1) || !in_range(v[1], 1, okl_cmdset_ports(s)) || v[2] != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    u32 code = 0;
    // The first number is the direction the port must have, so unlike the set command this also
    // answers for inputs.
    if (oklq7::active_dir(s, v[1]) != v[0] || oklq7::param_get(s, v[1], em_out_resolution, code) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The code is unsigned, so large ones are sorted out before the cast to int. A code without a
    // row in the map is a failure; code 7 on output 3 is answered "1,3,0,16".
    const int id = code > 255 ? -1 : okl_cmdset_vparam_get_res_q7ID(static_cast<int>(code));
    if (id < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,0,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), id));
}
