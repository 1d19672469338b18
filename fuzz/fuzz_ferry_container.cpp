// okl_ferry's container test on a package file, as the program calls it: an image package
// that may wrap a sub-chip update file ("OKLUP000", a big-endian length L, then L + 4 bytes
// from offset 8), in a scratch root.
//
// Input: the package's bytes.
// Oracle: a container's sub-image file holds exactly the L + 4 bytes from offset 8 (so the
// package held them all); a plain image or a failure leaves no sub-image file and an empty
// name; a name buffer too small for the sub-image's name gives a plain image.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "okl_ferry.h"
#include "okl_root.h"

namespace {

char g_root[] = "/tmp/okl_fuzz_ferry.XXXXXX";
constexpr char kPackage[] = "/tmp/FUZZ.xpka";
const std::string kSub = std::string(kPackage) + "-1";

void remove_root() { std::filesystem::remove_all(g_root); }

bool exists(const std::string &p) { return access(okl_root_path(p).c_str(), F_OK) == 0; }

std::string contents(const std::string &p)
{
    std::ifstream in(okl_root_path(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (mkdtemp(g_root) == nullptr)
        abort();
    setenv("OKL_ROOT", g_root, 1);
    okl_root_reload();
    mkdir((std::string(g_root) + "/tmp").c_str(), 0755);
    std::atexit(remove_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        std::ofstream out(okl_root_path(kPackage), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    char name[256];
    std::memset(name, 'x', sizeof name);
    const int r = okl_analize_updatefile(kPackage, name, sizeof name);
    if (r == 1) {
        if (kSub != name || size < 12)
            __builtin_trap();
        const u64 l = static_cast<u64>(data[8]) << 24 | data[9] << 16 | data[10] << 8 | data[11];
        if (l < 70 || size - 8 < l + 4 || contents(kSub) != std::string(reinterpret_cast<const char *>(data) + 8, l + 4))
            __builtin_trap();
    } else if (r == 0 || r == -1) {
        if (name[0] != '\0' || exists(kSub))
            __builtin_trap();
    } else {
        __builtin_trap();
    }
    unlink(okl_root_path(kSub).c_str());

    // The sub-image's name one byte too long for the caller's buffer: nothing is written.
    std::string tight(kSub.size(), 'x');
    if (okl_analize_updatefile(kPackage, &tight[0], tight.size()) != 0 || tight[0] != '\0' || exists(kSub))
        __builtin_trap();
    return 0;
}
