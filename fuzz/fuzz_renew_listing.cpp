// okl_renew's judge of an archive's listing (names and member types from tar).
//
// Input: selector byte (bit 0: the outer archive, which needs update.config and one inner
// archive), then the name listing, a zero byte, and the type letters, one a line.
#include <cstdint>
#include <cstring>
#include <string>

#include "okl_renew.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int need_pair = data[0] & 1;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = rest.find('\0');
    const std::string names = rest.substr(0, cut);
    const std::string types = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    OBJ_OKL_RENEW_PACKET pkt;
    std::memset(&pkt, 0, sizeof pkt);
    const int r = okl_renew_check_listing(names.c_str(), types.c_str(), need_pair, &pkt);
    if (r != RETURN_SUCCESS && r != RETURN_ERR_FILEFORMAT)
        __builtin_trap();
    if (!std::memchr(pkt.update_file.name, 0, sizeof pkt.update_file.name) ||
        !std::memchr(pkt.config_file.name, 0, sizeof pkt.config_file.name))
        __builtin_trap();
    // What is kept and accepted is a plain relative name.
    if (r == RETURN_SUCCESS && need_pair &&
        (pkt.update_file.name[0] == '/' || std::strstr(pkt.update_file.name, "..")))
        __builtin_trap();
    return 0;
}
