// The text of one inner signal on the bus (internal):
// "$(name[pid]_thread,msg,src,src_parameter,bitmap-hex)".
#ifndef OKL_XBAR_ISIG_TEXT_H
#define OKL_XBAR_ISIG_TEXT_H

#include <sys/types.h>

#include <string>

#include "okl_xbar_dll.h"

// The message, cut to 127 characters.
std::string okl_xbar_isig_format(const std::string &name, pid_t pid, u32 thread_id, int src, u32 src_parameter,
                                 u32 bitmap);
// Parses a received datagram of len bytes from its first '['; true when it is a whole
// message ("$(" ... ")") whose five fields were read and whose source is a known one (the
// sender pid is not kept).
bool okl_xbar_isig_parse(const char *data, int len, OKL_XBAR_OBJ_SIGNAL_FLAG *sig);
// Fills a datagram for dest with text.
void okl_xbar_isig_msg(OBJ_OKL_XBAR_MQ_MSG &msg, const std::string &dest, const std::string &text);

#endif
