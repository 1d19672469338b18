/* Backends of the EPLD register access: the kernel device's argument words, and the
 * socket of the simulated chassis used when the device path is a regular file. */
#ifndef OKL_BASESPP_BACKEND_H
#define OKL_BASESPP_BACKEND_H

#include "okl_types.h"

namespace okl_spp {

/* Argument word of the device's ioctl: register address in bits 8..23, value in 0..7. */
u32 arg_word(u16 addr, u8 value);

/* The value of a read request's result, or failed when the driver gave none. */
u8 decode_read(long ioctl_result, u8 failed);

/* Connects the simulator's socket for the device descriptor spp_fd; 0 or -1. */
int sim_attach(int spp_fd);
/* Closes the connection of spp_fd, if it has one. */
void sim_detach(int spp_fd);

enum class SimResult { not_simulated, ok, failed };
/* One request/reply exchange on the connection of spp_fd; op 1 read, 2 write. */
SimResult sim_exchange(int spp_fd, u8 op, u16 addr, u8 value, u8 *reply_value);

} // namespace okl_spp

#endif
