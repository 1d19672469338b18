/*
 * Splits a byte stream into lines ending in CR: push moves lines_end_ past each CR it stores, and
 * pop cuts whole lines off the front, so an unfinished tail stays buffered.
 */
#include "okl_srv_lines.h"

namespace okl_srv {

size_t LineQueue::push(const u8 *bytes, size_t n)
{
    size_t dropped = 0;
    for (size_t i = 0; bytes != nullptr && i < n; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (dropping_) {
            ++dropped;
            if (c == '\r')
                dropping_ = false;
            continue;
        }
        buf_.push_back(c);
        if (c == '\r') {
            lines_end_ = buf_.size();
        } else if (buf_.size() - lines_end_ > kMaxLine) {
            // Only the unfinished tail goes: byte 4097 without a CR drops all 4097, and later
            // bytes count as dropped through the CR.
            dropped += buf_.size() - lines_end_;
            buf_.resize(lines_end_);
            dropping_ = true;
        }
    }
    return dropped;
}

bool LineQueue::pop(std::string &line)
{
    if (lines_end_ == 0)
        return false;
    const size_t cr = buf_.find('\r');
    line.assign(buf_, 0, cr + 1);
    buf_.erase(0, cr + 1);
    lines_end_ -= cr + 1;
    return true;
}

void LineQueue::clear()
{
    buf_.clear();
    lines_end_ = 0;
    dropping_ = false;
}

}  // namespace okl_srv
