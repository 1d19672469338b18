// okl_ferry's container test: an image package that may wrap a sub-chip update file
// ("OKLUP000", a big-endian length L, then L + 4 bytes from offset 8).
//
// Input: the package's bytes.
#include <cstdint>

#include "okl_ferry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    u64 sub_len = 0;
    const int r = okl_analize_updatefile_header(data, size, &sub_len);
    if (r < -1 || r > 1)
        __builtin_trap();
    // A container is only taken whole: its sub-image lies inside the bytes.
    if (r == 1 && (size < 8 || sub_len > size - 8))
        __builtin_trap();
    return 0;
}
