// Card pass-through: one card-link frame, or raw bytes, to any slot and back.
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "okl_baseuart.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_slot.h"
#include "okl_wait.h"

namespace {

// Pause of 100 ms between sending and looking for a reply; it also runs when nothing was sent.
constexpr useconds_t kReplyPause = 100 * 1000;

bool bad_slot(u32 slot) { return slot < 1 || slot > OKL_EXF_SLOT_MAX; }

// A buffer pointer that contradicts its length.
bool inconsistent(const u8 *buf, u16 len) { return buf == nullptr && len != 0; }

}  // namespace

// Arguments are checked before the lock is taken, so a bad call never waits for the hardware.
// After that the order is fixed: lock, route, send, pause, receive. The route is opened under the
// lock because the card UART is shared, and both stay in place until the reply has been read.
int okl_xbar_bypass_slot_oklCommand(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const u8 *sendvalue, u16 sendlen,
                                    u8 *recvbuffer, u16 recvbuflen, u16 cmd_time_out)
{
    if (handle == nullptr || bad_slot(slot_id))
        return -2;
    // A null pointer is accepted only with length 0, which is how a caller asks to listen only or
    // to send without wanting a reply.
    if (inconsistent(sendvalue, sendlen) || inconsistent(recvbuffer, recvbuflen))
        return -2;
    // Length 0 skips this check since it means listen only; otherwise 6 to 144 bytes pass, while 5
    // and 145 are refused.
    if (sendlen != 0 && (sendlen < OKL_XBAR_BYPASS_FRAME_MIN || sendlen > OKL_XBAR_BYPASS_FRAME_MAX))
        return -2;
    if (handle->comfd < 0)
        return -5;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    okl_xbar::UartRoute route(handle->sppfd);
    if (!route.open_slot(slot_id))
        return -1;
    if (sendlen != 0) {
        const int n = okl_inprtl_send_cmd(sendvalue, sendlen);
        // A negative result and a short count both end here, so a partly sent frame is not
        // followed by a wait for its reply.
        if (n < static_cast<int>(sendlen)) {
            syslog(LOG_ERR, "func=[%s]inprtl_send err_write", __func__);
            return -5;
        }
    }
    okl_wait_us(kReplyPause);
    if (recvbuffer == nullptr || recvbuflen == 0)
        return 0;
    // Cleared first, so that bytes beyond a short reply read as zero and not as leftovers of the
    // caller.
    std::memset(recvbuffer, 0, recvbuflen);
    return okl_inprtl_recv_cmd(recvbuffer, recvbuflen, cmd_time_out);
}

// Unlike the frame variant, this one sets no frame length limits and does not interpret the bytes.
// The reply is whatever has arrived when the waiting time is over, so it may be cut off or empty
// if recv_cmd_time is too short.
int okl_xbar_bypass_slot_Command(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const u8 *sendvalue, u16 sendlen,
                                 u8 *recvbuffer, u16 recvbuflen, u16 recv_cmd_time)
{
    if (handle == nullptr || bad_slot(slot_id))
        return -2;
    if (inconsistent(sendvalue, sendlen) || inconsistent(recvbuffer, recvbuflen))
        return -2;
    if (handle->comfd < 0)
        return -5;
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return -5;
    okl_xbar::UartRoute route(handle->sppfd);
    if (!route.open_slot(slot_id))
        return -1;
    if (sendvalue != nullptr && sendlen != 0) {
        // Clears the write side of the UART first, so that older output does not precede these
        // bytes.
        okl_buart_empty_write(handle->comfd);
        const int n = okl_buart_write_bytes(handle->comfd, sendvalue, sendlen);
        if (n < static_cast<int>(sendlen)) {
            syslog(LOG_ERR, "func=[%s]uart write %d of %u bytes", __func__, n, sendlen);
            return -5;
        }
    }
    okl_wait_us(kReplyPause);
    if (recvbuffer == nullptr || recvbuflen == 0)
        return 0;
    // Input that came in during the 100 ms pause is dropped here; only bytes arriving in the wait
    // below are returned.
    okl_buart_empty_read(handle->comfd);
    std::memset(recvbuffer, 0, recvbuflen);
    // The full time is always spent, even if the card answers early, and the hardware lock is held
    // throughout. The largest value, 65535 ms, gives 65,535,000 microseconds, which fits in 32
    // bits.
    okl_wait_us(static_cast<useconds_t>(recv_cmd_time) * 1000);
    // The card UART is blocking: only a read of what is already waiting cannot hang on a
    // silent card while the hardware lock is held.
    const int n = okl_buart_blockread_bytes(handle->comfd, recvbuffer, recvbuflen, 0);
    return n < 0 ? -1 : n;
}
