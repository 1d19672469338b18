/*
 * Implements the 16-port plug-in's operations table on two switch chips. init selects the 12G or
 * 6G register map, and the reset and lane operations pass that shared pointer on to common
 * helpers. Lane operations derive the chip from the lane number, whereas raw register access takes
 * the chip from the caller. The loader reaches all of this through g_okl_xpt_api, and init has to
 * come first because the map pointer starts out null.
 */
#include "okl_xpt_16qz.h"

#include <syslog.h>

#include <iterator>

#include "okl_xpt_lane.h"
#include "okl_xpt_pair.h"
#include "okl_xpt_reset.h"

namespace {

// Used only in the log text; the port arguments are not checked against it here.
constexpr int kPorts = 16;

const OBJ_OKL_XPT_REG *s_chip_reg = nullptr;

// The same for both speed classes and both chips.
const oklxpt::ModeWrite kModes[] = {
    {0, 0x03, 0x8C}, {0, 0x04, 0x00}, {0, 0x05, 0x40}, {0, 0x06, 0x80}, {0, 0x07, 0x00},
    {0, 0x08, 0xC0}, {0, 0x09, 0x30}, {0, 0x0A, 0x00}, {0, 0x0B, 0x30}, {0x21, 0xA0, 0x01},
};

/* Chip 0 serves lanes 0 and 1, chip 1 lanes 2 and 3. */
u8 chip_of_lane(u8 lane)
{
    // Lanes 0 to 3 give chips 0, 0, 1, 1. The mask keeps the result at 0 or 1 for larger numbers
    // too, so it is no check of the lane's range.
    return (lane >> 1) & 1;
}

}  // namespace

extern "C" {

int okl_xpt_16qz_init(int sppfd, int ver, int reset_flag)
{
    const bool fast = ver == OKL_XPT_VER_12G;
    s_chip_reg = fast ? &g_okl_xpt_16QZ_12G_reg : &g_okl_xpt_16QZ_6G_reg;
    syslog(LOG_DEBUG, "func=[%s]libokl_xpt_%dqz.so--%dg", __func__, kPorts, fast ? OKL_XPT_VER_12G : OKL_XPT_VER_6G);
    // Comes after the map is chosen, because the reset reads s_chip_reg.
    if (reset_flag != 0)
        return g_okl_xpt_api.chip_reset(sppfd);
    return em_success;
}

void okl_xpt_16qz_destroy(int sppfd) {}

int okl_xpt_16qz_chip_reset(int sppfd)
{
    int rc = oklxpt::reset_announce(sppfd, s_chip_reg, &g_okl_xpt_16QZ_12G_reg, &g_okl_xpt_16QZ_6G_reg, __func__);
    // A negative result ends the reset before the power step and before either chip is touched.
    if (rc < 0)
        return rc;
    rc = oklxpt::reset_power(sppfd);
    // The result so far is handed through both calls, so chip 1 is still processed when the power
    // step or chip 0 reported an error.
    rc = oklxpt::reset_chip(sppfd, 0, kModes, std::size(kModes), rc);
    return oklxpt::reset_chip(sppfd, 1, kModes, std::size(kModes), rc);
}

int okl_xpt_16qz_chip_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value)
{
    if (sppfd < 0 || chip_id > 1)
        return em_err_inparam;
    return okl_xpt_paged_write(sppfd, chip_id, reg_page, reg_addr, reg_value);
}

u8 okl_xpt_16qz_chip_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr)
{
    if (sppfd < 0 || chip_id > 1)
        return OKL_XPT_READ_BADARG;
    return okl_xpt_paged_read(sppfd, chip_id, reg_page, reg_addr);
}

int okl_xpt_16qz_tmds_channel_switch(int sppfd, u8 in, u8 inchannel, u8 out, u8 outchannel)
{
    // The input lane alone picks the chip: inchannel 3 gives chip 1, whatever outchannel is.
    return oklxpt::lane_route(sppfd, s_chip_reg, chip_of_lane(inchannel), in, inchannel, out, outchannel, __func__);
}

int okl_xpt_16qz_channel_poweroff(int sppfd, u8 io, u8 port, u8 ch)
{
    return oklxpt::lane_power(sppfd, s_chip_reg, chip_of_lane(ch), io, port, ch, false);
}

int okl_xpt_16qz_channel_poweron(int sppfd, u8 io, u8 port, u8 ch)
{
    return oklxpt::lane_power(sppfd, s_chip_reg, chip_of_lane(ch), io, port, ch, true);
}

// Filled by position, so the order must match okl_xpt_api_t. The two null entries keep the video
// port functions in their proper slots.
OKL_XPT_EXPORT okl_xpt_api_t g_okl_xpt_api = {
    okl_xpt_16qz_init,
    okl_xpt_16qz_destroy,
    okl_xpt_16qz_chip_reset,
    okl_xpt_16qz_chip_write,
    okl_xpt_16qz_chip_read,
    okl_xpt_16qz_tmds_channel_switch,
    okl_xpt_16qz_channel_poweroff,
    okl_xpt_16qz_channel_poweron,
    nullptr,  // no forced-value lane power on this chassis
    nullptr,
    okl_xpt_video_port_isos,
    okl_xpt_video_port_isod,
    okl_xpt_video_port_idod,
    okl_xpt_video_port_idos,
};

}
