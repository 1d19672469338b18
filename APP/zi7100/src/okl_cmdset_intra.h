// Pieces shared by the library's own units (not exported to the servers).
#ifndef OKL_CMDSET_INTRA_H
#define OKL_CMDSET_INTRA_H

#include <unistd.h>

#include <string>

#include "okl_cmdset.h"

namespace oklq7 {

// A descriptor closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Holds the process-wide switch-queue lock for a scope.
class SwitchGuard {
public:
    SwitchGuard();
    ~SwitchGuard();
    SwitchGuard(const SwitchGuard &) = delete;
    SwitchGuard &operator=(const SwitchGuard &) = delete;
};

// Writes text through the session's writer, also kept as the session's reply (at most
// OKL_Q7_REPLY_MAX bytes).
void emit(OBJ_Q7_MSG *s, const std::string &text);

// A command that takes no parameters got none; otherwise false, and the format error has
// been replied.
bool no_params(OBJ_Q7_MSG *s);

// The parameters as one number with their trailing blank; otherwise false, and the
// format error has been replied.
bool one_number(OBJ_Q7_MSG *s, long long &v);

// The reply header of the session's current command ("~01@VID ").
std::string header(const OBJ_Q7_MSG *s);

// A text read from a fixed-size block: up to its first NUL, at most len bytes.
std::string bounded(const char *block, size_t len);

// The field'th blank-separated field (0-based) of a connection text; "" when missing.
std::string clinfo_field(const std::string &clinfo, int field);

// Drops the rest of a refused packet in normal mode: up to count bytes; the number taken.
int discard_bytes(OBJ_Q7_MSG *s, const u8 *bytes, int count);
bool discarding(const OBJ_Q7_MSG *s);
void discard_clear(OBJ_Q7_MSG *s);

// Closes the upload file; remove also deletes it (an upload that did not complete).
void tmpfile_close(OBJ_Q7_MSG *s, bool remove);
/* The finished transfer's end of packet mode: the session's upload goes on in stage (the
 * installer's start, or applying it itself), the temporary file closed. false, answered
 * busy, when the upload lapsed while the session stalled (another may be in progress). */
bool transfer_done(OBJ_Q7_MSG *s, EM_OKL_XBAR_UPLOAD_STAGE stage);

}  // namespace oklq7

#endif
