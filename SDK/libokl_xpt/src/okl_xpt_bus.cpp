/*
 * Drives the switch chips' bus by setting one line per EPLD register access and builds chip
 * register cycles and paged accesses from those steps. The cycles run through Chain, so the first
 * negative result ends a cycle and becomes its result. A paged access is two cycles, page select
 * first, so another access to the same chip between them could change the page.
 */
#include "okl_xpt_bus.h"

#include "okl_basespp.h"

using oklxpt::Chain;

extern "C" {

// Rows are positional and indexed by chip: cs is 0x430 for chip 0 and 0x510 for chip 1. Both rows
// name 0x480 for glmode, so that line is shared.
const OBJ_OKL_XPT_MAIN_REG g_okl_xpt_man_reg = {
    0x140,  // main_chip_power
    0x000,  // main_major_addr
    0xFF,   // main_page_select
    {
        // alarm, overtemp, configsel, outputen, inputen, reset, glmode,
        // clock, cs, wr_select, adb_w, adb_r, spp_bursh
        {0x410, 0x420, 0x470, 0x490, 0x4A0, 0x4B0, 0x480, 0x440, 0x430, 0x450, 0x4C0, 0x4D0, 0x460},
        {0x4F0, 0x500, 0x550, 0x560, 0x570, 0x580, 0x480, 0x520, 0x510, 0x530, 0x590, 0x4E0, 0x540},
    },
};

}

namespace {

const OBJ_OKL_MAINBOARD_SWCHIP_CTRL_REG &ctrl(u8 chip_id)
{
    // The mask keeps the index within the two rows; chip 2 would land on row 0, which is why the
    // full cycles refuse ids above 1 first.
    return g_okl_xpt_man_reg.swchip_ctrl_reg[chip_id & 1];
}

int write_reg(int sppfd, u16 reg, u8 value)
{
    return okl_bspp_write_byte(sppfd, g_okl_xpt_man_reg.main_major_addr, reg, value);
}

bool bad_target(int sppfd, u8 chip_id)
{
    return sppfd < 0 || chip_id > 1;
}

}  // namespace

extern "C" {

int okl_xpt_clock(int sppfd, u8 chip_id, u8 value)
{
    // Only bit 0 reaches the line, so 2 drives it to 0.
    return write_reg(sppfd, ctrl(chip_id).clock, value & 1);
}

int okl_xpt_cs(int sppfd, u8 chip_id, u8 value)
{
    return write_reg(sppfd, ctrl(chip_id).cs, value & 1);
}

int okl_xpt_wr(int sppfd, u8 chip_id, u8 value)
{
    return write_reg(sppfd, ctrl(chip_id).wr_select, value & 1);
}

int okl_xpt_addr(int sppfd, u8 chip_id, u8 value)
{
    return write_reg(sppfd, ctrl(chip_id).adb_w, value);
}

int okl_xpt_data_write(int sppfd, u8 chip_id, u8 value)
{
    // Same register as the address; the position in the clock sequence tells the two apart.
    return write_reg(sppfd, ctrl(chip_id).adb_w, value);
}

int okl_xpt_data_read(int sppfd, u8 chip_id, u8 *reg_value)
{
    const u8 v = okl_bspp_read_byte(sppfd, g_okl_xpt_man_reg.main_major_addr, ctrl(chip_id).adb_r, 0xFF);
    // A register that really holds 0xFF looks the same as a failed access, and both end here.
    if (v == 0xFF) {
        *reg_value = 0;
        return em_err_read;
    }
    *reg_value = v;
    return em_success;
}

int okl_xpt_xset(int sppfd, u8 chip_id, u8 value)
{
    return write_reg(sppfd, ctrl(chip_id).spp_bursh, value);
}

int okl_xpt_reg_write(int sppfd, u8 chip_id, u8 addr, u8 data)
{
    if (bad_target(sppfd, chip_id))
        return em_err_inparam;
    // Address and data are each put out while the clock is 0 and followed by a step to 1. Raising
    // cs and one more clock pulse close the cycle.
    return Chain()
        .then([&] { return okl_xpt_cs(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_wr(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_addr(sppfd, chip_id, addr); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_data_write(sppfd, chip_id, data); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_cs(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .result();
}

int okl_xpt_reg_read(int sppfd, u8 chip_id, u8 addr, u8 *data)
{
    if (bad_target(sppfd, chip_id) || data == nullptr)
        return em_err_inparam;
    // The address phase runs with wr at 0; wr then goes to 1 and one more clock pulse passes
    // before the data register is read. If a closing step fails, the result is negative but *data
    // already holds the byte.
    return Chain()
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_cs(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_wr(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_addr(sppfd, chip_id, addr); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_wr(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_data_read(sppfd, chip_id, data); })
        .then([&] { return okl_xpt_cs(sppfd, chip_id, 1); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 0); })
        .then([&] { return okl_xpt_clock(sppfd, chip_id, 1); })
        .result();
}

int okl_xpt_paged_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value)
{
    return Chain()
        .then([&] { return okl_xpt_reg_write(sppfd, chip_id, static_cast<u8>(g_okl_xpt_man_reg.main_page_select), reg_page); })
        .then([&] { return okl_xpt_reg_write(sppfd, chip_id, reg_addr, reg_value); })
        .result();
}

u8 okl_xpt_paged_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr)
{
    u8 value = 0xFF;
    // The read's own result is not used: value stays 0xFF if the cycle stops before the data
    // register, and keeps the byte if only the closing steps fail.
    if (okl_xpt_reg_write(sppfd, chip_id, static_cast<u8>(g_okl_xpt_man_reg.main_page_select), reg_page) >= 0)
        okl_xpt_reg_read(sppfd, chip_id, reg_addr, &value);
    return value;
}

}
