// Bare protocol lines arriving in pieces (a serial server's standard input, a TCP client's
// broadcast pipe): bytes are kept until their CR, so that a session is only ever given
// whole lines from outside its client's own stream.
#ifndef OKL_SRV_LINES_H
#define OKL_SRV_LINES_H

#include <cstddef>
#include <string>

#include "okl_types.h"

namespace okl_srv {

class LineQueue {
public:
    // A line still without its CR after this many bytes is dropped.
    static constexpr size_t kMaxLine = 4096;

    // Takes bytes; returns how many bytes of over-long lines were dropped.
    size_t push(const u8 *bytes, size_t n);
    // The oldest whole line with its CR; false when none is complete.
    bool pop(std::string &line);
    bool has_line() const { return lines_end_ > 0; }
    size_t size() const { return buf_.size(); }
    void clear();

private:
    std::string buf_;
    size_t lines_end_ = 0;  // bytes of buf_ that form whole lines
    bool dropping_ = false; // inside an over-long line: skip up to its CR
};

}  // namespace okl_srv

#endif
