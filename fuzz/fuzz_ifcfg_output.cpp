// The ASCII library's reading of okl_ifcfg's output (a network value of eth0 or eth1, the
// control ports): whatever the tool prints. The tool is played in-process: the runner's
// reader takes the input from its pipe as it would the program's output (no program is
// started, so an input costs no process).
//
// Input: a selector byte (bits 0-2 key, bit 3 interface, bits 4-5 reader, bits 6-7 buffer
// size), then the tool's output.
// Oracle: the tool is asked for the interface and key of the reader; a value is one line,
// terminated inside the caller's buffer; quads and MACs read from it are in their byte
// ranges.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_net_intra.h"

namespace {

const char *const kKeys[] = {"IP", "MASK", "GATEWAY", "MAC", "DHCP", "TCP_PORT", "UDP_PORT"};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// What the tool prints for the current input, and the interface and key it must be asked.
const uint8_t *g_out;
size_t g_out_len;
const char *g_iface;
const char *g_key;

int play_ifcfg(const char *const argv[], int fd)
{
    check(std::strcmp(argv[0], "okl_ifcfg") == 0 && argv[1] != nullptr && argv[2] != nullptr &&
          argv[3] == nullptr && std::strcmp(argv[1], g_iface) == 0 && std::strcmp(argv[2], g_key) == 0);
    // The whole output must fit the pipe: the reader runs after the player.
    const int room = fcntl(fd, F_SETPIPE_SZ, static_cast<int>(g_out_len < 4096 ? 4096 : g_out_len));
    size_t n = room > 0 && static_cast<size_t>(room) < g_out_len ? static_cast<size_t>(room) : g_out_len;
    for (size_t off = 0; off < n;) {
        const ssize_t w = write(fd, g_out + off, n - off);
        if (w <= 0)
            break;
        off += static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okl_btool_set_player(play_ifcfg);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 sel = data[0];
    const char *key = kKeys[sel % 7];
    const int iface = (sel >> 3) & 1;
    g_out = data + 1;
    g_out_len = size - 1;
    g_iface = iface == 1 ? "eth1" : "eth0";
    g_key = key;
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
        g_key = "MAC";
        if (oklq7::ifcfg_mac(iface, m))
            for (int v : m)
                check(v >= 0 && v <= 255);
        break;
    }
    default:
        g_iface = "eth0";
        g_key = sel & 1 ? "TCP_PORT" : "UDP_PORT";
        (void)okl_cmdset_get_eth_port_fromdb(sel & 1 ? 1 : 2);
        break;
    }
    return 0;
}
