// Audio card-parameter commands: level, mix, mute, balance, bass, treble, equaliser, and
// the exported audio handlers without a command word. Mute is stored inverted on the
// cards (card 0 is muted); level changes unmute the port.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "okl_cmdset_cardparam.h"
#include "okl_cmdset_intra.h"

namespace {

using oklq7::in_range;

// Turns the audio commands of a port into reads and writes of card parameters, and answers with
// the values or an error code. Parameters are scanned from the session's currentParameters, the
// port's active video direction is checked, and the value is converted where the card stores it
// differently. Many exported handlers just give a parameter id and a range to a generic getter or
// setter, while the source selections use tables of per-direction conversions. The
// argument-checking helpers send the error themselves, so a caller that sees them fail returns
// without a second reply. The unmute runs only after a set has succeeded.
void reply(OBJ_Q7_MSG *s, const std::string &text) { okl_cmdset_s_back(s, text.c_str()); }

// Takes an unchecked port: one outside 1..N gives -3, which neither io_known nor a comparison with
// a real direction accepts.
int io_of(OBJ_Q7_MSG *s, long long port) { return oklq7::active_dir(s, port); }

bool io_known(int d) { return d == em_matrix_in || d == em_matrix_out; }

// The generic setter, then the unmute that follows a level change.
void set_and_unmute(OBJ_Q7_MSG *s, EM_MATRIX_PARA_LIST id, u32 min, u32 max)
{
    // The setter answers the client itself and returns the port, 1 or more, once the value is
    // stored. With -1 or -3 an error has already gone out and the mute must stay as it was. The
    // ioflag of -1 accepts a port of either direction.
    const int port = okl_cmdset_aud_set_parame_by_portid(s, -1, id, min, max, 0);
    if (port > 0)
        okl_cmdset_check_mute(okl_cmdset_dll(s), port);
}

// The working card of a port and the port's active direction, equal; false after ERR 034.
bool card_matches_port(OBJ_Q7_MSG *s, long long port, int &dir)
{
    OKL_XBAR_OBJ_CARD card{};
    dir = io_of(s, port);
    // The range test stands first, so the card number is computed from a valid port only. Two
    // ports share a card: ports 1 and 2 give card 1, port 5 gives (5+1)/2 = 3. The card must agree
    // with the port's direction because callers use dir to choose between the output and the input
    // parameter id.
    if (!in_range(port, 1, okl_cmdset_ports(s)) ||
        okl_xbar_get_card_information(okl_cmdset_dll(s), static_cast<u32>((port + 1) / 2), &card) != 0 ||
        card.card_status != em_matrix_card_normal || !io_known(dir) || card.direction != dir) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    return true;
}

// Protocol value <-> stored value of the source selections, per direction.
struct SrcParam {
    // The two directions keep the same selection under different parameter ids; dir picks one of
    // them for both reading and writing.
    EM_MATRIX_PARA_LIST out_id, in_id;
    // Judges the protocol value and must pass before store is called, since store does not check
    // its input. show undoes store for every accepted value, so a client reads back the number it
    // set.
    bool (*valid)(int dir, long long v);
    u32 (*store)(int dir, long long v);
    int (*show)(int dir, u32 v);
};

// An output takes 2..3 and stores 1..2, so protocol 3 is written as 2 and shown again as 2+1 = 3.
// An input takes 1..2 and stores them unchanged.
const SrcParam kAnalogSrc = {
    em_gen2_output_card_analog_out_src, em_gen2_input_card_analog_out_src,
    [](int dir, long long v) { return dir == em_matrix_out ? in_range(v, 2, 3) : in_range(v, 1, 2); },
    [](int dir, long long v) { return static_cast<u32>(dir == em_matrix_out ? v - 1 : v); },
    [](int dir, u32 v) { return static_cast<int>(dir == em_matrix_out ? v + 1 : v); },
};

// An output accepts 1 and 3 but not 2: 1 is stored as 1, 3 as 2, and a stored 2 is shown as 3. An
// input takes 1..2 unchanged.
const SrcParam kMatrixSrc = {
    em_gen2_output_card_audio_matrix_in_src, em_gen2_input_card_audio_matrix_in_src,
    [](int dir, long long v) { return dir == em_matrix_out ? (v == 1 || v == 3) : in_range(v, 1, 2); },
    [](int dir, long long v) { return static_cast<u32>(dir == em_matrix_out && v == 3 ? 2 : v); },
    [](int dir, u32 v) { return static_cast<int>(dir == em_matrix_out && v > 1 ? v + 1 : v); },
};

// Shared by both source getters; func is the name of the exported handler, so the log line tells
// which command failed.
void get_src(OBJ_Q7_MSG *s, const SrcParam &p, const char *func)
{
    long long port = 0;
    int dir = -1;
    if (oklq7::scan_nums(s->commandMessage.currentParameters, &port, 1) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!card_matches_port(s, port, dir))
        return;
    u32 value = 0;
    // A nonzero rc is the library's error, or -1 when the call succeeded but delivered no value.
    const int rc = oklq7::param_get(s, port, dir == em_matrix_out ? p.out_id : p.in_id, value);
    if (rc != 0) {
        syslog(LOG_DEBUG, "func=[%s]get ERROR = %d; \n", func, rc);
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), p.show(dir, value)));
}

