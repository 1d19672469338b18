// okl_slotpoke's value: the wait in brackets and the bytes each mode sends.
//
// Input: the value (up to the first zero byte, as a command line carries it).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "okl_slotpoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> value(data, data + size);
    value.push_back('\0');
    const std::string original(value.data());
    const int wait = sys_get_delay_time(value.data());
    if (wait < 0 || wait > OKL_SLOTPOKE_WAIT_MAX)
        __builtin_trap();
    // Either unchanged, or cut exactly at a "[" that has a "]" after it.
    const size_t after = std::strlen(value.data());
    if (after > original.size() ||
        (after < original.size() && (original[after] != '[' || original.find(']', after) == std::string::npos)))
        __builtin_trap();
    const std::string cut(value.data());
    for (int opt : {em_slotpoke_okla, em_slotpoke_uart, em_slotpoke_uhex}) {
        std::vector<u8> out;
        const bool ok = slotpoke::bytes_to_send(opt, cut, out);
        if (out.size() > OKL_SLOTPOKE_BUFFER)
            __builtin_trap();
        if (opt == em_slotpoke_uart && ok != (cut.size() <= OKL_SLOTPOKE_BUFFER))
            __builtin_trap();
        if (opt != em_slotpoke_uart && (!ok || out.size() > (cut.size() + 1) / 3 + 1))
            __builtin_trap();
    }
    return 0;
}
