// The okl_sim program, with the card and switch-chip models passed in (okl_sim itself
// passes the real ones; tests pass fakes).
#ifndef OKL_SIM_MAIN_H
#define OKL_SIM_MAIN_H

#include "chassis.h"

namespace oklsim {

// okl_sim --root DIR --chassis FILE [--pace]. Exit status: 0 after SIGTERM or SIGINT,
// 2 for a bad command line or chassis file, 1 when the devices cannot be set up.
int sim_main(int argc, char **argv, const Factories &factories);

}  // namespace oklsim

#endif
