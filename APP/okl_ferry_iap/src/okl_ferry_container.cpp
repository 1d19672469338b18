/* The image container: "OKLUP000", a big-endian length L (70 or more) and L bytes of a
 * sub-chip update file. The sub-image handed to the library is the L + 4 bytes from
 * offset 8. A container that ends early is a failure, never a main-CPU image. */
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "okl_ferry.h"
#include "okl_root.h"

namespace {

// Tells a container from a plain image by its first eight bytes and copies the container's
// sub-image to a new file named after the input. Nothing is created until the magic and the name
// are accepted; once the output is open, every outcome but success unlinks it. Past the argument
// check, out_path is left non-empty only with result 1.
constexpr char kMagic[] = "OKLUP000";
constexpr size_t kMagicLen = 8;
constexpr size_t kLenField = 4;
constexpr u32 kMinLen = 70;
constexpr size_t kBlock = 256;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The casts keep the top bytes out of signed shifts; bytes 00 00 01 2C give 300.
u32 be32(const u8 *b) { return static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 | b[2] << 8 | b[3]; }

}  // namespace

int okl_analize_updatefile(const char *path, char *out_path, size_t out_len)
{
    if (!path || !out_path || out_len == 0)
        return 0;
    out_path[0] = '\0';
    File in(fopen(okl_root_path(path).c_str(), "rb"));
    if (!in)
        return 0;
    u8 magic[kMagicLen];
    if (fread(magic, 1, kMagicLen, in.get()) != kMagicLen || std::memcmp(magic, kMagic, kMagicLen) != 0)
        return 0;
    const int n = snprintf(out_path, out_len, "%s-%d", path, 1);
    if (n < 0 || static_cast<size_t>(n) >= out_len) {
        out_path[0] = '\0';
        syslog(LOG_ERR, "func=[%s]tempfile %s sub file OPEN ERR;", __func__, path);
        return 0;
    }
    const std::string out = okl_root_path(out_path);
    // A leftover of the same name is emptied; a symbolic link there makes the open fail instead of
    // being followed.
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]tempfile %s sub file OPEN ERR;", __func__, out_path);
        out_path[0] = '\0';
        return 0;
    }
    File sub(fdopen(fd, "wb"));
    if (!sub) {
        close(fd);
        unlink(out.c_str());
        out_path[0] = '\0';
        return 0;
    }
    auto plain = [&]() {
        sub.reset();
        unlink(out.c_str());
        out_path[0] = '\0';
        return 0;
    };
    u8 len_field[kLenField];
    if (fread(len_field, 1, kLenField, in.get()) != kLenField)
        return plain();
    const u32 l = be32(len_field);
    if (l < kMinLen)
        return plain();
    // Counted in 64 bits, since L + 4 can pass the u32 range. With L = 600, left starts at 604,
    // drops to 600 for the length field, then falls by 256, 256 and 88.
    u64 left = static_cast<u64>(l) + kLenField;
    bool ok = fwrite(len_field, 1, kLenField, sub.get()) == kLenField;
    left -= kLenField;
    u8 buf[kBlock];
    while (ok && left > 0) {
        const size_t want = left < kBlock ? static_cast<size_t>(left) : kBlock;
        const size_t got = fread(buf, 1, want, in.get());
        if (got == 0)
            break;
        ok = fwrite(buf, 1, got, sub.get()) == got;
        left -= got;
    }
    // Buffered bytes may first fail to reach the file here; the closer discards the result of
    // fclose.
    const bool closed = fflush(sub.get()) == 0;
    sub.reset();
    if (!ok || !closed || left > 0) {
        syslog(LOG_ERR, "func=[%s]%s ends %llu bytes before its sub image;", __func__, path,
               static_cast<unsigned long long>(left));
        unlink(out.c_str());
        out_path[0] = '\0';
        return -1;
    }
    return 1;
}
