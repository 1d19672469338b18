/*
 * Reads an EDID from a card with one request that is answered by several frames. It therefore
 * sends and receives separately instead of using exchange(). Each frame is checked, its nibble
 * pairs are joined into 64 bytes, and these are stored behind the previous block.
 */
#include "okl_prtl_edid.h"

#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "okl_basetool.h"
#include "okl_wait.h"

namespace oklprtl {

namespace {
constexpr u32 kBlockWaitMs = 3000;
constexpr useconds_t kAfterRequestUs = 10 * 1000;
/* First nibble byte of a block frame (after sub and block bytes). */
constexpr int kBlockData = 6;
} // namespace

OKL_ERROR edid_read(const Unit &unit, u8 order, u8 port, u8 *edid, u16 buffer_len, bool log_missing)
{
    if (!edid || buffer_len == 0)
        return em_err_inparam;
    const int len = add_head(unit, OKL_INPRTL_ADDRESS, order, port, 1);
    okl_inner_prtl_cmd_debugprint(0, unit.send, static_cast<u16>(len));
    if (okl_inprtl_send_cmd(unit.send, static_cast<u16>(len)) != len)
        return em_err_inprtl_timeout;
    okl_wait_us(kAfterRequestUs);

    // Declared outside the loop because its final value tells the outcome: kEdidBlocks when
    // complete, otherwise the index of the first block not stored.
    int block = 0;
    for (; block < kEdidBlocks; ++block) {
        memset(unit.recv, 0, unit.size);
        const int n = okl_inprtl_recv_cmd(unit.recv, static_cast<u16>(unit.size), kBlockWaitMs);
        if (n < 1) {
            if (log_missing)
                syslog(LOG_ERR, "func=[%s] okl_inprtl_recv_cmd return: %d", __func__, n);
            break;
        }
        okl_inner_prtl_cmd_dbgp_edid(1, unit.recv, static_cast<u16>(n));
        /* Blocks are taken in arrival order; only their size identifies them. */
        if (!frame_holds(unit.recv, n, kEdidBlockComLen) || unit.recv[kComLen] != kEdidBlockComLen)
            return em_err_inprtl_com_nosup;
        // A 200-byte buffer has room = 8 at block 3, so the loop ends there with a time-out
        // result, although blocks 0 to 2 are already in edid.
        const int room = buffer_len - kEdidBlockBytes * block;
        if (room < kEdidBlockBytes ||
            okl_btool_combine_high_and_low(unit.recv + kBlockData, 2 * kEdidBlockBytes,
                                           edid + kEdidBlockBytes * block, room) != 1) {
            if (log_missing)
                syslog(LOG_ERR, "func=[%s] okl_btool_combine_high_and_low return: %d", __func__, 0);
            break;
        }
    }
    if (block == kEdidBlocks)
        return em_success;
    if (log_missing)
        syslog(LOG_ERR, "func=[%s] Need EDID Block ID = %d;", __func__, block);
    return em_err_inprtl_timeout;
}

} // namespace oklprtl
