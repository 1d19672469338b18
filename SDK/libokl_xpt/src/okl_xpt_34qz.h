/* The 34-port plug-in: one switch chip (chip 0) routes all 34 ports. */
#ifndef OKL_XPT_34QZ_H
#define OKL_XPT_34QZ_H

#include "okl_xpt.h"
#include "okl_xpt_bus.h"

extern "C" {

/* The reset compares the selected map's address with this one to pick the 12G mode list, so a copy
   of the map would not be recognised. */
OKL_XPT_EXPORT extern const OBJ_OKL_XPT_REG g_okl_xpt_34QZ_12G_reg;
OKL_XPT_EXPORT extern const OBJ_OKL_XPT_REG g_okl_xpt_34QZ_6G_reg;

int okl_xpt_34qz_init(int sppfd, int ver, int reset_flag);
void okl_xpt_34qz_destroy(int sppfd);
int okl_xpt_34qz_chip_reset(int sppfd);
/* The chip_id parameter keeps the signature equal to the table slot; the access goes to chip 0
   regardless. */
int okl_xpt_34qz_chip_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value);
u8 okl_xpt_34qz_chip_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr);
int okl_xpt_34qz_tmds_channel_switch(int sppfd, u8 in, u8 inchannel, u8 out, u8 outchannel);
int okl_xpt_34qz_channel_poweroff(int sppfd, u8 io, u8 port, u8 ch);
int okl_xpt_34qz_channel_poweron(int sppfd, u8 io, u8 port, u8 ch);
/* The forced-value pair exists only in this plug-in, so callers working through the table must
   test these slots for null. */
int okl_xpt_34qz_channel_poweroff_forceval(int sppfd, u8 io, u8 port, u8 ch, u8 fval);
int okl_xpt_34qz_channel_poweron_forceval(int sppfd, u8 io, u8 port, u8 ch, u8 fval);

}

#endif
