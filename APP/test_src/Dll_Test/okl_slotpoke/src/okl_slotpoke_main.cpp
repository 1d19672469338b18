/*
 * Sends one command to a slot and prints how many bytes came back. The arguments are checked and
 * the bytes built before the library is opened, so a bad command line ends with 1 and sends
 * nothing. Once the pass-through call has been made the exit status is 0 even for a negative
 * result, so a caller has to read the printed line.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_slotpoke.h"
#include "okl_xbar_slot.h"

namespace {

/* The library accepts any version word; this tool was built for the first one. */
constexpr int kDllVersion = 0x01000000;

}  // namespace

int main(int argc, char **argv)
{
    int slot = 0;
    int opt = 0;
    if (sys_check_paramter(argc, argv, &slot, &opt) != 0)
        return 1;

    // A copy with its terminator, because sys_get_delay_time writes a '\0' over the "[".
    std::vector<char> value(argv[3], argv[3] + std::string(argv[3]).size() + 1);
    const int wait = sys_get_delay_time(value.data());
    std::vector<u8> send;
    if (!slotpoke::bytes_to_send(opt, std::string(value.data()), send)) {
        std::printf(">> ERROR: the cmd_value is longer than %d bytes! \n", OKL_SLOTPOKE_BUFFER);
        return 1;
    }

    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(kDllVersion);
    if (h == nullptr) {
        std::printf(">> open OKL_APP_DLL failed! \n");
        return 255;
    }
    std::vector<u8> recv(OKL_SLOTPOKE_BUFFER, 0);
    const u8 *bytes = send.empty() ? nullptr : send.data();
    // bytes_to_send gives at most 1024 bytes and the wait is at most 60000, so both fit in a u16.
    const u16 count = static_cast<u16>(send.size());
    int rc;
    if (opt == em_slotpoke_okla)
        rc = okl_xbar_bypass_slot_oklCommand(h, static_cast<u32>(slot), bytes, count, recv.data(),
                                             static_cast<u16>(recv.size()), static_cast<u16>(wait));
    else
        rc = okl_xbar_bypass_slot_Command(h, static_cast<u32>(slot), bytes, count, recv.data(),
                                          static_cast<u16>(recv.size()), static_cast<u16>(wait));
    if (rc > 0) {
        std::printf("Slot[%d] recv [%d BYTE]>>", slot, rc);
        okl_btool_print_buffer_noCaption(recv.data(), rc);
    } else if (rc == 0) {
        std::printf("Slot[%d] recv [0 BYTE]>> No Back! \n", slot);
    } else {
        std::printf("Slot[%d] recv [0 BYTE]>> ERROR, code=%d; \n", slot, rc);
    }
    std::fflush(stdout);
    okl_xbar_close(h);
    return 0;
}
