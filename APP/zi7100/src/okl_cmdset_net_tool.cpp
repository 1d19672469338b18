// The controller's network settings through okl_ifcfg, the address checks, the test for a
// free control port and the ping of EXT-PING.
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_net_intra.h"

namespace oklq7 {

namespace {
// Gives the network commands their scanners, text forms and address checks, and runs the external
// programs behind them. Reads of the controller's settings pass through
// okl_cmdset_get_netstring_fromdb, which starts the tool and keeps the first line of its output;
// the ifcfg_ readers build on that and changes go through ifcfg_set. The address checks touch no
// state and return 0 for a good value, otherwise a number for the reason. The port test and the
// ping start their own programs and cut the output with lines_of.
constexpr char kTool[] = "okl_ifcfg";
constexpr size_t kLineMax = 255;

// Any number other than 1 gives eth0.
const char *iface_name(int iface) { return iface == 1 ? "eth1" : "eth0"; }

// Lines of a program's output, each cut to max characters (the rest of a longer line is
// dropped, not read as a line of its own).
std::vector<std::string> lines_of(const char *text, size_t max)
{
    std::vector<std::string> out;
    const char *p = text;
    while (*p != '\0') {
        const char *e = std::strchr(p, '\n');
        // The count includes the newline, so p lands on the next line and an uncut line keeps its
        // newline: "ab\ncd" gives "ab\n" and "cd".
        const size_t n = e ? static_cast<size_t>(e - p) + 1 : std::strlen(p);
        out.emplace_back(p, n < max ? n : max);
        p += n;
    }
    return out;
}
}  // namespace

bool scan_hex(const char *&p, long long &v)
{
    const char *q = p;
    long long n = 0;
    while (std::isxdigit(static_cast<unsigned char>(*q))) {
        // Once n reaches 10^12 further digits are read but no longer added, so n stays below 1.6 *
        // 10^13 and cannot overflow, however long the text is.
        if (n < 1000000000000LL)
            n = n * 16 + (std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : (std::toupper(*q) - 'A' + 10));
        ++q;
    }
    if (q == p)
        return false;
    v = n;
    p = q;
    return true;
}

bool scan_quad(Scan &sc, Quad &q)
{
    for (size_t i = 0; i < q.size(); ++i) {
        long long v = 0;
        if ((i > 0 && !sc.lit('.')) || !sc.num(v))
            return false;
        // Nothing is refused for its size here: 300 stays 300, so the address checks can still
        // reject it.
        q[i] = clamp_int(v);
    }
    return true;
}

bool scan_net_cfg(OBJ_Q7_MSG *s, long long &id, Quad &a, Quad &m, Quad &g)
{
    Scan sc(s->commandMessage.currentParameters);
    // The outputs are filled as the scan goes on, so after false they may hold part of the input
    // and must not be used.
    if (sc.num(id) && sc.lit(',') && scan_quad(sc, a) && sc.lit(',') && scan_quad(sc, m) && sc.lit(',') &&
        scan_quad(sc, g) && sc.end())
        return true;
    okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
    return false;
}

bool scan_mac(const char *&p, Mac &m)
{
    // The scan works on a copy, so p moves only after all six groups were read. What follows the
    // last group is left to the caller, which looks for a blank or a comma there.
    const char *q = p;
    for (size_t i = 0; i < m.size(); ++i) {
        long long v = 0;
        if (i > 0) {
            if (*q != '-')
                return false;
            ++q;
        }
        if (!scan_hex(q, v))
            return false;
        m[i] = clamp_int(v);
    }
    p = q;
    return true;
}

std::string quad_text(const Quad &q) { return fmt("%d.%d.%d.%d", q[0], q[1], q[2], q[3]); }

std::string mac_text(const Mac &m, char sep)
{
    std::string t;
    for (size_t i = 0; i < m.size(); ++i) {
        if (i > 0)
            t += sep;
        t += fmt("%02X", m[i] & 0xFF);
    }
    return t;
}

bool ifcfg_get(int iface, const char *key, std::string &value)
{
    // Must be at least 64 bytes, or okl_cmdset_get_netstring_fromdb refuses the call.
    char buf[128];
    if (okl_cmdset_get_netstring_fromdb(iface, key, buf, sizeof(buf)) != 0)
        return false;
    value = buf;
    return true;
}

bool ifcfg_quad(int iface, const char *key, Quad &q)
{
    std::string v;
    // On false q may already be partly overwritten.
    return ifcfg_get(iface, key, v) && std::sscanf(v.c_str(), "%d.%d.%d.%d", &q[0], &q[1], &q[2], &q[3]) == 4;
}

bool ifcfg_mac(int iface, Mac &m)
{
    std::string v;
    unsigned b[6];
    // The tool writes the MAC with colons, unlike the protocol's hyphens, so scan_mac cannot read
    // it.
    if (!ifcfg_get(iface, "MAC", v) ||
        std::sscanf(v.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<int>(b[i] & 0xFF);
    return true;
}

int ifcfg_set(int iface, const char *key, const std::string &value)
{
    const char *argv[] = {kTool, iface_name(iface), key, value.c_str(), nullptr};
    const int st = okl_btool_run_argv(argv);
    if (st != 0)
        syslog(LOG_ERR, "func=[%s]%s %s %s %s: %d", __func__, kTool, iface_name(iface), key, value.c_str(), st);
    return st;
}

bool card_net_ready(OBJ_Q7_MSG *s, int slot)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const u32 sl = static_cast<u32>(slot);
    // The network question is asked only of a card whose state is normal.
    return okl_xbar_get_card_infor_workstatus(h, sl) == em_matrix_card_normal && okl_xbar_get_card_infor_network(h, sl) > 0;
}

}  // namespace oklq7

using oklq7::Quad;

extern "C" int Q7100_CheckIPValid(const int *a, const int *cmp)
{
    if (a == nullptr)
        return 9;
    if (a[0] == 127)
        return 1;
    if (a[0] == 255)
        return 2;
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0)
        return 6;
    // From 224 up the addresses are multicast or reserved. A first number above 255 also ends here
    // with 7, since the range test comes last.
    if (a[0] >= 224)
        return 7;
    if (cmp != nullptr && a[0] == cmp[0] && a[1] == cmp[1] && a[2] == cmp[2] && a[3] == cmp[3])
        return 8;
    for (int i = 0; i < 4; ++i)
        if (a[i] < 0 || a[i] > 255)
            return 9;
    return 0;
}

