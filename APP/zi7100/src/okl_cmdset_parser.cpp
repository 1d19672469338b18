// The line assembler of normal mode and the pieces of a line: machine address, commands
// split at '|', command word and parameters.
#include <cstring>

#include "okl_cmdset.h"
#include "okl_cmdset_text.h"

// Collects the bytes of one line, from '#' to CR, in the session and cuts a finished line into
// address, command words and parameters. The collecting state lives in the session, so a line may
// arrive over several calls; 0 means a complete line and -1 that more bytes are needed or an
// argument is null. The splitter then yields one command per call and hands back the start of the
// next. Each word and parameter text it cuts out ends in one blank, and the two parameter tests at
// the end rely on that.
int unpacks_NormalCommand(OBJ_Q7_MSG *s, const u8 *bytes, int count)
{
    if (s == nullptr || bytes == nullptr)
        return -1;
    prtl_q7_command &c = s->commandMessage;
    for (int i = 0; i < count; ++i) {
        const u8 b = bytes[i];
        if (b == '#' && c.status != EM_Q7_COMMAND_VALID_TAIL) {
            // A '#' restarts: whatever was collected is dropped.
            s->commandReceivedIndex = 0;
            c.status = EM_Q7_COMMAND_VALID_HEAD;
            s->stat = em_q7_stat_line;
            continue;
        }
        if (c.status != EM_Q7_COMMAND_VALID_HEAD && c.status != EM_Q7_COMMAND_RECEIVING)
            continue;  // LF after a CR, noise between lines
        if (b == '\r') {
            c.status = EM_Q7_COMMAND_VALID_TAIL;
            const u16 end = s->commandReceivedIndex < OKL_Q7_LINE_MAX ? s->commandReceivedIndex : OKL_Q7_LINE_MAX;
            c.content[end] = '\0';
            s->stat = em_q7_stat_ready;
            s->commandReceivedIndex = 0;
            c.status = EM_Q7_COMMAND_RECEIVE_FINISH;
            return 0;  // the rest of the block is not taken
        }
        // Bytes beyond the limit are dropped without an error, so an overlong line still completes
        // at its CR, cut short. Only a to z are folded to upper case.
        if (s->commandReceivedIndex < OKL_Q7_LINE_MAX)
            c.content[s->commandReceivedIndex++] = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A')
                                                                           : static_cast<char>(b);
        c.status = EM_Q7_COMMAND_RECEIVING;
    }
    return -1;
}

int okl_cmdset_get_dev_address(char *cmdbuf, u16 *addrvalue, char **off_point)
{
    if (cmdbuf == nullptr || addrvalue == nullptr || off_point == nullptr)
        return 255;
    char *at = std::strchr(cmdbuf, '@');
    // Without '@' the address is 1 and off_point is left untouched, so the caller must go by the
    // return value 1 before using it. With "12@ABC" the address is 12 and off_point is at "ABC".
    if (at == nullptr) {
        *addrvalue = 1;
        return 1;
    }
    // Text before '@' that is no number, or a number beyond 16 bits, is no address: it
    // must never wrap into range.
    const long long v = oklq7::lead_num(cmdbuf);
    *addrvalue = (v >= 1 && v <= 0xFFFF) ? static_cast<u16>(v) : 0;
    *off_point = at + 1;
    return 0;
}

int okl_cmdset_get_order(char *cmdbody, char *cmdname, int namebuf_len, char *cmdval, int valbuf_len,
                         char **next_point)
{
    if (cmdbody == nullptr || cmdname == nullptr || cmdval == nullptr || next_point == nullptr || namebuf_len < 3 ||
        valbuf_len < 2)
        return 255;
    // The copies below write no terminator; the zero fill supplies it, and strcat depends on it.
    std::memset(cmdname, 0, static_cast<size_t>(namebuf_len));
    std::memset(cmdval, 0, static_cast<size_t>(valbuf_len));
    char *bar = std::strchr(cmdbody, '|');
    *next_point = nullptr;
    if (bar != nullptr) {
        *bar = '\0';
        *next_point = bar + 1;
    }
    if (cmdbody[0] == '\0' || std::strcmp(cmdbody, " ") == 0) {
        // Here cmdval stays empty instead of holding a blank, so this text passes neither of the
        // two parameter tests below.
        std::strcpy(cmdname, "# ");
        return 0;
    }
    // Two bytes are kept back for the closing blank and the terminator. "GET 1,2|PUT 3" gives "GET
    // ", "1,2 " and a next_point at "PUT 3"; the '|' in the caller's buffer is overwritten.
    const size_t name_cut = static_cast<size_t>(namebuf_len) - 2;
    const size_t val_cut = static_cast<size_t>(valbuf_len) - 2;
    const char *blank = std::strchr(cmdbody, ' ');
    const size_t body_len = std::strlen(cmdbody);
    if (blank == nullptr) {
        const size_t n = body_len < name_cut ? body_len : name_cut;
        std::memcpy(cmdname, cmdbody, n);
    } else {
        // A blank right before '|' drops the rest of the line.
        if (bar != nullptr && body_len > 0 && cmdbody[body_len - 1] == ' ')
            return 253;
        const size_t word = static_cast<size_t>(blank - cmdbody);
        std::memcpy(cmdname, cmdbody, word < name_cut ? word : name_cut);
        const char *params = blank + 1;
        const size_t plen = std::strlen(params);
        std::memcpy(cmdval, params, plen < val_cut ? plen : val_cut);
    }
    std::strcat(cmdname, " ");
    std::strcat(cmdval, " ");
    return 0;
}

// Closes the gaps in place, then appends one blank: "1, 2 " becomes "1,2 ". Text without any blank
// grows by one character, so the buffer needs room for it.
void okl_cmdset_delet_SP(char *str_buffer)
{
    if (str_buffer == nullptr)
        return;
    char *w = str_buffer;
    for (const char *r = str_buffer; *r != '\0'; ++r)
        if (*r != ' ')
            *w++ = *r;
    *w++ = ' ';
    *w = '\0';
}

bool_t okl_cmdset_cmd_noparam_valid(OBJ_Q7_MSG *s)
{
    return s != nullptr && std::strcmp(s->commandMessage.currentParameters, " ") == 0;
}

// Length 1 is the closing blank alone, so a second character, even another blank, counts as a
// parameter.
bool_t okl_cmdset_cmd_param_valid(OBJ_Q7_MSG *s)
{
    return s != nullptr && std::strlen(s->commandMessage.currentParameters) > 1;
}
