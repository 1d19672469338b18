/*
 * Turns a lane route or a lane power change into one paged chip write, with page, register and
 * value taken from the register map. Arguments are checked first because port and lane index the
 * map directly.
 */
#include "okl_xpt_lane.h"

#include <syslog.h>

#include "okl_xpt_bus.h"

namespace oklxpt {

int lane_route(int sppfd, const OBJ_OKL_XPT_REG *map, u8 chip_id, u8 in, u8 inchannel, u8 out,
               u8 outchannel, const char *func)
{
    if (sppfd < 0)
        return em_err_inparam;
    if (in > OKL_XPT_PORT_MAX || out > OKL_XPT_PORT_MAX || inchannel >= OKL_XPT_LANES ||
        outchannel >= OKL_XPT_LANES) {
        syslog(LOG_ERR, "func=[%s]swchipport or channel is out of range\n", func);
        return em_err_inparam;
    }
    if (map == nullptr)
        return em_err_obj_invalid;
    // Columns 0 to 3 of a port's row belong to its input lanes, 4 to 7 to its output lanes: input
    // 5 lane 1 to output 3 lane 0 writes [5][1] into register [3][4].
    return okl_xpt_paged_write(sppfd, chip_id, map->switch_reg_page, map->video_reg_group[out][4 + outchannel],
                               map->video_reg_group[in][inchannel]);
}

int lane_power(int sppfd, const OBJ_OKL_XPT_REG *map, u8 chip_id, u8 io, u8 port, u8 ch, bool on,
               std::optional<u8> fval)
{
    if (sppfd < 0 || port > OKL_XPT_PORT_MAX || ch >= OKL_XPT_LANES ||
        (io != OKL_XPT_IO_IN && io != OKL_XPT_IO_OUT))
        return em_err_inparam;
    if (map == nullptr)
        return em_err_obj_invalid;
    if (io == OKL_XPT_IO_IN) {
        // A given fval wins over on, even when it is 0.
        const u8 value = fval ? *fval : (on ? map->val_open_inport : map->val_close_inport);
        return okl_xpt_paged_write(sppfd, chip_id, map->reg_page_inset, map->video_reg_group[port][ch], value);
    }
    const u8 value = fval ? *fval : (on ? map->val_open_outport : map->val_close_outport);
    return okl_xpt_paged_write(sppfd, chip_id, map->reg_page_outset, map->video_reg_group[port][4 + ch], value);
}

}  // namespace oklxpt
