// okl_probe's parameter check: the joined command line and its numbers.
//
// Input: the command line (up to the first zero byte).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "okl_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The number reader gets exactly the bytes it is told of.
    std::vector<char> exact(data, data + size);
    u16 value = 0;
    const int r = okl_lpt_get_parameter_uint16_value(exact.data(), static_cast<int>(exact.size()), &value);
    if (r != 0 && r != -1)
        __builtin_trap();

    const std::string line(reinterpret_cast<const char *>(data), size);
    char op = 0;
    OKL_STU_REG_OBJECT reg = {0, 0, 0};
    const int rc = okl_lpt_check_paramter(line.c_str(), &op, &reg);
    if (rc != OKL_PROBE_OK && rc != OKL_PROBE_FORMAT_ERROR && rc != OKL_PROBE_VALUE_ERROR)
        __builtin_trap();
    if (rc == OKL_PROBE_OK && !std::strchr("rRwW", op))
        __builtin_trap();
    return 0;
}
