/* Reader of the supervisor's notification lines on a network server's standard input:
 * "$P<pid>T<tid>" followed by one protocol line from its "#" to its CR. */
#ifndef OKL_SRV_ECHO_MSG_H
#define OKL_SRV_ECHO_MSG_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EM_ECHO_MSG {
    em_echo_msg_nohead = -1, /* looking for "$" */
    em_echo_msg_ok = 0,      /* a line is complete */
    em_echo_msg_gethead = 1,
    em_echo_msg_getmsg = 2
} EM_ECHO_MSG;

/* The message: from "#" to CR, both included. */
#define OKL_STREAMD_MSG_MAX 256
/* The head: "$P", "T", "#" and two ids of up to ten digits, plus its NUL. */
#define OKL_STREAMD_HEAD_MAX 32

typedef struct okl_streamd_msg {
    EM_ECHO_MSG stat;
    char msg[OKL_STREAMD_MSG_MAX]; /* not NUL-terminated: msg_cnt bytes */
    char head[OKL_STREAMD_HEAD_MAX];
    u32 msg_cnt;
    u32 head_cnt;
    u32 msgpid;
    u32 msgtid;
    /* Bytes of the last chunk taken: all of it, or up to the CR of the line it completed
     * (the caller parses the rest of the chunk with the next call). */
    u32 used;
} OKL_STREAMD_MSG;

/* Zeroes the record and makes it look for a head. */
void okl_ansys_echo_msg_reset(OKL_STREAMD_MSG *rec);

/* Parses bytes of a chunk and returns the record's state: em_echo_msg_ok when a line was
 * completed (then `used` counts the bytes up to its CR), another state when the chunk ran
 * out first (a line in progress is kept for the next call). A record still in
 * em_echo_msg_ok starts over. Heads that are not "$P<digits>T<digits>#", heads over 31
 * characters and messages over 256 bytes drop their line. */
EM_ECHO_MSG okl_ansys_echo_msg(OKL_STREAMD_MSG *rec, const u8 *bytes, u32 length);

#ifdef __cplusplus
}
#endif

#endif
