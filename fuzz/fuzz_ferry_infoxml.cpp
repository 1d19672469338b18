// okl_ferry's reader of a system package's info.xml: each line alone, then the whole file
// through the 64-entry table.
//
// Input: the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_ferry.h"

namespace {

// One scratch file for the process, under TMPDIR, removed at exit.
std::string g_scratch;

void remove_scratch() { unlink(g_scratch.c_str()); }

// The file is created on the first call and the same name is returned afterwards, so the exit
// handler is registered once; the caller's "wb" open empties it for each input.
const std::string &scratch_file()
{
    if (g_scratch.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_ferry_infoxml.XXXXXX";
        // mkstemp writes the chosen name over the X's in p, so g_scratch is set only once the file
        // exists.
        const int fd = mkstemp(p.data());
        if (fd < 0)
            abort();
        close(fd);
        g_scratch = p;
        std::atexit(remove_scratch);
    }
    return g_scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    // With <=, the empty line after a final newline is parsed too: "a\n" gives "a" at 0, then ""
    // at 2, and start becomes 3.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        OBJ_ZPACK_SUB_FILE e;
        std::memset(&e, 0, sizeof e);
        const int r = okl_iap_xpkb_parse_info_line(line.c_str(), &e);
        if (r < -1 || r > 1)
            __builtin_trap();
        if (r == 1) {
            const size_t n = strnlen(e.name, sizeof e.name);
            // The length tests come first, because strchr and strstr would run past a name that
            // has no terminator.
            if (n == 0 || n >= sizeof e.name || std::strchr(e.name, '/') || std::strstr(e.name, ".."))
                __builtin_trap();
        }
        start = end + 1;
    }

    const std::string &file = scratch_file();
    FILE *f = fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    const int r = okl_iap_xpkb_read_info_xml(file.c_str());
    if (r != 0 && r != -1)
        __builtin_trap();
    int used = 0;
    for (u8 flag : m_okl_iap_xpkb_subf_flag)
        used += flag ? 1 : 0;
    if (used > OKL_FERRY_SUBFILE_MAX)
        __builtin_trap();
    // The flags are global and outlive the call, so the table is initialised again before the next
    // input.
    okl_iap_xpkb_init_subf_buff();
    return 0;
}
