// The ASCII library's reader of LOAD's parameters (file name and size, the package kind by
// the name, the image name's fields), as a LOAD line hands them over.
//
// Input: the parameter text (any bytes; cut at the first NUL like the line it comes from).
// Oracle: an accepted upload names a plain file (no "/", not "." or "..") kept right in
// /tmp, its kind is one of the three the installer takes and it points at its own record.
#include <cstdint>
#include <cstring>
#include <string>

#include "okl_cmdset_iap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    OBJ_OKL_IAP info;
    std::memset(&info, 0x5A, sizeof info);
    const int rc = okl_iap_cmdinfo_is_valid(text.c_str(), &info);
    if (rc > 0)
        __builtin_trap();
    if (rc != 0)
        return 0;
    const size_t fname = strnlen(info.fname, sizeof info.fname);
    const size_t fpath = strnlen(info.fpath, sizeof info.fpath);
    if (fname == 0 || fname == sizeof info.fname || fpath == sizeof info.fpath)
        __builtin_trap();
    const std::string name(info.fname), path(info.fpath);
    if (name.find('/') != std::string::npos || name == "." || name == ".." || path != "/tmp/" + name)
        __builtin_trap();
    const int kind = static_cast<int>(info.file_type);
    if (kind != em_upfile_xpka && kind != em_upfile_xpkb && kind != em_upfile_json)
        __builtin_trap();
    const void *own = kind == em_upfile_xpka ? static_cast<const void *>(&info.kind.xpka)
                      : kind == em_upfile_xpkb ? static_cast<const void *>(&info.kind.xpkb)
                                               : static_cast<const void *>(&info.kind.json);
    if (info.type_obj != own && info.type_obj != nullptr)
        __builtin_trap();
    return 0;
}
