/* Power mode of okl_flasher. A single slot is switched on the EPLD's own register value:
 * the chassis is running, and the per-process power cache of the board functions
 * ({0,0,2} at start) would switch the other seven slots of the register off. */
#include <syslog.h>

#include "okl_basespp.h"
#include "okl_exf_regmap.h"
#include "okl_exfunction.h"
#include "okl_flasher.h"

namespace {

/* A failed read yields the caller's failure value; asking with two different ones tells a
 * failure from a register that holds either value. */
int read_register(int spp_fd, u16 reg)
{
    const u8 a = okl_bspp_read_byte(spp_fd, 0, reg, 0x00);
    const u8 b = okl_bspp_read_byte(spp_fd, 0, reg, 0xFF);
    return a == b ? a : -1;
}

}  // namespace

int okl_flasher_power_mode(int spp_fd, int slot_id, int on)
{
    if (slot_id == 0) {
        okl_exf_board_power_all(spp_fd, on ? em_exf_board_power_on : em_exf_board_power_off);
        return 0;
    }
    if (slot_id < 1 || slot_id > OKL_FLASHER_SLOT_MAX)
        return -1;
    const u16 reg = m_exf_c_reg_power[(slot_id - 1) >> 3];
    const u8 bit = static_cast<u8>(1u << ((slot_id - 1) & 7));
    const int cur = read_register(spp_fd, reg);
    if (cur < 0) {
        syslog(LOG_ERR, "func=[%s]read power register 0x%X failed", __func__, reg);
        return -1;
    }
    const u8 value = static_cast<u8>(on ? (cur | bit) : (cur & ~bit));
    if (okl_bspp_write_byte(spp_fd, 0, reg, value) != 0) {
        syslog(LOG_ERR, "func=[%s]write power register 0x%X failed", __func__, reg);
        return -1;
    }
    syslog(LOG_DEBUG, "func=[%s]slot %d power %s (0x%X = 0x%02X)", __func__, slot_id, on ? "on" : "off", reg, value);
    return 0;
}
