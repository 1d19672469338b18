// The 48 V supply and the buzzer of the fan and environment board (slot 20), through the
// card-parameter service.
#include <syslog.h>

#include "okl_exfunction.h"
#include "okl_xbar_slot.h"

namespace {

constexpr u8 kParam48V = 0xAB;
constexpr u8 kParamBuzzer = 0xAC;
constexpr u16 kReplyBuffer = 16;
constexpr u16 kReplyWait = 1000;
// Value expected in the fifth reply byte when the board has taken a setting.
constexpr u8 kAccepted = 0xFA;

// The reply parameter is a reference to an array of exactly kReplyBuffer bytes, so the length
// passed on always matches the buffer.
int set_frame(OBJ_OKL_XBAR_HANDLE *h, u8 param, u8 on, u8 (&reply)[kReplyBuffer])
{
    // The fourth byte is five less than the frame size: 0x05 for these 10 bytes, 0x03 for the 8
    // bytes of the read request. Only bit 0 of on is sent, so 1 and 3 switch on while 2 switches
    // off.
    const u8 frame[] = {0xEB, 0x5F, 0x80, 0x05, 0x01, 0x00, param, 0x00, static_cast<u8>(on & 1), 0xA5};
    return okl_xbar_bypass_slot_oklCommand(h, OKL_EXF_SLOT_FANBOARD, frame, sizeof(frame), reply, kReplyBuffer,
                                           kReplyWait);
}

int get_flag(OBJ_OKL_XBAR_HANDLE *h, u8 param)
{
    const u8 frame[] = {0xEB, 0x5F, 0x80, 0x03, 0x00, 0x00, param, 0xA5};
    u8 reply[kReplyBuffer] = {};
    const int n = okl_xbar_bypass_slot_oklCommand(h, OKL_EXF_SLOT_FANBOARD, frame, sizeof(frame), reply,
                                                  kReplyBuffer, kReplyWait);
    // Every negative result of the pass-through becomes -10, a NULL handle or a failed lock
    // included.
    if (n < 0)
        return -10;
    // The flag is in reply[8], so at least nine bytes must have come; the zeroed buffer would
    // otherwise read as off.
    if (n < 9)
        return -6;
    return reply[8] & 1;
}

}  // namespace

int okl_xbar_set_power_48V(OBJ_OKL_XBAR_HANDLE *handle, u8 b_on)
{
    u8 reply[kReplyBuffer] = {};
    const int n = set_frame(handle, kParam48V, b_on, reply);
    syslog(LOG_DEBUG, "func=[%s]Set Power_48V Enabled = %d, return = %d;", __func__, b_on, n);
    if (n < 0)
        return -10;
    // The answer code is in reply[4], so four bytes or fewer cannot hold it.
    if (n <= 4)
        return -6;
    return reply[4] == kAccepted ? 0 : -14;
}

int okl_xbar_get_power_48V(OBJ_OKL_XBAR_HANDLE *handle) { return get_flag(handle, kParam48V); }

int okl_xbar_set_power_buzzer(OBJ_OKL_XBAR_HANDLE *handle, u8 b_on)
{
    u8 reply[kReplyBuffer] = {};
    // The exchange result is dropped, so the 0 returned says nothing about whether the board
    // answered.
    set_frame(handle, kParamBuzzer, b_on, reply);
    return 0;
}

int okl_xbar_get_power_buzzer(OBJ_OKL_XBAR_HANDLE *handle) { return get_flag(handle, kParamBuzzer); }
