/* Lane routes and lane power over one chip register map; the plug-ins choose the map
 * and the chip. */
#ifndef OKL_XPT_LANE_H
#define OKL_XPT_LANE_H

#include <optional>

#include "okl_xpt.h"

namespace oklxpt {

/* Writes input in's lane code into output out's lane register on the routing page.
 * -2 (logged as func's range error) for ports above 34 or lanes above 3, or for a
 * negative descriptor; -3 before a map was selected. */
int lane_route(int sppfd, const OBJ_OKL_XPT_REG *map, u8 chip_id, u8 in, u8 inchannel, u8 out,
               u8 outchannel, const char *func);

/* Switches one lane of an input (io 0) or output (io 1) on or off with the map's value,
 * or with fval when given. -2 for bad arguments, -3 before a map was selected. */
int lane_power(int sppfd, const OBJ_OKL_XPT_REG *map, u8 chip_id, u8 io, u8 port, u8 ch, bool on,
               std::optional<u8> fval = std::nullopt);

}  // namespace oklxpt

#endif
