/* Slot power and card-UART routes of the two main-board layouts. */
#include <unistd.h>

#include <cstdio>

#include "okl_portthru.h"

// The first three registers hold one bit per slot position, eight to a register; the last two are
// switched with a plain 1.
const u16 m_exf_c_reg_power[5] = {0x110, 0x120, 0x130, 0x140, 0x150};
const u16 m_exf_c_reg_uart[5] = {0x30, 0x50, 0x60, 0x70, 0xFC0};
const u16 m_ext_exf_c_reg_uart[3] = {0x30, 0x50, 0x60};

int g_portthru_debug = 0;

namespace {

// In layout 0 this address is the fourth route register and is closed with 0xFF; in layout 1 it
// selects the mode and is closed with 0. The functions of the two layouts therefore cannot stand
// in for each other.
constexpr u16 kRegUartMode = 0x70;
/* Layout 0: the controller board's own route (1 selects it). */
constexpr u16 kRegCtrlRoute = 0xFA0;
constexpr u16 kRegCtrlPipe = 0xFC0;
constexpr int kSlotNetswitch = 18;
constexpr int kSlotController = 19;
constexpr int kSlotLast = 20;
/* Gap between power steps, so the supply is not loaded all at once. */
constexpr useconds_t kPowerStepUs = 10 * 1000;

void reg_write(int spp_fid, u16 reg, u8 value)
{
    okl_bspp_write_byte(spp_fid, 0, reg, value);
}

/* Layout 1 shows its writes in debug mode. */
void ext_reg_write(int spp_fid, u16 reg, u8 value)
{
    if (g_portthru_debug) {
        if (value == 0x00)
            std::printf("set REG[0x%04X] = 0x00;\n", reg);
        else if (value == 0x01)
            std::printf("set REG[0x%04X] = 0x01;\n", reg);
        else
            std::printf("set REG[0x%04X] = 0x%02X;\n", reg, value);
    }
    reg_write(spp_fid, reg, value);
}

// A route is selected by a 0 bit among ones, so bit 2 gives 0xFB.
u8 all_but(int bit) { return static_cast<u8>(~(1u << bit) & 0xFF); }

}  // namespace

int okl_exf_board_power_all(int spp_fid, OKL_ENUM_EXF_BOARD_POWER power)
{
    if (power == em_exf_board_power_on) {
        for (int r = 0; r < 3; ++r) {
            for (int n = 1; n <= 8; ++n) {
                // The values run 0x01, 0x03, 0x07 up to 0xFF: each write keeps the slots already
                // on and adds one more.
                reg_write(spp_fid, m_exf_c_reg_power[r], static_cast<u8>((1u << n) - 1));
                usleep(kPowerStepUs);
            }
        }
        reg_write(spp_fid, m_exf_c_reg_power[3], 1);
        usleep(kPowerStepUs);
        reg_write(spp_fid, m_exf_c_reg_power[4], 1);
        usleep(kPowerStepUs);
        return 0;
    }
    for (int r = 0; r < 5; ++r) {
        reg_write(spp_fid, m_exf_c_reg_power[r], 0);
        // The pause is only needed between two steps, so none follows the last register.
        if (r < 4)
            usleep(kPowerStepUs);
    }
    return 0;
}

// All ones leave no slot selected, since a route is chosen by a 0 bit.
void okl_exf_board_uartpipe_all_close(int spp_fid)
{
    reg_write(spp_fid, kRegCtrlRoute, 0);
    for (int r = 0; r < 4; ++r)
        reg_write(spp_fid, m_exf_c_reg_uart[r], 0xFF);
    reg_write(spp_fid, m_exf_c_reg_uart[4], 0xFF);
}

int okl_exf_board_uartpipe_open(int spp_fid, int slot)
{
    std::printf("set UART_CARD ID_%d;\n", slot);
    // Returns before the first write, so a bad slot leaves the present route standing.
    if (slot < 1 || slot > kSlotLast)
        return 255;
    // Slots are spread over several registers, so writing one does not release a route held in
    // another. Closing everything first keeps a single card on the line.
    okl_exf_board_uartpipe_all_close(spp_fid);
    if (slot == kSlotController) {
        reg_write(spp_fid, kRegCtrlRoute, 1);
        reg_write(spp_fid, kRegCtrlPipe, 0xFE);
        return 0;
    }
    reg_write(spp_fid, kRegCtrlRoute, 0);
    /* The network-switch board sits on the controller's pipe bit. */
    const int s = slot == kSlotNetswitch ? kSlotController : slot;
    // Slot 3 writes 0xFB to 0x30 and slot 17 writes 0xFE to 0x60. Slot 18 is taken as 19, which is
    // bit 2 of 0x60, so 0xFB.
    reg_write(spp_fid, m_exf_c_reg_uart[(s - 1) / 8], all_but((s - 1) % 8));
    return 0;
}

void okl_ext_exf_board_uartpipe_all_close(int spp_fid)
{
    ext_reg_write(spp_fid, kRegUartMode, 0);
    for (u16 reg : m_ext_exf_c_reg_uart)
        ext_reg_write(spp_fid, reg, 0xFF);
}

int okl_ext_exf_board_uartpipe_open(int spp_fid, int slot)
{
    std::printf("set EXT_UART_CARD ID_%d;\n", slot);
    if (slot < 1 || slot > kSlotLast)
        return 255;
    okl_ext_exf_board_uartpipe_all_close(spp_fid);
    if (slot == kSlotController) {
        ext_reg_write(spp_fid, kRegUartMode, 1);
        // Bit 2 of 0x60 is also where the general formula puts slot 19; what sets this slot apart
        // is the mode register at 1.
        ext_reg_write(spp_fid, m_ext_exf_c_reg_uart[2], all_but(2));
        return 0;
    }
    ext_reg_write(spp_fid, kRegUartMode, 0);
    // Slot 18 keeps its own place here, unlike in layout 0: register 0x60, bit 1, value 0xFD.
    ext_reg_write(spp_fid, m_ext_exf_c_reg_uart[(slot - 1) / 8], all_but((slot - 1) % 8));
    return 0;
}
