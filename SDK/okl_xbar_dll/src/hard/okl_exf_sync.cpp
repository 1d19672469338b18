/* Output SYNC ready flags and the SYNC freeze shift register. */
#include "okl_exf_regmap.h"
#include "okl_exfunction.h"

namespace {

/* Ready-flag bitmap of the listed ports: port p at byte (p-1)>>3, bit (p-1)&7. */
void ready_bitmap(const u16 *list, int len, u8 (&map)[kExfSyncBytes])
{
    for (int k = 0; k < len; ++k) {
        // Port 10 gives i = 9, so byte 1, bit 1. Port 0 wraps to 255, beyond the five bytes, and
        // the test below drops it.
        const u8 i = static_cast<u8>(list[k] - 1);
        if ((i >> 3) < kExfSyncBytes)
            map[i >> 3] = static_cast<u8>(map[i >> 3] | (1u << (i & 7)));
    }
}

void shift_in(int spp_fid, const u8 (&bytes)[kExfSyncBytes])
{
    // The latch is at 0 while the five bytes pass through the one shift register and goes to 1
    // after the last. The order of the bytes decides which port each bit lands on.
    exf_write(spp_fid, kExfRegSyncLatch, 0);
    for (u8 b : bytes)
        exf_write(spp_fid, kExfRegSyncShift, b);
    exf_write(spp_fid, kExfRegSyncLatch, 1);
}

} // namespace

u8 okl_exf_port_SYNCFlag_is_over(int spp_fid, const u16 *list, int len)
{
    if (!list || len < 1)
        return 0;
    u8 map[kExfSyncBytes] = {};
    ready_bitmap(list, len, map);
    for (int i = 0; i < kExfSyncBytes; ++i) {
        // An unanswered register reads as 0 here, so a listed port in it counts as not ready.
        const u8 reg = exf_read(spp_fid, m_exf_c_reg_outsync_ready[i], 0);
        if ((map[i] & reg) != map[i])
            return 0;
    }
    return 1;
}

u8 okl_exf_port_SYNCFlag_is_free(int spp_fid, const u16 *list, int len)
{
    if (!list || len < 1)
        return 0;
    u8 map[kExfSyncBytes] = {};
    ready_bitmap(list, len, map);
    for (int i = 0; i < kExfSyncBytes; ++i) {
        // The fallback is the reverse of the one in okl_exf_port_SYNCFlag_is_over: silence reads
        // as all flags set, so a listed port there does not count as free.
        const u8 reg = exf_read(spp_fid, m_exf_c_reg_outsync_ready[i], 0xFF);
        if ((map[i] & static_cast<u8>(~reg)) != map[i])
            return 0;
    }
    return 1;
}

void okl_exf_port_set_SYNC_freeze(int spp_fid, const u16 *list, int len)
{
    // An empty list leaves the present freeze state alone; it does not release the ports.
    if (!list || len < 1)
        return;
    /* Shifted in most significant byte first: port p is bit p+5 of the 40-bit word. */
    u8 mask[kExfSyncBytes] = {};
    for (int k = 0; k < len; ++k) {
        // Port 34 gives i = 0, the top bit of byte 0; port 1 gives i = 33, bit 6 of byte 4.
        const u8 i = static_cast<u8>(34 - list[k]);
        if ((i >> 3) < kExfSyncBytes)
            mask[i >> 3] = static_cast<u8>(mask[i >> 3] | (1u << (7 - (i & 7))));
    }
    shift_in(spp_fid, mask);
}

void okl_exf_port_set_SYNC_freeze_ALL(int spp_fid)
{
    const u8 all[kExfSyncBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    shift_in(spp_fid, all);
}

void okl_exf_port_set_SYNC_active_ALL(int spp_fid)
{
    const u8 none[kExfSyncBytes] = {};
    shift_in(spp_fid, none);
}
