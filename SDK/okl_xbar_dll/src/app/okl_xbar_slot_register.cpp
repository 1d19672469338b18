// Raw register access to the EPLD and, through the plug-in, to the switch chips.
#include <syslog.h>

#include "okl_basespp.h"
#include "okl_devswitch.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_slot.h"

namespace {

// okl_xbar_write_register answers with this one code for a failed write of either kind; the cause
// goes only to syslog.
constexpr int kWriteFailed = -23;
constexpr u8 kNoAnswer = 0xFF;

// Chip of a switch-chip page: the page's high byte, 0 or 1; -1 otherwise.
int chip_of(u16 page)
{
    // For page 0x0112 the high byte gives chip 1 and the low byte 0x12 is the page inside that
    // chip; 0x0212 gives -1.
    const int chip = page >> 8;
    return chip == 0 || chip == 1 ? chip : -1;
}

bool known_type(EM_MATRIX_REGISTER_TYPE t) { return t == em_reg_type_fpga || t == em_reg_type_swchip; }

}  // namespace

int okl_xbar_write_register(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_REGISTER_TYPE reg_type, u16 reg_page_addr,
                            u16 reg_offset_addr, u8 reg_value)
{
    if (handle == nullptr)
        return -2;
    if (handle->sppfd < 0)
        return -5;
    if (!known_type(reg_type))
        return -2;
    // An FPGA page uses all 16 bits, so its chip may come out as -1 here; the value counts only
    // for switch-chip registers.
    const int chip = chip_of(reg_page_addr);
    if (reg_type == em_reg_type_swchip && chip < 0)
        return -2;
    // The lock is requested after the argument checks, so a refused call never waits for it.
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    int rc;
    if (reg_type == em_reg_type_fpga) {
        rc = okl_bspp_write_byte(handle->sppfd, reg_page_addr, reg_offset_addr, reg_value);
    } else if (g_p_okl_xpt_api == nullptr || g_p_okl_xpt_api->chip_write == nullptr) {
        // A missing plug-in or entry point joins the path of a failed write: it is logged and
        // returned as -23.
        rc = -1;
    } else {
        rc = g_p_okl_xpt_api->chip_write(handle->sppfd, static_cast<u8>(chip), static_cast<u8>(reg_page_addr & 0xFF),
                                         static_cast<u8>(reg_offset_addr & 0xFF), reg_value);
    }
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]type %d page 0x%04X offset 0x%04X write error %d", __func__, reg_type,
               reg_page_addr, reg_offset_addr, rc);
        return kWriteFailed;
    }
    return 0;
}

// Unlike the write, this logs nothing and hands back the driver's or plug-in's result unchanged.
// Callers must therefore tell a register value from -2, -5 and OKL_XPT_READ_BADARG.
int okl_xbar_read_register(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_REGISTER_TYPE reg_type, u16 reg_page_addr,
                           u16 reg_offset_addr)
{
    if (handle == nullptr)
        return -2;
    if (handle->sppfd < 0)
        return -5;
    if (!known_type(reg_type))
        return -2;
    const int chip = chip_of(reg_page_addr);
    // The plug-in's own answer for a chip it does not have.
    if (reg_type == em_reg_type_swchip && chip < 0)
        return OKL_XPT_READ_BADARG;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    if (reg_type == em_reg_type_fpga)
        return okl_bspp_read_byte(handle->sppfd, reg_page_addr, reg_offset_addr, kNoAnswer);
    if (g_p_okl_xpt_api == nullptr || g_p_okl_xpt_api->chip_read == nullptr)
        return OKL_XPT_READ_BADARG;
    return g_p_okl_xpt_api->chip_read(handle->sppfd, static_cast<u8>(chip), static_cast<u8>(reg_page_addr & 0xFF),
                                      static_cast<u8>(reg_offset_addr & 0xFF));
}
