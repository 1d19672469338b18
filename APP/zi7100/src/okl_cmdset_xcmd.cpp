// The X- commands: dotted signal identifiers (OUT.ANALOG_AUDIO.3.AUDIO.1) and the card
// parameter each command reaches through its lookup row.
#include <cctype>
#include <cstring>
#include <string>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_params.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

extern "C" {

// The parser reports list position minus one and casts it to the enumerations, so entry order must
// follow the enumeration values: IN is 0, OUT is 1, and UNKNOWN in front becomes -1.
const char *const m_xcmd_port_dir_list[4] = {"UNKNOWN", "IN", "OUT", "BOTH"};
const char *const m_xcmd_port_type_list[11] = {"UNKNOWN", "HDMI",  "HDBT", "SDI",   "ANALOG_AUDIO", "AMPLIFIED_AUDIO",
                                               "MIC",     "RS232", "IR",   "USB_A", "USB_B"};
const char *const m_xcmd_signal_type_list[6] = {"UNKNOWN", "VIDEO", "AUDIO", "RS232", "IR", "USB"};

// okl_cmdset_xcmd_get_lut_id searches these rows, and both handlers take the card parameter from
// the row found. Port direction and port number are not part of a row. The two numbers before the
// handler pointer bound the value a set command may carry, 0 to 1 for command 79; the get handler
// does not use them.
const OKL_Q7_XCMD_LUT_ELEMENT m_okl_cmdset_xcmd_lut[OKL_Q7_XCMD_LUT_ROWS] = {
    {78, em_xcmd_port_type_analog_audio, em_xcmd_signal_type_audio, 1, em_audio_mute, 0, 0, nullptr},
    {79, em_xcmd_port_type_analog_audio, em_xcmd_signal_type_audio, 1, em_audio_mute, 0, 1, nullptr},
};

}  // extern "C"

namespace {

// These must equal the cmd_id values in the lookup table. If they differ, the search finds no row
// and the command is answered with a range error.
constexpr int kRowGet = 78;
constexpr int kRowSet = 79;
constexpr int kPortMax = 34;

// A word ends at '.', the parameters' blank, ',' or the text's end.
size_t word_len(const char *p)
{
    size_t n = 0;
    while (p[n] != '\0' && p[n] != '.' && p[n] != ' ' && p[n] != ',')
        ++n;
    return n;
}

// The word at p followed by '.': its list index in *index (-1 unknown); p moves past the
// dot. -2 syntax (empty word, no dot).
int read_word(const char *&p, const char *const *list, int size, int *index)
{
    // p moves on even when the word is not in the list. Syntax errors thus stay apart from unknown
    // words: the first give -2 here, the second leave -1 in *index for the caller to judge.
    const size_t n = word_len(p);
    if (n == 0 || p[n] != '.')
        return -2;
    *index = okl_cmdset_xcmd_get_list_index(p, static_cast<int>(n), list, size);
    p += n + 1;
    return 0;
}

// Decimal digits at p (at least one), saturated at 32767; p moves past them.
bool read_digits(const char *&p, long long &v)
{
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // The guard keeps v at 999999 or less however many digits arrive, while the loop still
        // consumes them all. "40000" comes out as 32767, which fits the s16 fields and still fails
        // the port limit.
        if (v < 100000)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (v > 32767)
        v = 32767;
    return true;
}

const char *name_of(const char *const *list, int size, int value)
{
    // Undoes the minus one of the list lookup: 1 in the direction list gives entry 2, OUT. A
    // negative or too large value prints as UNKNOWN and never indexes outside the list.
    return value + 1 >= 1 && value + 1 < size ? list[value + 1] : list[0];
}

// The card value of a protocol value, and back: the mute parameter is stored inverted.
int card_value(u8 sfun_id, int v) { return sfun_id == em_audio_mute ? (v + 1) & 1 : v; }

// The port's current video direction is the identifier's (BOTH never is).
bool direction_matches(OBJ_Q7_MSG *s, const OKL_Q7_XCMD_SIGNAL_ID &id)
{
    // A negative result means the direction could not be had and counts as no match. Both handlers
    // call this before they touch the card parameter.
    const int dir = okl_xbar_get_active_video_pipe_io(okl_cmdset_dll(s), static_cast<u32>(id.x_port_id.port_index));
    return dir >= 0 && dir == id.x_port_id.port_dir && dir != em_matrix_mix;
}

// The lookup row of the command for the identifier; sends 034 or 003 when there is none.
int lut_row(OBJ_Q7_MSG *s, int cmd, const OKL_Q7_XCMD_SIGNAL_ID &id)
{
    // -2 comes from a row whose check function refused the identifier, -1 from no row at all. The
    // error reply has gone out when this returns a negative value, so the caller must simply
    // return and not send another.
    const int row = okl_cmdset_xcmd_get_lut_id(cmd, &id);
    if (row == -2)
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
    else if (row < 0)
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
    return row;
}

}  // namespace

