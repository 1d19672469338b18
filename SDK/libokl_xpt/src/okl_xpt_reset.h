/* Chip reset and mode programming, shared by both plug-ins. */
#ifndef OKL_XPT_RESET_H
#define OKL_XPT_RESET_H

#include <cstddef>

#include "okl_xpt.h"

namespace oklxpt {

/* One paged write of the chips' mode list. */
struct ModeWrite {
    u8 page;
    u8 reg;
    u8 value;
};

/* Start of a reset: -2 for a negative descriptor, -3 when no map is selected, else 0
 * after logging which speed class is reset. */
int reset_announce(int sppfd, const OBJ_OKL_XPT_REG *selected, const OBJ_OKL_XPT_REG *map12,
                   const OBJ_OKL_XPT_REG *map6, const char *func);

/* Switches the chips' power on. */
int reset_power(int sppfd);

/* Reset and mode programming of one chip, continuing a chain whose result so far is rc:
 * the steps run only while rc is not negative, the waits always run. */
int reset_chip(int sppfd, u8 chip_id, const ModeWrite *modes, std::size_t count, int rc);

}  // namespace oklxpt

#endif
