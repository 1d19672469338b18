// Pseudo-terminals standing in for the controller's UARTs.
#ifndef OKL_SIM_PTY_PORT_H
#define OKL_SIM_PTY_PORT_H

#include <string>

#include "fd.h"

namespace oklsim {

struct PtyPort {
    Fd master;  // non-blocking; the simulator's end
    Fd slave;   // held open so that the master never sees a hang-up between opens
    std::string slave_path;
};

// Opens a pty in raw mode, 19200 baud 8N1.
bool open_pty(PtyPort &p, std::string &err);
// Baud rate the slave side is set to (what the program on the other end configured).
long pty_baud(const PtyPort &p);

}  // namespace oklsim

#endif