int okl_cmdset_xcmd_get_list_index(const char *cmd_str, int cmd_str_len, const char *const *list_str_array,
                                   int list_array_size)
{
    // The comparison covers cmd_str_len characters of the text, which need not be NUL-terminated
    // there. The first entry that begins with those characters wins, so list order matters: "USB"
    // as a port type meets USB_A at index 9 and returns 8.
    if (cmd_str == nullptr || list_str_array == nullptr || cmd_str_len < 0)
        return -1;
    for (int i = 0; i < list_array_size; ++i)
        if (std::strncmp(list_str_array[i], cmd_str, static_cast<size_t>(cmd_str_len)) == 0)
            return i - 1;
    return -1;
}

int okl_cmdset_xcmd_get_port_id(const char *text, const char **end_point, OKL_Q7_XCMD_PORT_ID *port_id)
{
    // Returns 0, -1 for a null argument, -2 for bad syntax and -3 for a well-formed part outside
    // its list or range. Parts are judged from left to right, so the first one that fails decides
    // the code. "OUT.ANALOG_AUDIO.3" gives direction 1, type 3 and index 3.
    if (text == nullptr || end_point == nullptr || port_id == nullptr)
        return -1;
    const char *p = text;
    int dir = -1, type = -1;
    if (read_word(p, m_xcmd_port_dir_list, 4, &dir) != 0)
        return -2;
    if (dir < em_matrix_in || dir > em_matrix_mix)
        return -3;
    if (read_word(p, m_xcmd_port_type_list, 11, &type) != 0)
        return -2;
    if (type < 0)
        return -3;
    long long index = 0;
    if (!read_digits(p, index))
        return -2;
    if (index < 1 || index > kPortMax)
        return -3;
    // The results and *end_point are written only after every part has passed, so a failed call
    // leaves the caller's values as they were.
    port_id->port_dir = static_cast<EM_MATRIX_IO_TYPE>(dir);
    port_id->port_type = static_cast<EM_X_PORT_TYPE>(type);
    port_id->port_index = static_cast<s16>(index);
    *end_point = p;
    return 0;
}

int okl_cmdset_xcmd_get_signal_id(const char *text, const char **end_point, OKL_Q7_XCMD_SIGNAL_ID *signal_id)
{
    if (text == nullptr || end_point == nullptr || signal_id == nullptr)
        return -1;
    // The fields are reset first, so a failed parse leaves defined values instead of those of an
    // earlier identifier.
    signal_id->x_port_id.port_dir = em_matrix_unknown;
    signal_id->x_port_id.port_type = em_xcmd_port_type_unknown;
    signal_id->x_port_id.port_index = 0;
    signal_id->signal_type = em_xcmd_signal_type_unknown;
    signal_id->channel_index = 0;
    const char *p = nullptr;
    const int rc = okl_cmdset_xcmd_get_port_id(text, &p, &signal_id->x_port_id);
    if (rc != 0)
        return rc;
    // The port parser stops right after the port number's digits. A signal identifier needs a dot
    // there, followed by the signal type and the channel.
    if (*p != '.')
        return -2;
    ++p;
    int type = -1;
    if (read_word(p, m_xcmd_signal_type_list, 6, &type) != 0)
        return -2;
    if (type < 0)
        return -3;
    long long channel = 0;
    // The channel has no range check of its own here. A number that no lookup row lists is refused
    // later, when okl_cmdset_xcmd_get_lut_id finds nothing.
    if (!read_digits(p, channel))
        return -2;
    signal_id->signal_type = static_cast<EM_X_SIGNAL_TYPE>(type);
    signal_id->channel_index = static_cast<s16>(channel);
    *end_point = p;
    return 0;
}

