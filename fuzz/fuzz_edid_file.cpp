// The library's reader of an input EDID file read back from disk (the file a card without
// an EDID of its own keeps on the controller: the card type that wrote it, then the EDID),
// on whatever the file holds: damaged, cut short, overlong, written for another card.
//
// Input: a selector byte (bits 0-5: the port, 1 + n % 64; bit 6: the file was written for
// another card type; bit 7: the caller's buffer is 128 + n % 384 bytes, else 256), a byte
// for the buffer size, then the file (its first byte, the card type, is set by bit 6).
// Oracle: the result is -1 (the buffer untouched) or the EDID bytes read, at least one block,
// at most the buffer, and exactly the file's bytes after the type; a file of the right type
// with at least one block is never refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_edid_intra.h"

namespace {

constexpr int kCardType = 60;
std::string g_root;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void remove_root() { std::filesystem::remove_all(g_root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = access("/dev/shm", W_OK) == 0 ? "/dev/shm/okl_fuzz_edid.XXXXXX" : "/tmp/okl_fuzz_edid.XXXXXX";
    if (mkdtemp(&g_root[0]) == nullptr)
        abort();
    std::atexit(remove_root);
    setenv("OKL_ROOT", g_root.c_str(), 1);
    okl_root_reload();
    std::filesystem::create_directories(okl_root_path(OKL_XBAR_EDID_DIR));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t sel = data[0];
    const u32 port = 1 + sel % 64;
    const int buflen = sel & 0x80 ? 128 + data[1] * 3 % 384 : OKL_XBAR_EDID_LEN;
    std::string file(reinterpret_cast<const char *>(data + 2), size - 2);
    if (!file.empty())
        file[0] = static_cast<char>(sel & 0x40 ? kCardType + 1 + data[1] % 8 : kCardType);
    const std::string path = okl_xbar::edid::input_file_path(port);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
            abort();
        close(fd);
    }
    std::vector<u8> buf(static_cast<size_t>(buflen), 0xA5);
    const int n = okl_xbar::edid::read_input_file(port, kCardType, buf.data(), buflen);
    const bool ours = !file.empty() && static_cast<u8>(file[0]) == kCardType;
    const size_t edid_bytes = file.empty() ? 0 : file.size() - 1;
    if (n == -1) {
        check(!ours || edid_bytes < OKL_XBAR_EDID_BLOCK_LEN);
        for (u8 b : buf)
            check(b == 0xA5);
    } else {
        check(ours && n >= OKL_XBAR_EDID_BLOCK_LEN && n <= buflen);
        check(static_cast<size_t>(n) == (edid_bytes < static_cast<size_t>(buflen) ? edid_bytes : static_cast<size_t>(buflen)));
        check(std::memcmp(buf.data(), file.data() + 1, static_cast<size_t>(n)) == 0);
        for (size_t i = static_cast<size_t>(n); i < buf.size(); ++i)
            check(buf[i] == 0xA5);
    }
    unlink(path.c_str());
    return 0;
}
