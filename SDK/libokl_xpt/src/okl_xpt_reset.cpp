/*
 * Checks and logs a reset, powers the chips, then resets and programs them one by one. Results
 * link the stages: a negative rc passed to reset_chip suppresses its writes and is returned
 * unchanged, though its 900 ms of waits still pass.
 */
#include <syslog.h>

#include <chrono>
#include <thread>

#include "okl_basespp.h"
#include "okl_xpt_bus.h"
#include "okl_xpt_reset.h"
#include "okl_wait.h"

namespace oklxpt {

namespace {

using namespace std::chrono_literals;

int write_line(int sppfd, u16 reg, u8 value)
{
    return okl_bspp_write_byte(sppfd, g_okl_xpt_man_reg.main_major_addr, reg, value);
}

}  // namespace

int reset_announce(int sppfd, const OBJ_OKL_XPT_REG *selected, const OBJ_OKL_XPT_REG *map12,
                   const OBJ_OKL_XPT_REG *map6, const char *func)
{
    if (sppfd < 0)
        return em_err_inparam;
    // Maps are matched by address, not content; the null test keeps an unselected map from
    // matching a null map12.
    if (selected != nullptr && selected == map12)
        syslog(LOG_NOTICE, "func=[%s]swchip reset 12G\n", func);
    else if (selected != nullptr && selected == map6)
        syslog(LOG_NOTICE, "func=[%s]swchip reset  6G\n", func);
    else
        return em_err_obj_invalid;
    return em_success;
}

int reset_power(int sppfd)
{
    return write_line(sppfd, g_okl_xpt_man_reg.main_chip_power, 1);
}

int reset_chip(int sppfd, u8 chip_id, const ModeWrite *modes, std::size_t count, int rc)
{
    const OBJ_OKL_MAINBOARD_SWCHIP_CTRL_REG &r = g_okl_xpt_man_reg.swchip_ctrl_reg[chip_id & 1];
    // The inner lambdas copy reg and value, as these parameters belong to a call that has already
    // returned when the chain runs the step.
    auto line = [&](u16 reg, u8 value) { return [=] { return write_line(sppfd, reg, value); }; };
    auto chip_reg = [&](u8 page, u8 reg, u8 value) {
        return [=] { return okl_xpt_paged_write(sppfd, chip_id, page, reg, value); };
    };

    Chain chain(rc);
    chain.then(line(r.reset, 1)).then(line(r.reset, 0)).then(line(r.reset, 1));
    // The chip needs its reset time whatever happened; the waits are never skipped.
    okl_wait_ms(500);
    chain.then(line(r.outputen, 1))
        .then(line(r.inputen, 1))
        .then(line(r.glmode, 0))
        .then([&] { return okl_xpt_xset(sppfd, chip_id, 0); });
    // Register 0 of page 0 goes 0x00, 0xAA, 0x00, with a 200 ms wait after 0xAA and again after
    // the last write.
    chain.then(chip_reg(0, 0x00, 0x00)).then(chip_reg(0, 0x00, 0xAA));
    okl_wait_ms(200);
    chain.then(chip_reg(0, 0x00, 0x00));
    okl_wait_ms(200);
    // Modes are written in list order, before outputen and inputen return to 0.
    for (std::size_t i = 0; i < count; ++i)
        chain.then(chip_reg(modes[i].page, modes[i].reg, modes[i].value));
    chain.then(line(r.configsel, 0)).then(line(r.outputen, 0)).then(line(r.inputen, 0));
    return chain.result();
}

}  // namespace oklxpt
