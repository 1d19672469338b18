// okl_flashnet's datagram handling: upper-casing, the form matcher and the reply text.
//
// Input: the datagram (at most the server's 2048-byte read).
#include <cstdint>
#include <cstring>
#include <vector>

#include "okl_flashnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One byte is kept back for the terminator, so an input of exactly the maximum loses its last
    // byte.
    if (size >= OKL_FLASHNET_DGRAM_MAX)
        size = OKL_FLASHNET_DGRAM_MAX - 1;
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');
    okl_flashnet_upper(buf.data(), size);
    OKL_STRUCT_ISP_REQUEST req;
    // The fill makes an error field the matcher leaves unset fail the test for 0, 1 or 3.
    std::memset(&req, 0xA5, sizeof req);
    okl_flashnet_match(buf.data(), &req);
    if (req.error != 0 && req.error != 1 && req.error != 3)
        __builtin_trap();
    // Error 0 must come with an action, and any other error with none; both or neither traps.
    if ((req.error == 0) == (req.action == em_isp_act_none))
        __builtin_trap();
    if (req.action == em_isp_act_bridge &&
        check_isp_parameter(req.param.slot, req.param.speed, req.param.databits, req.param.parity,
                            req.param.stopbits, req.param.wait) != 0)
        __builtin_trap();
    if (req.action == em_isp_act_power_slot && (req.param.slot < 1 || req.param.slot > 17))
        __builtin_trap();
    // The eight extra bytes are a guard: the reply is told the shorter length, so a changed 0x5A
    // there means it wrote too far.
    char reply[OKL_FLASHNET_REPLY_LEN + 8];
    std::memset(reply, 0x5A, sizeof reply);
    const int n = okl_flashnet_reply(buf.data(), req.error, reply, OKL_FLASHNET_REPLY_LEN);
    if (n < 0 || n > OKL_FLASHNET_REPLY_LEN)
        __builtin_trap();
    for (size_t i = OKL_FLASHNET_REPLY_LEN; i < sizeof reply; ++i)
        if (reply[i] != 0x5A)
            __builtin_trap();
    return 0;
}
