/* The ISP datagram forms and their replies. Pure text work: no process, no socket. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_flashnet.h"

// Turns datagram text into a request and a request's error into reply text. Matching tries power
// for every slot, then power for one slot, then a word with six values; the first form that fits
// decides. Parsing and range checking are separate steps: the parser needs only six numbers that
// fit their fields, and the matcher then applies the ranges. The matcher compares with capitals,
// so text must be upper-cased first, and the reply echoes that same text.
void set_zero(OKL_STRUCT_ISP_PARAM *param)
{
    if (param)
        std::memset(param, 0, sizeof(*param));
}

int check_isp_parameter(int slot, long speed, int databits, int parity, int stopbits, int wait)
{
    if (slot < 1 || slot > 17)
        return -1;
    if (speed != 9600 && speed != 19200 && speed != 38400 && speed != 57600 && speed != 115200)
        return -1;
    if (databits != 7 && databits != 8)
        return -1;
    if (parity < 0 || parity > 2)
        return -1;
    if (stopbits != 1 && stopbits != 2)
        return -1;
    if (wait < 0 || wait > 60)
        return -1;
    return 0;
}

namespace {

/* One scanf-style decimal number: leading whitespace, an optional sign, digits. false
 * when no digit stands there or the value does not fit a long. */
bool take_number(const char *&p, long *value)
{
    char *end = nullptr;
    // strtol sets errno only on overflow, so a stale ERANGE would make a good number fail.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    *value = v;
    p = end;
    return true;
}

// Where long is wider than int, a plain cast could turn 4294967299 into a valid looking 3.
bool fits_int(long v) { return v >= INT_MIN && v <= INT_MAX; }

/* The number of a POWERON,%d / POWEROFF,%d form: -1 when none stands there, 0 (out of
 * range) when it does not fit. */
bool power_slot(const char *text, const char *prefix, long *slot)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0)
        return false;
    const char *p = text + n;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // Without digits the text goes on to the next form: "#MODULE-ISP POWERON,ABC" ends as error 1,
    // not 3.
    if (end == p)
        return false;
    *slot = errno == ERANGE ? 0 : v;
    return true;
}

}  // namespace

int okl_flashnet_parse_six(const char *text, OKL_STRUCT_ISP_PARAM *param)
{
    if (!text || !param)
        return -1;
    long v[6];
    const char *p = text;
    for (int i = 0; i < 6; ++i) {
        if (!take_number(p, &v[i]))
            return -1;
        // A comma must directly follow each of the first five numbers. Whatever follows the sixth
        // is ignored, so "3,19200,8,0,1,0 " passes.
        if (i < 5) {
            if (*p != ',')
                return -1;
            ++p;
        }
    }
    // param is written only after all six values pass, so a failure leaves it unchanged. Index 1,
    // the speed, stays a long and needs no check.
    for (int i = 0; i < 6; ++i)
        if (i != 1 && !fits_int(v[i]))
            return -1;
    param->slot = static_cast<int>(v[0]);
    param->speed = v[1];
    param->databits = static_cast<int>(v[2]);
    param->parity = static_cast<int>(v[3]);
    param->stopbits = static_cast<int>(v[4]);
    param->wait = static_cast<int>(v[5]);
    return 0;
}

void okl_flashnet_upper(char *buf, size_t len)
{
    for (size_t i = 0; buf && i < len; ++i)
        if (buf[i] >= 'a' && buf[i] <= 'z')
            buf[i] = static_cast<char>(buf[i] - 'a' + 'A');
}

void okl_flashnet_match(const char *text, OKL_STRUCT_ISP_REQUEST *req)
{
    if (!req)
        return;
    std::memset(req, 0, sizeof(*req));
    // Every early return below that sets nothing else means no form matched, with no action.
    req->error = 1;
    if (!text)
        return;
    static const struct {
        const char *prefix;
        int on;
    } all[] = {{"#MODULE-ISP POWERON,*", 1}, {"#MODULE-ISP POWEROFF,*", 0}};
    for (const auto &f : all) {
        // Only the prefix counts: "#MODULE-ISP POWERON,*XXX" still switches every slot.
        if (std::strncmp(text, f.prefix, std::strlen(f.prefix)) == 0) {
            req->action = em_isp_act_power_all;
            req->power_on = f.on;
            req->error = 0;
            return;
        }
    }
    static const struct {
        const char *prefix;
        int on;
    } one[] = {{"#MODULE-ISP POWERON,", 1}, {"#MODULE-ISP POWEROFF,", 0}};
    for (const auto &f : one) {
        long slot = 0;
        if (power_slot(text, f.prefix, &slot)) {
            req->power_on = f.on;
            // An overflowing number arrives here as 0 and is refused like slot 18. The action
            // stays none.
            if (slot < 1 || slot > 17) {
                req->error = 3;
                return;
            }
            req->action = em_isp_act_power_slot;
            req->param.slot = static_cast<int>(slot);
            req->error = 0;
            return;
        }
    }
    /* A word, whitespace, then the six values. */
    const char *p = text;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *word = p;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
        ++p;
    const std::string first(word, static_cast<size_t>(p - word));
    if (first.empty() || *p == '\0' || okl_flashnet_parse_six(p, &req->param) != 0) {
        std::memset(&req->param, 0, sizeof(req->param));
        return;
    }
    const OKL_STRUCT_ISP_PARAM &v = req->param;
    // The values are parsed before the word is judged: "#ISP 5,115200,8,0,1,10" gives error 3,
    // while "#MODULE-ISP 5,115200,8,0,1" has already returned with 1.
    if (first.size() > OKL_FLASHNET_WORD_MAX || first != "#MODULE-ISP" ||
        check_isp_parameter(v.slot, v.speed, v.databits, v.parity, v.stopbits, v.wait) != 0) {
        req->error = 3;
        return;
    }
    req->action = em_isp_act_bridge;
    req->error = 0;
}

int okl_flashnet_reply(const char *text, int error, char *out, size_t outlen)
{
    if (!out || outlen == 0)
        return 0;
    const size_t cap = outlen < OKL_FLASHNET_REPLY_LEN ? outlen : OKL_FLASHNET_REPLY_LEN;
    int n;
    if (error == 0) {
        /* "~01@" + echo + " OK" + CR LF: the echo is cut so the tail always fits. */
        static const char head[] = "~01@", tail[] = " OK\r\n";
        // One byte for the terminator, 4 for the head and 5 for the tail make 10, so a 128-byte
        // reply has room for 118 echoed characters.
        const size_t fixed = 1 + (sizeof head - 1) + (sizeof tail - 1);
        const size_t room = cap > fixed ? cap - fixed : 0;
        const char *echo = (text && text[0]) ? text + 1 : "";
        const size_t len = std::min(std::strlen(echo), room);
        n = std::snprintf(out, cap, "%s%.*s%s", head, static_cast<int>(len), echo, tail);
    } else {
        n = std::snprintf(out, cap, "~01@MODULE-ISP ERR %03d\r\n", error);
    }
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted to write, so a cut reply must report cap - 1 or the
    // sender would read past the buffer.
    return static_cast<int>(static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1);
}