void set_src(OBJ_Q7_MSG *s, const SrcParam &p)
{
    long long v[2];
    int dir = -1;
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, 2) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!card_matches_port(s, v[0], dir))
        return;
    // The allowed values depend on the direction, so this test has to wait until card_matches_port
    // has filled in dir.
    if (!p.valid(dir, v[1])) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (oklq7::param_set(s, v[0], dir == em_matrix_out ? p.out_id : p.in_id, p.store(dir, v[1])) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Echoes the protocol value as requested, not the stored one: setting an output's analog
    // source to 3 writes 2 but answers 3.
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

// STAGE,PORT,TYPE[,LEVEL] of EQ-LVL: the parameter of TYPE; false after an error reply.
bool eq_args(OBJ_Q7_MSG *s, long long *v, int count, int &id)
{
    // v must have room for count numbers: three for the query, four when a level is set.
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, count) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return false;
    }
    // TYPE is 0 for bass or 2 for treble; 1 is refused. v[3] is looked at only with count 4,
    // because the query's array has no such element.
    if (!in_range(v[1], 1, okl_cmdset_ports(s)) || (v[2] != 0 && v[2] != 2) ||
        (count == 4 && !in_range(v[3], 0, 15))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    // STAGE must be the port's present direction. A mismatch is a failed command, not a range
    // error.
    if (io_of(s, v[1]) != v[0]) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    id = v[2] == 0 ? em_audio_bass : em_audio_treble;
    return true;
}

}  // namespace

void okl_cmdset_check_mute(OBJ_OKL_XBAR_HANDLE *handle, int port_id)
{
    // The callers pass on what a setter returned, so a port below 1 is ignored here.
    if (handle == nullptr || port_id < 1)
        return;
    u32 value = 0;
    u16 got = 0;
    // Writes only when the read worked, delivered a value and that value is 0, which is muted on
    // the card. An unmuted port gets no needless write, and an unreadable one is left alone.
    if (okl_xbar_get_port_parameter_value(handle, static_cast<u32>(port_id), em_audio_mute, &value, 1, &got) == 0 &&
        got > 0 && value == 0)
        okl_xbar_set_port_parameter_value(handle, static_cast<u32>(port_id), em_audio_mute, 1);
}

void okl_cmdset_aud_get_parame_by_portid(OBJ_Q7_MSG *s, EM_MATRIX_PARA_LIST id)
{
    if (s == nullptr)
        return;
    long long port = 0;
    if (oklq7::scan_nums(s->commandMessage.currentParameters, &port, 1) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    u32 value = 0;
    // The direction is checked before the card is read. A port outside 1..N has none, so this
    // getter answers it with the failed error where okl_cmdset_aud_get_oneparame gives a range
    // error.
    if (!io_known(io_of(s, port)) || oklq7::param_get(s, port, id, value) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), static_cast<int>(oklq7::mute_conv(id, value))));
}

