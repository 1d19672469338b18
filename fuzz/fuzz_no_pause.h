// The card's time to act, taken out of a harness that plays the card: the pauses the
// card-link orders and the firmware update keep between frames (10 ms after an EDID
// request, 100 ms between EDID blocks, 3 s for the boot loader to settle, 1 s before a
// retry) only wait for a real card; the played card has answered before the order starts.
// The executable's definitions take the place of the C library's usleep and of the update's
// pause for the library as well (it calls them through its link table). Include once, in
// the harness's own file.
#ifndef OKL_FUZZ_NO_PAUSE_H
#define OKL_FUZZ_NO_PAUSE_H

#include <unistd.h>

extern "C" int usleep(useconds_t) { return 0; }

namespace okl_xbar::iap {
void pause_ms(unsigned) {}
}  // namespace okl_xbar::iap

#endif