int okl_cmdset_xcmd_isvalid_signal_id(OBJ_Q7_MSG *s, OKL_Q7_XCMD_SIGNAL_ID *signal_id,
                                      const OKL_Q7_XCMD_SIGNAL_ID *pattern)
{
    if (s == nullptr || signal_id == nullptr)
        return -1;
    // For commands whose parameters are the identifier alone. It sends the error reply itself, so
    // a caller just returns on a nonzero result.
    const char *end = nullptr;
    const int rc = okl_cmdset_xcmd_get_signal_id(s->commandMessage.currentParameters, &end, signal_id);
    if (rc == -3) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return -3;
    }
    // The parameters end in one blank, so exactly that must be left over.
    // "OUT.ANALOG_AUDIO.3.AUDIO.1 " passes, while a further ",1" is a format error.
    if (rc != 0 || std::strcmp(end, " ") != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return -1;
    }
    // A pattern narrows the accepted identifiers. A negative channel or a type of -1 in it matches
    // everything, and direction and port number are not compared. With no pattern, any identifier
    // that parses is accepted.
    if (pattern != nullptr &&
        ((pattern->channel_index >= 0 && pattern->channel_index != signal_id->channel_index) ||
         (pattern->signal_type != -1 && pattern->signal_type != signal_id->signal_type) ||
         (pattern->x_port_id.port_type != -1 && pattern->x_port_id.port_type != signal_id->x_port_id.port_type))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return -3;
    }
    return 0;
}

int okl_cmdset_xcmd_get_lut_id(int cmd_id, const OKL_Q7_XCMD_SIGNAL_ID *signal_id)
{
    if (signal_id == nullptr)
        return -1;
    for (int i = 0; i < OKL_Q7_XCMD_LUT_ROWS; ++i) {
        const OKL_Q7_XCMD_LUT_ELEMENT &row = m_okl_cmdset_xcmd_lut[i];
        if (row.cmd_id != cmd_id || row.port_type != signal_id->x_port_id.port_type ||
            row.signal_type != signal_id->signal_type || row.channel_index != signal_id->channel_index)
            continue;
        // A refusal by the row's check function ends the search at once, so later rows with the
        // same key are not tried.
        if (row.fun_check_handle != nullptr && row.fun_check_handle(signal_id) != 0)
            return -2;
        return i;
    }
    return -1;
}

int okl_cmdset_xcmd_print_port_id(const OKL_Q7_XCMD_PORT_ID *port_id, char *buffer, int length)
{
    if (port_id == nullptr || buffer == nullptr || length < 32)
        return -1;
    // The longest text, "UNKNOWN.AMPLIFIED_AUDIO.-32768", has 30 characters, so the minimum of 32
    // leaves room for the NUL. The result is the number of characters without the NUL.
    const int n = std::snprintf(buffer, static_cast<size_t>(length), "%s.%s.%d",
                                name_of(m_xcmd_port_dir_list, 4, port_id->port_dir),
                                name_of(m_xcmd_port_type_list, 11, port_id->port_type), port_id->port_index);
    return n < length ? n : length - 1;
}

int okl_cmdset_xcmd_print_signal_id(const OKL_Q7_XCMD_SIGNAL_ID *signal_id, char *buffer, int length)
{
    if (signal_id == nullptr || buffer == nullptr || length < 48)
        return -1;
    char port[48] = {0};
    const int n = okl_cmdset_xcmd_print_port_id(&signal_id->x_port_id, port, sizeof(port));
    if (n <= 0)
        return -2;
    if (n > 32)
        return -3;
    // At most 30 characters of port text, a dot, seven for UNKNOWN, a dot and six for the number
    // make 45, within the 48 required of the buffer.
    const int m = std::snprintf(buffer, static_cast<size_t>(length), "%s.%s.%d", port,
                                name_of(m_xcmd_signal_type_list, 6, signal_id->signal_type),
                                signal_id->channel_index);
    return m < length ? m : length - 1;
}