extern "C" int Q7100_CheckMaskValid(const int *m)
{
    if (m == nullptr)
        return 1;
    for (int i = 0; i < 4; ++i)
        if (m[i] < 0 || m[i] > 255)
            return 1;
    // The range test above has to come first: a number over 255 would spill into its neighbour's
    // bits.
    const u32 v = static_cast<u32>(m[0]) << 24 | static_cast<u32>(m[1]) << 16 | static_cast<u32>(m[2]) << 8 |
                  static_cast<u32>(m[3]);
    if ((v & 0x80000000u) == 0)
        return 2;
    const u32 inv = ~v;
    if ((inv & (inv + 1)) != 0)
        return 3;  // a one bit below a zero bit
    const int ones = __builtin_popcount(v);
    if (ones < 3 || ones > 30)
        return 4;
    return 0;
}

extern "C" int Q7100_CheckGatewayValid(const int *a, const int *m, const int *g)
{
    if (a == nullptr || m == nullptr || g == nullptr)
        return 2;
    if (a[0] == g[0] && a[1] == g[1] && a[2] == g[2] && a[3] == g[3])
        return 1;
    for (int i = 0; i < 4; ++i)
        if (((a[i] ^ g[i]) & m[i]) != 0)
            return 2;
    return 0;
}

extern "C" int okl_cmdset_get_netstring_fromdb(int iface, const char *key, char *out, int outlen)
{
    if (key == nullptr || out == nullptr)
        return -1;
    if (iface < 0 || iface > 1 || outlen < 64)
        return -2;
    out[0] = '\0';
    std::vector<char> back(512);
    const char *argv[] = {oklq7::kTool, oklq7::iface_name(iface), key, nullptr};
    if (okl_btool_run_argv_back(argv, back.data(), static_cast<int>(back.size()), nullptr) < 0)
        return -3;
    const char *e = std::strchr(back.data(), '\n');
    size_t n = e ? static_cast<size_t>(e - back.data()) : std::strlen(back.data());
    if (n == 0)
        return -4;
    // A longer value is cut to fit, not refused, leaving room for the terminator.
    if (n > static_cast<size_t>(outlen) - 1)
        n = static_cast<size_t>(outlen) - 1;
    std::memcpy(out, back.data(), n);
    out[n] = '\0';
    return 0;
}

extern "C" int okl_cmdset_get_eth_port_fromdb(int type)
{
    char buf[64];
    const int rc = okl_cmdset_get_netstring_fromdb(0, type == 1 ? "TCP_PORT" : "UDP_PORT", buf, sizeof(buf));
    // A negative result means the read failed; callers test for that before they use the port.
    return rc < 0 ? rc : std::atoi(buf);
}

extern "C" int okl_cmdset_os_pornumber_is_free(int type, int port)
{
    // These two pairs are reported free without asking netstat.
    if ((type == 1 && port == 5000) || (type != 1 && port == 50000))
        return 1;
    std::vector<char> back(256 * 1024);
    const char *argv[] = {"netstat", "-t", "-u", "-n", "-l", nullptr};
    // If netstat cannot be run the port counts as taken.
    if (okl_btool_run_argv_back(argv, back.data(), static_cast<int>(back.size()), nullptr) < 0)
        return 0;
    const std::string needle = oklq7::fmt(":%d", port);
    const char *kind = type == 1 ? "tcp" : "udp";
    for (const std::string &line : oklq7::lines_of(back.data(), oklq7::kLineMax)) {
        if (line.find(kind) == std::string::npos || line.size() < needle.size() + 2)
            continue;
        const size_t at = line.find(needle);
        // The character after the match must not be a digit, otherwise port 500 would be found in
        // ":5000". At the end of the line the index reads the string's terminator, which is no
        // digit.
        if (at != std::string::npos && !std::isdigit(static_cast<unsigned char>(line[at + needle.size()])))
            return 0;
    }
    return 1;
}

extern "C" int okl_net_ping(const char *address, char *out, int outlen)
{
    if (address == nullptr || out == nullptr || outlen < 1)
        return -1;
    out[0] = '\0';
    std::vector<char> back(4096);
    const char *argv[] = {"ping", "-c", "1", "-W", "2", address, nullptr};
    if (okl_btool_run_argv_back(argv, back.data(), static_cast<int>(back.size()), nullptr) <= 0)
        return -1;
    // Each line is cut to what out can hold beside its terminator, at most 511, so the copy below
    // always fits: with outlen 64 a line has at most 63 characters.
    const size_t keep = static_cast<size_t>(outlen) - 1 < 511 ? static_cast<size_t>(outlen) - 1 : 511;
    const std::vector<std::string> lines = oklq7::lines_of(back.data(), keep);
    if (lines.empty())
        return -1;
    // ping prints its header first and the host's reply on the second line. With a header alone
    // the text is empty and the result 0, not -1.
    const std::string second = lines.size() > 1 ? lines[1] : std::string();
    std::memcpy(out, second.data(), second.size());
    out[second.size()] = '\0';
    return static_cast<int>(second.size());
}
