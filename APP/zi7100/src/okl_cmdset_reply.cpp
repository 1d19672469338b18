// Reply and error writers: every byte the protocol sends leaves through the session's
// writer from here.
#include <syslog.h>

#include <cstring>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_text.h"

namespace oklq7 {

// Builds replies from the session's device address and command name and passes them to its p_write
// callback. Whole lines go through emit, which also keeps a terminated copy in responseMessage,
// clipped to OKL_Q7_REPLY_MAX; the piecewise writers go straight to okl_cmdset_write_raw and leave
// that copy alone. Handlers can check their parameters with no_params and one_number first: a
// false result means the error reply has already been sent.
void emit(OBJ_Q7_MSG *s, const std::string &text)
{
    if (s == nullptr)
        return;
    const size_t n = text.size() < OKL_Q7_REPLY_MAX ? text.size() : OKL_Q7_REPLY_MAX;
    std::memcpy(s->responseMessage.content, text.data(), n);
    s->responseMessage.content[n] = '\0';
    s->responseMessage.byteLength = static_cast<u16>(n);
    okl_cmdset_write_raw(s, text.data(), static_cast<int>(n));
}

bool no_params(OBJ_Q7_MSG *s)
{
    if (okl_cmdset_cmd_noparam_valid(s))
        return true;
    okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
    return false;
}

// The number must be the whole parameter text; use v only when the result is true.
bool one_number(OBJ_Q7_MSG *s, long long &v)
{
    Scan sc(s->commandMessage.currentParameters);
    if (sc.num(v) && sc.end())
        return true;
    okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
    return false;
}

std::string header(const OBJ_Q7_MSG *s)
{
    std::string h = fmt("~%02d@%s", s->responseMessage.deviceAddress, s->commandMessage.currentName);
    // "VID? " and "VID " share the header "~01@VID ".
    const size_t q = h.find('?');
    if (q != std::string::npos) {
        h[q] = ' ';
        h.resize(q + 1);
    }
    return h;
}

// Reads at most len bytes, so a fixed-size field filled to its last byte needs no NUL: with len 4,
// "ABCD" gives four characters and "AB\0D" gives two.
std::string bounded(const char *block, size_t len)
{
    size_t n = 0;
    while (n < len && block[n] != '\0')
        ++n;
    return std::string(block, n);
}

}  // namespace oklq7

void okl_cmdset_write_raw(OBJ_Q7_MSG *s, const char *bytes, int len)
{
    if (s == nullptr || s->p_write == nullptr || bytes == nullptr || len < 1)
        return;
    s->p_write(reinterpret_cast<const u8 *>(bytes), len, s->pwrite_param);
}

int okl_cmdset_backheader(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return 0;
    const std::string h = oklq7::header(s);
    // The copy below brings no NUL, so this zero fill ends the header; the returned length is
    // where a caller can append.
    std::memset(s->responseMessage.content, 0, 128);
    std::memcpy(s->responseMessage.content, h.data(), h.size());
    return static_cast<int>(h.size());
}

void okl_cmdset_s_back(OBJ_Q7_MSG *s, const char *text)
{
    if (s == nullptr || text == nullptr)
        return;
    const std::string h = oklq7::header(s);
    std::string body(text);
    // Header, text and CR LF stay within one reply buffer.
    const size_t room = OKL_Q7_REPLY_MAX - h.size() - 2;
    if (body.size() > room)
        body.resize(room);
    oklq7::emit(s, h + body + "\r\n");
}

// Sends no line end: the text and CR LF have to follow through okl_cmdset_s_back_onlyresponse,
// whose final call passes last as 1.
void okl_cmdset_s_back_onlyheader(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string h = oklq7::header(s);
    okl_cmdset_write_raw(s, h.data(), static_cast<int>(h.size()));
}

void okl_cmdset_s_back_onlyresponse(OBJ_Q7_MSG *s, const char *text, int last)
{
    if (s == nullptr)
        return;
    if (text != nullptr) {
        const size_t n = std::strlen(text);
        okl_cmdset_write_raw(s, text, static_cast<int>(n < OKL_Q7_REPLY_MAX ? n : OKL_Q7_REPLY_MAX));
    }
    if (last == 1)
        okl_cmdset_write_raw(s, "\r\n", 2);
}

void okl_cmdset_s_err(OBJ_Q7_MSG *s, int code)
{
    if (s == nullptr)
        return;
    // The cast keeps the code within 0 to 255, so three digits always hold it: code 12 for "VID? "
    // at address 1 gives "~01@VID ERR 012".
    const std::string reply = oklq7::header(s) + oklq7::fmt("ERR %03d\r\n", static_cast<u8>(code));
    syslog(LOG_WARNING, "func=[%s] cmd err: %s,param=[%s]", __func__, reply.c_str(),
           s->commandMessage.currentParameters);
    oklq7::emit(s, reply);
}

void okl_cmdset_s_err_busy(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    syslog(LOG_WARNING, "func=[%s]don't handle cmd : %s", __func__, s->commandMessage.currentName);
    // The reply carries a blank in place of the command name; the name goes to the log only.
    oklq7::emit(s, oklq7::fmt("~%02d@ ERR %03d\r\n", s->responseMessage.deviceAddress, OKL_Q7_ERR_BUSY));
}

void okl_cmdset_no_cmd(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    syslog(LOG_WARNING, "func=[%s]no found cmd : %s", __func__, s->commandMessage.currentName);
    oklq7::emit(s, oklq7::fmt("~%02d@ ERR %03d\r\n", s->responseMessage.deviceAddress, OKL_Q7_ERR_NOCMD));
}
