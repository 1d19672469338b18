// The key test's receiver and frame handling: bytes from the key board, fed in chunks.
// Every frame it sends is well formed, and the record always holds one key text.
//
// Input: one byte choosing the chunk size (1 + n % 16), then the bytes from the key board.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_padcheck.h"
#include "okl_root.h"

namespace {

std::string g_dir;

void remove_dir()
{
    unlink((g_dir + "/tmp/test_kb.record").c_str());
    rmdir((g_dir + "/tmp").c_str());
    rmdir(g_dir.c_str());
}

void check_frame(const std::vector<u8> &f)
{
    if (f.size() < 5 || f.size() > 48 || f[0] != 0xEB || f[1] != 0x5F || f[2] != 0x21 || f[3] != f.size() - 5)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/okl_fuzz_padcheck.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_dir = tmpl;
    mkdir((g_dir + "/tmp").c_str(), 0755);
    setenv("OKL_ROOT", g_dir.c_str(), 1);
    okl_root_reload();
    atexit(remove_dir);
    padcheck::set_sender(check_frame);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1)
        return 0;
    unlink((g_dir + "/tmp/test_kb.record").c_str());
    padcheck::reset_state();
    padcheck::Receiver rx;
    const size_t chunk = 1 + data[0] % 16;
    for (size_t at = 1; at < size; at += chunk) {
        // Each chunk in a buffer of its own size, so a read past it is seen.
        std::vector<u8> piece(data + at, data + std::min(size, at + chunk));
        rx.feed(piece.data(), piece.size());
    }
    std::ifstream in(g_dir + "/tmp/test_kb.record", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string record = ss.str();
    if (!record.empty()) {
        bool known = record == OKL_PADCHECK_ALL_UP;
        for (u32 k = 0; k <= 16 && !known; ++k)
            known = record == padcheck::key_text(1u << k);
        if (!known || !padcheck::handshake_done())
            __builtin_trap();
    }
    return 0;
}