void okl_cmdset_xcmd_reply(OBJ_Q7_MSG *s, const OKL_Q7_XCMD_SIGNAL_ID *signal_id, u8 sfun_id, int value)
{
    if (s == nullptr)
        return;
    char text[64] = {0};
    const int n = okl_cmdset_xcmd_print_signal_id(signal_id, text, sizeof(text));
    // The shortest identifier, such as "IN.IR.1.IR.1", has 12 characters. The limit therefore
    // catches the negative codes of the print function, including the one for a null signal_id.
    if (n < 8) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_XREPLY);
        return;
    }
    // value is the protocol's value, not the card's, so callers convert a value read from the card
    // first. The mute parameter is answered as ON or OFF, others as a number.
    const std::string value_text =
        sfun_id == em_audio_mute ? std::string(value != 0 ? ",ON" : ",OFF") : oklq7::fmt(",%d", value);
    okl_cmdset_s_back(s, (std::string(text) + value_text).c_str());
}

void okl_cmdset_get_xcmd_signal_id(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    OKL_Q7_XCMD_SIGNAL_ID id{};
    if (okl_cmdset_xcmd_isvalid_signal_id(s, &id, nullptr) != 0)
        return;
    const int row = lut_row(s, kRowGet, id);
    if (row < 0)
        return;
    if (!direction_matches(s, id)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const u8 sfun = m_okl_cmdset_xcmd_lut[row].sfun_id;
    u32 value = 0;
    u16 got = 0;
    // Success alone is not enough: the call must also report at least one value, or the initial 0
    // would be sent as if it had been read.
    if (okl_xbar_get_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(id.x_port_id.port_index),
                                          static_cast<EM_MATRIX_PARA_LIST>(sfun), &value, 1, &got) != 0 ||
        got < 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_xcmd_reply(s, &id, sfun, card_value(sfun, static_cast<int>(value)));
}

void okl_cmdset_set_xcmd_signal_id(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    OKL_Q7_XCMD_SIGNAL_ID id{};
    const char *rest = nullptr;
    // More text follows the identifier here, so the signal parser is used directly and the error
    // replies are chosen here. rest then points at the value part, for example ",ON ".
    const int rc = okl_cmdset_xcmd_get_signal_id(s->commandMessage.currentParameters, &rest, &id);
    if (rc != 0) {
        okl_cmdset_s_err(s, rc == -3 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FORMAT);
        return;
    }
    long long value = -1;
    const char *on = std::strstr(rest, ",ON");
    const char *off = std::strstr(rest, ",OFF");
    // The blank after the word is required, so ",ONE" is not taken as ON. Text that is neither
    // word goes to the scanner, which wants a comma and a number: ",1 " means the same as ",ON ".
    if (on != nullptr && on[3] == ' ') {
        value = 1;
    } else if (off != nullptr && off[4] == ' ') {
        value = 0;
    } else {
        oklq7::Scan scan(rest);
        if (!(scan.lit(',') && scan.num(value) && scan.end())) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
    }
    const int row = lut_row(s, kRowSet, id);
    if (row < 0)
        return;
    const OKL_Q7_XCMD_LUT_ELEMENT &lut = m_okl_cmdset_xcmd_lut[row];
    // The range is checked while value is still a long long, so a huge number cannot become a
    // valid one when it is narrowed to int below.
    if (!oklq7::in_range(value, lut.sfun_min, lut.sfun_max)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (!direction_matches(s, id)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const int v = static_cast<int>(value);
    if (okl_xbar_set_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(id.x_port_id.port_index),
                                          static_cast<EM_MATRIX_PARA_LIST>(lut.sfun_id),
                                          static_cast<u32>(card_value(lut.sfun_id, v))) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The reply carries the requested value before inversion. With ",ON" the card is given 0 and
    // the client reads ON.
    okl_cmdset_xcmd_reply(s, &id, lut.sfun_id, v);
}