// Takes "PORT,VALUE " or a step, "PORT,++ " or "PORT,-- ". Returns the port on success, -1 after a
// format or range error and -3 after a port or card error; except for a null session the client
// has been answered in each case. ioflag -1 allows either direction, any other value must equal
// the port's.
int okl_cmdset_aud_set_parame_by_portid(OBJ_Q7_MSG *s, int ioflag, EM_MATRIX_PARA_LIST id, u32 min, u32 max,
                                        int reback_ioflag)
{
    if (s == nullptr)
        return -1;
    const char *params = s->commandMessage.currentParameters;
    long long v[2] = {0, 0};
    int step = 0;
    const int rc = oklq7::scan_nums(params, v, 2);
    // Both numbers were read but something other than the end follows, so this cannot be a step
    // form and is refused at once.
    if (rc == -1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return -1;
    }
    if (rc == 0) {
        // The first scan stops at the signs, so the text is read again from the start as a step.
        oklq7::Scan sc(params);
        if (sc.num(v[0]) && sc.lit(',') && (sc.word("++ ") || sc.word("-- ")) && *sc.rest() == '\0') {
            // The text ends in a blank, so the last sign is the second character from the end: '+'
            // in "5,++ ".
            step = params[std::strlen(params) - 2] == '+' ? 1 : -1;
        } else {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return -1;
        }
    }
    const long long port = v[0];
    const int dir = io_of(s, port);
    if (!io_known(dir) || (ioflag != -1 && dir != ioflag)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return -3;
    }
    long long value = v[1];
    if (step != 0) {
        u32 now = 0;
        if (oklq7::param_get(s, port, id, now) != 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return -3;
        }
        // Stepping past either end leaves the range.
        if ((step < 0 && now <= min) || (step > 0 && now >= max))
            value = step < 0 ? static_cast<long long>(min) - 1 : static_cast<long long>(max) + 1;
        else
            value = static_cast<long long>(now) + step;
    }
    // The 32-bit limits are tested before the casts. Otherwise 4294967296 would be cut down to 0
    // and pass as a valid level.
    if (value < 0 || value > 0xFFFFFFFFLL || static_cast<u32>(value) < min || static_cast<u32>(value) > max) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return -1;
    }
    // Only mute changes here: a requested 1 is stored as (1+1)&1 = 0, a requested 0 as 1. Other
    // parameters pass through.
    const u32 stored = oklq7::mute_conv(id, static_cast<u32>(value));
    if (oklq7::param_set(s, port, id, stored) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return -3;
    }
    // Converting a second time restores the protocol value for the reply.
    const int shown = static_cast<int>(oklq7::mute_conv(id, stored));
    // The command with a STAGE expects it back in front of the port, so its reply has three
    // numbers instead of two.
    if (reback_ioflag == 1)
        reply(s, oklq7::fmt("%d,%d,%d", ioflag, static_cast<int>(port), shown));
    else
        reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), shown));
    return static_cast<int>(port);
}

// Returns 0 when the port's active direction is ioflag. Any other result means the error reply was
// sent, except for a null session, and the caller must only return.
int okl_cmdset_aud_check_inparameter(OBJ_Q7_MSG *s, int ioflag, int port_index)
{
    if (s == nullptr)
        return -1;
    if (ioflag != 0 && ioflag != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return -1;
    }
    if (io_of(s, port_index) != ioflag) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return -3;
    }
    return 0;
}

void okl_cmdset_aud_get_oneparame(OBJ_Q7_MSG *s, int ioflag, EM_MATRIX_PARA_LIST id)
{
    if (s == nullptr)
        return;
    long long port = 0;
    if (oklq7::scan_nums(s->commandMessage.currentParameters, &port, 1) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Tested before the port is narrowed to int for the direction check, so a huge number cannot
    // wrap round to a real port.
    if (!in_range(port, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_cmdset_aud_check_inparameter(s, ioflag, static_cast<int>(port)) != 0)
        return;
    u32 value = 0;
    if (oklq7::param_get(s, port, id, value) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(port), static_cast<int>(oklq7::mute_conv(id, value))));
}

void okl_cmdset_aud_set_oneparame(OBJ_Q7_MSG *s, int ioflag, EM_MATRIX_PARA_LIST id, u32 min, u32 max)
{
    if (s == nullptr)
        return;
    long long v[2];
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, 2) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Both numbers are checked while still long long, ahead of the casts to int and u32 below.
    if (!in_range(v[0], 1, okl_cmdset_ports(s)) || !in_range(v[1], min, max)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_cmdset_aud_check_inparameter(s, ioflag, static_cast<int>(v[0])) != 0)
        return;
    if (oklq7::param_set(s, v[0], id, oklq7::mute_conv(id, static_cast<u32>(v[1]))) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1])));
}

void okl_cmdset_get_audlvl(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long v[2];
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, 2) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!in_range(v[0], 0, 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // A bad STAGE is a range error above, but a bad port, or one running in the other direction,
    // counts as a failed command.
    if (!in_range(v[1], 1, okl_cmdset_ports(s)) || io_of(s, v[1]) != v[0]) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    u32 value = 0;
    if (oklq7::param_get(s, v[1], em_volume, value) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(value)));
}

