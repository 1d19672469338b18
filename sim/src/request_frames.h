// The frames a card heard, as whole requests, so that a fault can tell which request a
// reply answers. Same framing as the card link: every 0xEB starts a frame, which is
// com_len + 5 bytes long.
#ifndef OKL_SIM_REQUEST_FRAMES_H
#define OKL_SIM_REQUEST_FRAMES_H

#include <cstdint>

#include "card_model.h"

namespace oklsim {

class RequestFrames {
public:
    // True when b completed a frame; last() is that frame from then on.
    bool feed(uint8_t b);
    // The last whole frame heard; null when none.
    const Bytes *last() const { return have_last_ ? &last_ : nullptr; }
    void reset();

private:
    Bytes buf_;  // the frame being received; empty between frames
    Bytes last_;
    bool have_last_ = false;
};

}  // namespace oklsim

#endif
