// okl_ferry's image package name: the parts, the card type list and the target rules.
//
// Input: the package's base name (up to the first zero byte).
#include <cstdint>
#include <cstring>
#include <string>

#include "okl_ferry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    IAP_CMD_INFO info;
    std::memset(&info, 0, sizeof info);
    const int r = okl_analyse_iapcmd_load(name.c_str(), &info);
    if (r > 0 || r < -4)
        __builtin_trap();
    if (r == 0) {
        if (info.type_number < 0 || info.type_number > OKL_FERRY_TYPE_MAX)
            __builtin_trap();
        if (!std::memchr(info.name, 0, sizeof info.name) || !std::memchr(info.filepath, 0, sizeof info.filepath))
            __builtin_trap();
        const int v = okl_analyse_iapcmd_valid(&info);
        if (v != 0 && v != -4 && v != -5)
            __builtin_trap();
    }
    // The kind test takes the same bytes as a path.
    const EM_FERRY_FILE_TYPE k = system_check_file_type(name.c_str());
    if (k != em_ferry_file_unknown && k != em_ferry_file_xpka && k != em_ferry_file_xpkb)
        __builtin_trap();
    IAP_CMD_INFO types;
    std::memset(&types, 0, sizeof types);
    const int t = okl_analyse_iapcmd_type(name.c_str(), &types);
    if (t > 0 || t < -2 || types.type_number < 0 || types.type_number > OKL_FERRY_TYPE_MAX)
        __builtin_trap();
    return 0;
}
