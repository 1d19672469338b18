// The card-link frame layer of the base library on bytes from a card: the receive state
// machine (restart at 0xEB, com_len, buffer room), the split of a received frame, the
// check byte, and the fixed 9-byte packet reply.
//
// Input: one byte choosing the receive buffer size (6..261 bytes), then the bytes on the line.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "okl_inner_prtl.h"

namespace {

uint16_t len16(size_t n) { return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const uint16_t room = static_cast<uint16_t>(OKL_INPRTL_MIN_FRAME + in.u8());
    const std::vector<uint8_t> line = in.rest();

    OKL_STRUCT_INPRTL_CMD cmd;
    okl_inprtl_break_cmd(line.data(), len16(line.size()), &cmd);
    okl_inprtl_count_rong(line.data(), len16(line.size()));

    {
        oklfuzz::CardLine card(line);
        std::vector<uint8_t> buf(room);  // exactly the room given, so an overrun is seen
        const int n = okl_inprtl_recv_cmd(buf.data(), room, 20);
        if (n > 0) {
            // What the receiver promises its callers.
            if (n > room || buf[0] != OKL_INPRTL_HEAD0 || n != buf[3] + 5)
                __builtin_trap();
            if (okl_inprtl_break_cmd(buf.data(), static_cast<uint16_t>(n), &cmd) == 0 && cmd.cmd_len != buf[3])
                __builtin_trap();
            okl_inprtl_count_rong(buf.data(), static_cast<uint16_t>(n - 1));
        }
    }
    {
        oklfuzz::CardLine card(line);
        static const uint8_t kRequest[] = {0xEB, 0x5F, 0x20, 0x01, 0x07, 0xA5};
        std::vector<uint8_t> reply(9);
        const int n = okl_inptrl_packet_process(kRequest, sizeof(kRequest), reply.data(), 9, 20);
        if (n > 0 && (n != 9 || reply[0] != OKL_INPRTL_HEAD1))
            __builtin_trap();
    }
    return 0;
}
