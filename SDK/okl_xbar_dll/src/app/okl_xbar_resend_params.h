// The switch-ready parameters the re-send takes from the state database (internal).
#ifndef OKL_XBAR_RESEND_PARAMS_H
#define OKL_XBAR_RESEND_PARAMS_H

#include "okl_xbar_dll.h"

namespace okl_xbar {

// One switch-ready command as the re-send sends it.
struct SwReady {
    u8 position = 1;     // 1 the card's odd port, 2 its even port
    u8 hdcp_mode = 0;
    u8 hdcp_version = 0;
    u16 scdc = 0x2000;
    s8 seamless = -1;    // -1: no seamless item
};

// Card port position of a physical port.
inline u8 port_position(u32 port) { return port % 2 == 0 ? 2 : 1; }

// True when the card of slot is in the normal state and has the direction.
bool card_ready(OBJ_OKL_XBAR_HANDLE *h, u32 slot, EM_MATRIX_IO_TYPE direction);

// HDCP mode and version and SCDC value of input in; the defaults (0, 0, 0x2000) unless
// its card is a normal input card. A seamless item gets 0x10 when the input has a signal.
void input_params(OBJ_OKL_XBAR_HANDLE *h, u32 in, SwReady &cmd);

// Generations that take a switch-ready: the first (standard form) and the second
// (extended form).
inline bool takes_swready(int generation) { return generation == 0 || generation == 1; }

// Sends the command by the card generation: standard (0, 1000 ms), extended (1, 3000
// ms). The UART is routed by the caller. -3 for another generation, nothing sent.
int send_swready(int generation, const SwReady &cmd);

}  // namespace okl_xbar

#endif
