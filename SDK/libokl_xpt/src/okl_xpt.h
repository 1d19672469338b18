/* Switch-chip plug-ins: the operations table each plug-in exports as g_okl_xpt_api,
 * and the register maps the plug-ins drive the crosspoint chips with.
 *
 * The matrix control library loads "libokl_xpt_<ports>qz.so" with dlopen, looks up the
 * data symbol "g_okl_xpt_api" and reaches the chips only through that table. Every
 * operation takes the EPLD descriptor (okl_bspp_open) first and must be called under
 * the library's hardware lock: a chip bus cycle is a run of EPLD writes that must not
 * interleave with other EPLD traffic. */
#ifndef OKL_XPT_H
#define OKL_XPT_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* File name of the plug-in for a chassis of N ports, and its table symbol. */
#define OKL_XPT_PLUGIN_NAME_FMT "libokl_xpt_%dqz.so"
#define OKL_XPT_API_SYMBOL "g_okl_xpt_api"

/* Chip speed classes passed to init as ver. */
#define OKL_XPT_VER_12G 12
#define OKL_XPT_VER_6G 6

/* Ports 1..34 in the maps; port 0 is the pseudo-port whose codes park a lane. */
#define OKL_XPT_PORT_MAX 34
#define OKL_XPT_ROWS (OKL_XPT_PORT_MAX + 1)
#define OKL_XPT_LANES 4

/* io argument of the lane power operations. */
#define OKL_XPT_IO_IN 0
#define OKL_XPT_IO_OUT 1

/* Result of chip_read for a bad descriptor or chip. */
#define OKL_XPT_READ_BADARG 0xFE

/* The operations table, in slot order. Results are 0 or a negative OKL_ERROR code
 * unless noted. A slot a plug-in does not provide is null (the 16-port plug-in has no
 * forced-value power operations): test a slot before calling it. */
typedef struct okl_xpt_api_t {
    /* ver: 12 or 6 (any other value selects the 6G maps); reset_flag != 0 also resets
     * the chips and returns chip_reset's result. */
    int (*init)(int sppfd, int ver, int reset_flag);
    void (*destroy)(int sppfd);
    int (*chip_reset)(int sppfd);
    int (*chip_write)(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value);
    /* The register value; 0xFE for a bad descriptor or chip, 0xFF when the page could
     * not be selected, 0 when the chip's data register gave no answer. */
    u8 (*chip_read)(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr);
    /* Routes lane inchannel of input port in to lane outchannel of output port out;
     * input 0 parks the output lane. 0 or -2 (out of range). */
    int (*tmds_channel_switch)(int sppfd, u8 in, u8 inchannel, u8 out, u8 outchannel);
    /* io: OKL_XPT_IO_IN or OKL_XPT_IO_OUT. */
    int (*channel_poweroff)(int sppfd, u8 io, u8 port, u8 ch);
    int (*channel_poweron)(int sppfd, u8 io, u8 port, u8 ch);
    int (*channel_poweroff_forceval)(int sppfd, u8 io, u8 port, u8 ch, u8 fval);
    int (*channel_poweron_forceval)(int sppfd, u8 io, u8 port, u8 ch, u8 fval);
    /* Port routes by link mode: i input, o output, s single link, d dual link (an odd
     * port and the even port after it). */
    int (*video_port_isos)(int sppfd, u16 in, u16 out);
    int (*video_port_isod)(int sppfd, u16 in, u16 out);
    int (*video_port_idod)(int sppfd, u16 in, u16 out);
    int (*video_port_idos)(int sppfd, u16 in, u16 out);
} okl_xpt_api_t;

/* EPLD register numbers of one chip's bus and control lines. */
typedef struct okl_mainboard_swchip_ctrl_reg_t {
    u16 alarm;
    u16 overtemp;
    u16 configsel;
    u16 outputen;
    u16 inputen;
    u16 reset;
    u16 glmode;
    u16 clock;
    u16 cs;
    u16 wr_select;
    u16 adb_w;
    u16 adb_r;
    u16 spp_bursh;
} OBJ_OKL_MAINBOARD_SWCHIP_CTRL_REG;

typedef struct okl_mainboard_reg_t {
    u16 main_chip_power;
    u16 main_major_addr;
    /* A chip register, not an EPLD one: selects the page of paged access. */
    u16 main_page_select;
    OBJ_OKL_MAINBOARD_SWCHIP_CTRL_REG swchip_ctrl_reg[2];
} OBJ_OKL_XPT_MAIN_REG;

/* One chip register map. Row p of video_reg_group is port p: bytes 0..3 are the lane
 * codes of input port p (the value written into an output lane register to connect that
 * input lane, and also the register of that input lane's power control), bytes 4..7 the
 * registers of the lanes of output port p. Row 0 parks: its input codes disconnect an
 * output lane, its output registers take unused input lanes. */
typedef struct okl_xpt_reg_t {
    u8 switch_reg_page;
    u8 inattr_reg_page;
    u8 outattr_reg_page;
    u8 reg_page_inset;
    u8 val_close_inport;
    u8 val_open_inport;
    u8 reg_page_outset;
    u8 val_close_outport;
    u8 val_open_outport;
    u8 video_reg_group[OKL_XPT_ROWS][8];
} OBJ_OKL_XPT_REG;

/* The table of the plug-in (one per shared object). */
extern okl_xpt_api_t g_okl_xpt_api;

#ifdef __cplusplus
}
#endif

#endif
