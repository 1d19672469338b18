// The ASCII library's reading of okl_ifcfg's output (a network value of eth0 or eth1, the
// control ports): whatever the tool prints. The tool is replaced, first on PATH, by cat,
// which prints the file named by the key (the scratch folder is the working folder during
// each input).
//
// Input: a selector byte (bits 0-2 key, bit 3 interface, bits 4-5 reader, bits 6-7 buffer
// size), then the tool's output.
// Oracle: a value is one line, terminated inside the caller's buffer; quads and MACs read
// from it are in their byte ranges.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_net_intra.h"

namespace {

char g_dir[] = "/tmp/okl_fuzz_ifcfg.XXXXXX";

void remove_dir() { std::filesystem::remove_all(g_dir); }

const char *const kKeys[] = {"IP", "MASK", "GATEWAY", "MAC", "DHCP", "TCP_PORT", "UDP_PORT"};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (mkdtemp(g_dir) == nullptr)
        abort();
    std::atexit(remove_dir);
    const std::string bin = std::string(g_dir) + "/bin";
    mkdir(bin.c_str(), 0755);
    if (symlink("/bin/cat", (bin + "/okl_ifcfg").c_str()) != 0)
        abort();
    const char *path = getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // cat prints the interface's file first: empty.
    std::ofstream(std::string(g_dir) + "/eth0");
    std::ofstream(std::string(g_dir) + "/eth1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 sel = data[0];
    const char *key = kKeys[sel % 7];
    const int iface = (sel >> 3) & 1;
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || chdir(g_dir) != 0)
        abort();
    {
        std::ofstream out(key, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // One reader an input (each runs the tool once): the value, a quad, the MAC, a port.
    switch ((sel >> 4) % 4) {
    case 0: {
        const int outlen = 64 + (sel >> 6);
        std::vector<char> value(static_cast<size_t>(outlen), '\x7F');
        if (okl_cmdset_get_netstring_fromdb(iface, key, value.data(), outlen) == 0) {
            const size_t n = strnlen(value.data(), value.size());
            check(n > 0 && n < value.size() && std::strchr(value.data(), '\n') == nullptr);
        }
        break;
    }
    case 1: {
        oklq7::Quad q{};
        (void)oklq7::ifcfg_quad(iface, key, q);  // any int: the callers range-check
        break;
    }
    case 2: {
        oklq7::Mac m{};
        if (oklq7::ifcfg_mac(iface, m))
            for (int v : m)
                check(v >= 0 && v <= 255);
        break;
    }
    default:
        (void)okl_cmdset_get_eth_port_fromdb(sel & 1 ? 1 : 2);
        break;
    }
    if (fchdir(home) != 0)
        abort();
    close(home);
    return 0;
}
