/*
 * Picks messages of the form "$P<pid>T<tid>#text\r" out of a byte stream that may arrive in pieces
 * of any size. The state and the partial text live in the caller's record, so a message can span
 * several calls. A call stops at the first complete message and sets used to the bytes consumed;
 * the caller passes the rest again from there. The finished message must be read before the next
 * call, which clears it.
 */
#include "okl_srv_echo_msg.h"

#include <cstring>

namespace {

/* Decimal digits of at most ten places that fit 32 bits; advances p past them. */
bool take_u32(const char *&p, u32 &out)
{
    unsigned long long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Ten digits keep v far from overflow, and the later range test does the rest: 4294967295
        // passes, 4294967296 fails. Leading zeros count as digits.
        if (++digits > 10)
            return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (digits == 0 || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<u32>(v);
    return true;
}

/* "$P<pid>T<tid>#" exactly. */
bool scan_head(const char *head, u32 &pid, u32 &tid)
{
    // "$P12T34#" gives pid 12 and tid 34. On failure pid may already have been written, so the
    // outputs count only when the result is true.
    const char *p = head;
    if (std::strncmp(p, "$P", 2) != 0)
        return false;
    p += 2;
    if (!take_u32(p, pid) || *p != 'T')
        return false;
    ++p;
    if (!take_u32(p, tid) || *p != '#')
        return false;
    return p[1] == '\0';
}

void begin_head(OKL_STREAMD_MSG *rec)
{
    rec->head_cnt = 0;
    rec->head[rec->head_cnt++] = '$';
    rec->stat = em_echo_msg_gethead;
}

/* Drops the line in progress; a "$" that overflowed it may still start the next one. */
void start_over(OKL_STREAMD_MSG *rec, char c)
{
    rec->stat = em_echo_msg_nohead;
    rec->head_cnt = 0;
    rec->msg_cnt = 0;
    if (c == '$')
        begin_head(rec);
}

}  // namespace

void okl_ansys_echo_msg_reset(OKL_STREAMD_MSG *rec)
{
    if (rec == nullptr)
        return;
    std::memset(rec, 0, sizeof(*rec));
    rec->stat = em_echo_msg_nohead;
}

EM_ECHO_MSG okl_ansys_echo_msg(OKL_STREAMD_MSG *rec, const u8 *bytes, u32 length)
{
    if (rec == nullptr)
        return em_echo_msg_nohead;
    rec->used = 0;
    if (rec->stat == em_echo_msg_ok)
        okl_ansys_echo_msg_reset(rec);
    if (bytes == nullptr)
        return rec->stat;
    for (u32 i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        rec->used = i + 1;
        switch (rec->stat) {
        case em_echo_msg_nohead:
            if (c == '$')
                begin_head(rec);
            break;
        case em_echo_msg_gethead:
            // Keeps one place for the terminating null that scan_head() relies on.
            if (rec->head_cnt + 1 >= OKL_STREAMD_HEAD_MAX) {
                start_over(rec, c);
                break;
            }
            rec->head[rec->head_cnt++] = c;
            if (c == '#') {
                rec->head[rec->head_cnt] = '\0';
                rec->msg_cnt = 0;
                // The "#" is stored in both buffers, so the message text runs from "#" to the
                // carriage return, with its length in msg_cnt.
                rec->msg[rec->msg_cnt++] = c;
                rec->stat = em_echo_msg_getmsg;
            }
            break;
        case em_echo_msg_getmsg:
            if (rec->msg_cnt >= OKL_STREAMD_MSG_MAX) {
                start_over(rec, c);
                break;
            }
            rec->msg[rec->msg_cnt++] = c;
            if (c == '\r') {
                // The head is checked only once the line is complete. A bad one drops the whole
                // line, and the search for "$" resumes with the next byte.
                if (scan_head(rec->head, rec->msgpid, rec->msgtid)) {
                    rec->stat = em_echo_msg_ok;
                    return rec->stat;
                }
                start_over(rec, '\0');
            }
            break;
        case em_echo_msg_ok:
            return rec->stat;
        }
    }
    return rec->stat;
}
