/* The 16-port plug-in: chip 0 carries lanes 0 and 1 of every port, chip 1 lanes 2 and 3. */
#ifndef OKL_XPT_16QZ_H
#define OKL_XPT_16QZ_H

#include "okl_xpt.h"
#include "okl_xpt_bus.h"

extern "C" {

/* chip_reset passes the addresses of both maps along with the selected one, so the maps serve as
   identities as well as data. */
OKL_XPT_EXPORT extern const OBJ_OKL_XPT_REG g_okl_xpt_16QZ_12G_reg;
OKL_XPT_EXPORT extern const OBJ_OKL_XPT_REG g_okl_xpt_16QZ_6G_reg;

/* Call before the reset and lane operations, which use the map chosen here. */
int okl_xpt_16qz_init(int sppfd, int ver, int reset_flag);
void okl_xpt_16qz_destroy(int sppfd);
int okl_xpt_16qz_chip_reset(int sppfd);
/* chip_id must be 0 or 1; other values return em_err_inparam. */
int okl_xpt_16qz_chip_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value);
u8 okl_xpt_16qz_chip_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr);
int okl_xpt_16qz_tmds_channel_switch(int sppfd, u8 in, u8 inchannel, u8 out, u8 outchannel);
int okl_xpt_16qz_channel_poweroff(int sppfd, u8 io, u8 port, u8 ch);
int okl_xpt_16qz_channel_poweron(int sppfd, u8 io, u8 port, u8 ch);

}

#endif
