/*
 * Cuts a byte stream into frames, starting afresh at each 0xEB, even inside an unfinished frame.
 */
#include "request_frames.h"

namespace oklsim {

bool RequestFrames::feed(uint8_t b)
{
    if (b == 0xEB) {
        buf_.assign(1, b);
        return false;
    }
    if (buf_.empty())
        return false;  // noise between frames
    buf_.push_back(b);
    // The length is in the fourth byte: a value of 2 means 7 bytes.
    if (buf_.size() < 4 || buf_.size() < static_cast<size_t>(buf_[3]) + 5)
        return false;
    last_.swap(buf_);
    buf_.clear();
    have_last_ = true;
    return true;
}

void RequestFrames::reset()
{
    buf_.clear();
    last_.clear();
    have_last_ = false;
}

}  // namespace oklsim
