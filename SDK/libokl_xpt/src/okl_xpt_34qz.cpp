/*
 * Implements the 34-port plug-in's operations table on a single switch chip. init stores the 12G
 * or 6G register map in a shared pointer, which the lane operations pass to common helpers and
 * which the reset also uses to choose its list of mode writes. Register access, routing and lane
 * power all go to the same fixed chip. As the pointer is null at load time, init must run before
 * the operations that use it.
 */
#include "okl_xpt_34qz.h"

#include <syslog.h>

#include <iterator>

#include "okl_xpt_lane.h"
#include "okl_xpt_pair.h"
#include "okl_xpt_reset.h"

namespace {

constexpr u8 kChip = 0;

// Set only by init and left alone by destroy. Each plug-in source has its own static copy.
const OBJ_OKL_XPT_REG *s_chip_reg = nullptr;

// Unlike the 16-port plug-in, the two speed classes need different lists here: 9 writes for 12G,
// 14 for 6G.
const oklxpt::ModeWrite kModes12G[] = {
    {0, 0x03, 0x04}, {0, 0x04, 0x00}, {0, 0x05, 0x00}, {0, 0x07, 0x14}, {0, 0x08, 0x92},
    {0, 0x09, 0x00}, {0, 0x0C, 0x89}, {0, 0x0D, 0x00}, {0, 0x95, 0x00},
};

const oklxpt::ModeWrite kModes6G[] = {
    {0, 0x03, 0x88},    {0, 0x04, 0x00},    {0, 0x05, 0x40},    {0, 0x06, 0x80},    {0, 0x07, 0x00},
    {0, 0x08, 0xE8},    {0, 0x09, 0x30},    {0, 0x0A, 0x00},    {0, 0x0B, 0x04},    {0, 0x0C, 0xC0},
    {0x21, 0x08, 0x00}, {0x21, 0x09, 0x83}, {0x21, 0xA2, 0x10}, {0x21, 0xA3, 0x01},
};

}  // namespace

extern "C" {

int okl_xpt_34qz_init(int sppfd, int ver, int reset_flag)
{
    // Only 12 selects the fast map; 6 and any other value fall back to 6G without an error.
    const bool fast = ver == OKL_XPT_VER_12G;
    s_chip_reg = fast ? &g_okl_xpt_34QZ_12G_reg : &g_okl_xpt_34QZ_6G_reg;
    syslog(LOG_DEBUG, "func=[%s]libokl_xpt_%dqz.so--%dg", __func__, OKL_XPT_PORT_MAX,
           fast ? OKL_XPT_VER_12G : OKL_XPT_VER_6G);
    if (reset_flag != 0)
        return g_okl_xpt_api.chip_reset(sppfd);
    return em_success;
}

// Nothing to release: the maps are constant data and the descriptor belongs to the caller.
void okl_xpt_34qz_destroy(int sppfd) {}

int okl_xpt_34qz_chip_reset(int sppfd)
{
    int rc = oklxpt::reset_announce(sppfd, s_chip_reg, &g_okl_xpt_34QZ_12G_reg, &g_okl_xpt_34QZ_6G_reg, __func__);
    if (rc < 0)
        return rc;
    rc = oklxpt::reset_power(sppfd);
    // The speed class is not stored separately; the address of the selected map tells it. Any
    // pointer other than the 12G map gets the 6G list, so a new map would need its own branch
    // here.
    if (s_chip_reg == &g_okl_xpt_34QZ_12G_reg)
        return oklxpt::reset_chip(sppfd, kChip, kModes12G, std::size(kModes12G), rc);
    return oklxpt::reset_chip(sppfd, kChip, kModes6G, std::size(kModes6G), rc);
}

int okl_xpt_34qz_chip_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value)
{
    if (sppfd < 0)
        return em_err_inparam;
    // chip_id is ignored since there is one chip: a call with chip_id 1 writes to chip 0, where
    // the 16-port plug-in would address its second chip.
    return okl_xpt_paged_write(sppfd, kChip, reg_page, reg_addr, reg_value);
}

u8 okl_xpt_34qz_chip_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr)
{
    // The error marker shares the byte with register data, so a caller cannot tell it from a
    // register that really holds 0xFE.
    if (sppfd < 0)
        return OKL_XPT_READ_BADARG;
    return okl_xpt_paged_read(sppfd, kChip, reg_page, reg_addr);
}

int okl_xpt_34qz_tmds_channel_switch(int sppfd, u8 in, u8 inchannel, u8 out, u8 outchannel)
{
    return oklxpt::lane_route(sppfd, s_chip_reg, kChip, in, inchannel, out, outchannel, __func__);
}

int okl_xpt_34qz_channel_poweroff(int sppfd, u8 io, u8 port, u8 ch)
{
    return oklxpt::lane_power(sppfd, s_chip_reg, kChip, io, port, ch, false);
}

int okl_xpt_34qz_channel_poweron(int sppfd, u8 io, u8 port, u8 ch)
{
    return oklxpt::lane_power(sppfd, s_chip_reg, kChip, io, port, ch, true);
}

int okl_xpt_34qz_channel_poweroff_forceval(int sppfd, u8 io, u8 port, u8 ch, u8 fval)
{
    // Same path as the plain power-off, with the caller's fval as an extra last argument.
    return oklxpt::lane_power(sppfd, s_chip_reg, kChip, io, port, ch, false, fval);
}

int okl_xpt_34qz_channel_poweron_forceval(int sppfd, u8 io, u8 port, u8 ch, u8 fval)
{
    return oklxpt::lane_power(sppfd, s_chip_reg, kChip, io, port, ch, true, fval);
}

// Positional like the structure it fills. Every slot is set here, including the two forced-value
// ones that are null in the 16-port table.
OKL_XPT_EXPORT okl_xpt_api_t g_okl_xpt_api = {
    okl_xpt_34qz_init,
    okl_xpt_34qz_destroy,
    okl_xpt_34qz_chip_reset,
    okl_xpt_34qz_chip_write,
    okl_xpt_34qz_chip_read,
    okl_xpt_34qz_tmds_channel_switch,
    okl_xpt_34qz_channel_poweroff,
    okl_xpt_34qz_channel_poweron,
    okl_xpt_34qz_channel_poweroff_forceval,
    okl_xpt_34qz_channel_poweron_forceval,
    okl_xpt_video_port_isos,
    okl_xpt_video_port_isod,
    okl_xpt_video_port_idod,
    okl_xpt_video_port_idos,
};

}