void okl_cmdset_set_audlvl(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    char *params = s->commandMessage.currentParameters;
    // STAGE then the rest up to the blank; the rest is read into a string of its own, so
    // no length overruns anything.
    oklq7::Scan sc(params);
    long long stage = 0;
    // The stage must be followed by more text, since a lone number names no port.
    if (!sc.num(stage) || *sc.rest() == ' ' || *sc.rest() == '\0') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string rest = oklq7::bare(sc.rest());
    if (!in_range(stage, 0, 1) || rest[0] != ',') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Drops the stage and puts back the closing blank that the setter's scan needs: "1,5,30 "
    // becomes "5,30 " with stage 1 kept aside. The source is the copy in rest, so the buffer is
    // not read while it is overwritten.
    std::snprintf(params, OKL_Q7_PARAM_BUF, "%s ", rest.c_str() + 1);
    // The stage serves as the required direction, and the last argument puts it back into the
    // reply, as in "1,5,30".
    const int port = okl_cmdset_aud_set_parame_by_portid(s, static_cast<int>(stage), em_volume, 0, 70, 1);
    if (port > 0)
        okl_cmdset_check_mute(okl_cmdset_dll(s), port);
}

void okl_cmdset_get_mix(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_mix_mode); }
void okl_cmdset_set_mix(OBJ_Q7_MSG *s) { set_and_unmute(s, em_audio_mix_mode, 0, 1); }
void okl_cmdset_get_mute(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_mute); }
void okl_cmdset_set_mute(OBJ_Q7_MSG *s) { okl_cmdset_aud_set_parame_by_portid(s, -1, em_audio_mute, 0, 1, 0); }
void okl_cmdset_get_balance(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_balance); }
void okl_cmdset_set_balance(OBJ_Q7_MSG *s) { set_and_unmute(s, em_audio_balance, 0, 100); }
void okl_cmdset_get_bass(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_bass); }
void okl_cmdset_set_bass(OBJ_Q7_MSG *s) { set_and_unmute(s, em_audio_bass, 0, 15); }
void okl_cmdset_get_treble(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_treble); }
void okl_cmdset_set_treble(OBJ_Q7_MSG *s) { set_and_unmute(s, em_audio_treble, 0, 15); }

void okl_cmdset_get_eq_lvl(OBJ_Q7_MSG *s)
{
    long long v[3];
    int id = 0;
    // The null test must come first, because eq_args reads the session at once.
    if (s == nullptr || !eq_args(s, v, 3, id))
        return;
    u32 value = 0;
    if (oklq7::param_get(s, v[1], id, value) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                        static_cast<int>(value)));
}

void okl_cmdset_set_eq_lvl(OBJ_Q7_MSG *s)
{
    long long v[4];
    int id = 0;
    if (s == nullptr || !eq_args(s, v, 4, id))
        return;
    if (oklq7::param_set(s, v[1], id, static_cast<u32>(v[3])) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reply(s, oklq7::fmt("%d,%d,%d,%d", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                        static_cast<int>(v[3])));
}

void okl_cmdset_get_ext_emb(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_audio_select); }
void okl_cmdset_set_ext_emb(OBJ_Q7_MSG *s) { okl_cmdset_aud_set_parame_by_portid(s, -1, em_audio_select, 0, 4, 0); }
void okl_cmdset_get_35dir(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_parame_by_portid(s, em_gen2_ana_3_5_dir); }
void okl_cmdset_set_35dir(OBJ_Q7_MSG *s) { okl_cmdset_aud_set_parame_by_portid(s, -1, em_gen2_ana_3_5_dir, 0, 1, 0); }
// ARC is tied to outputs: a port whose active direction is not output gets an error instead of a
// value.
void okl_cmdset_get_aud_arc(OBJ_Q7_MSG *s) { okl_cmdset_aud_get_oneparame(s, em_matrix_out, em_gen2_arc_enable_disable); }
void okl_cmdset_set_aud_arc(OBJ_Q7_MSG *s)
{
    okl_cmdset_aud_set_oneparame(s, em_matrix_out, em_gen2_arc_enable_disable, 0, 1);
}

void okl_cmdset_get_35src(OBJ_Q7_MSG *s)
{
    // __func__ is passed from here so that the log shows this handler and not the shared get_src.
    if (s != nullptr)
        get_src(s, kAnalogSrc, __func__);
}

void okl_cmdset_set_35src(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        set_src(s, kAnalogSrc);
}

void okl_cmdset_get_aud_matrixsrc(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        get_src(s, kMatrixSrc, __func__);
}

void okl_cmdset_set_aud_matrixsrc(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        set_src(s, kMatrixSrc);
}
