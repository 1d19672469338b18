/* Slot power: the per-process cache of the three power registers and the record file that
 * carries it across a reboot. */
#include <syslog.h>

#include <cstdio>
#include <memory>
#include <string>

#include "okl_exf_regmap.h"
#include "okl_exfunction.h"
#include "okl_root.h"

namespace {

/* Low byte of word i = the byte last written to power register i. Slot 18 (the network
 * switch) is the only board powered from the start. */
constexpr u16 kPowerInitial[kExfSlotRegs] = {0x0000, 0x0000, 0x0002};
u16 m_exf_power[kExfSlotRegs] = {kPowerInitial[0], kPowerInitial[1], kPowerInitial[2]};

constexpr size_t kRecordSize = 2 * kExfSlotRegs;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void reset_cache()
{
    for (int i = 0; i < kExfSlotRegs; ++i)
        m_exf_power[i] = kPowerInitial[i];
}

} // namespace

int okl_exf_class_init(void)
{
    okl_exf_load_powerstatus();
    return 0;
}

void okl_exf_class_destroy(void)
{
}

void okl_exf_epld_reset(void)
{
}

void okl_exf_load_powerstatus(void)
{
    reset_cache();
    const std::string path = okl_root_path(OKL_EXF_POWER_RECORD);
    File f(fopen(path.c_str(), "rb"));
    if (!f)
        return;
    u8 rec[kRecordSize];
    const size_t n = fread(rec, 1, sizeof(rec), f.get());
    f.reset();
    /* The record is consumed: only the first process after a reboot restores it. */
    remove(path.c_str());
    if (n != sizeof(rec)) {
        syslog(LOG_ERR, "func=[%s]power record is %zu bytes, ignored\n", __func__, n);
        return;
    }
    /* Stored big-endian whatever the controller's byte order. */
    for (int i = 0; i < kExfSlotRegs; ++i)
        m_exf_power[i] = static_cast<u16>(rec[2 * i] << 8 | rec[2 * i + 1]);
    syslog(LOG_DEBUG, "func=[%s]MATRIX_POWER = 0x%02X%02X%02X; ", __func__, m_exf_power[2], m_exf_power[1],
           m_exf_power[0]);
}

void okl_exf_save_powerstatus(void)
{
    u8 rec[kRecordSize];
    for (int i = 0; i < kExfSlotRegs; ++i) {
        rec[2 * i] = static_cast<u8>(m_exf_power[i] >> 8);
        rec[2 * i + 1] = static_cast<u8>(m_exf_power[i]);
    }
    File f(fopen(okl_root_path(OKL_EXF_POWER_RECORD).c_str(), "wb+"));
    if (!f)
        return;
    fwrite(rec, 1, sizeof(rec), f.get());
}

s8 okl_exf_sw_power(int spp_fid, u8 powerstat)
{
    if (exf_write(spp_fid, kExfRegSwitchChipPower, powerstat) != 0)
        return -1;
    return static_cast<s8>(powerstat);
}

s8 okl_exf_net_power(int spp_fid, u8 powerstat)
{
    if (exf_write(spp_fid, kExfRegNetPower, powerstat) != 0)
        return -1;
    if (powerstat == 1) {
        exf_write(spp_fid, kExfRegNetPulse, 1);
        exf_write(spp_fid, kExfRegNetPulse, 0);
        exf_write(spp_fid, kExfRegNetPulse, 1);
    }
    return static_cast<s8>(powerstat);
}

s8 okl_exf_board_power(int spp_fid, s32 slot_id, u8 powerstat)
{
    /* Slot 0 only rewrites the first register from the cache (the card programming tool's
     * "every slot" goes through okl_exf_board_power_all). */
    if (slot_id == 0)
        return static_cast<s8>(exf_write(spp_fid, m_exf_c_reg_power[0], static_cast<u8>(m_exf_power[0])));
    if (slot_id < 1 || slot_id > OKL_EXF_SLOT_MAX)
        return em_err_inparam;
    const int w = (slot_id - 1) >> 3;
    const u16 b = static_cast<u16>(1u << ((slot_id - 1) & 7));
    m_exf_power[w] = static_cast<u16>(m_exf_power[w] & ~b);
    if (powerstat == 1)
        m_exf_power[w] = static_cast<u16>(m_exf_power[w] | b);
    /* The network switch stays powered whenever its register is rewritten for another slot. */
    if (w == 2 && slot_id != OKL_EXF_SLOT_NETSWITCH)
        m_exf_power[2] = static_cast<u16>(m_exf_power[2] | 0x02);
    /* The whole byte goes out, so a state restored from the record reaches the hardware here. */
    return static_cast<s8>(exf_write(spp_fid, m_exf_c_reg_power[w], static_cast<u8>(m_exf_power[w])));
}

s8 okl_exf_board_power_all(int spp_fid, OKL_ENUM_EXF_BOARD_POWER powerstat)
{
    static constexpr u16 kAllOn[kExfSlotRegs] = {0xFF, 0xFF, 0xFF};
    const u16 *src = powerstat == em_exf_board_power_on ? kAllOn : kPowerInitial;
    for (int i = 0; i < kExfSlotRegs; ++i) {
        m_exf_power[i] = src[i];
        exf_write(spp_fid, m_exf_c_reg_power[i], static_cast<u8>(m_exf_power[i]));
    }
    return 0;
}
