// okl_version and okl_ifcfg for the segments and the welcome text.
#include "okl_baseshelltool.h"

#include "okl_devtools.h"

// Checks the arguments, turns interface and setting numbers into the tools' own words, and hands
// the work to the device-tool calls of the base library, whose results become the codes of the
// header. The table is indexed by EM_OKL_SHELL_IFCFG_FLAG, so its order must follow that enum.
const char *const okl_c_ifcfg_param_name[7] = {"MAC", "IP", "MASK", "GATEWAY", "TCP_PORT", "UDP_PORT", "DHCP"};

namespace {
// Any number other than em_shell_ifcfg_eth1 selects eth0.
const char *iface(int eth) { return eth == em_shell_ifcfg_eth1 ? "eth1" : "eth0"; }
bool value_ok(int eth, int flag)
{
    if (flag < 0 || flag > em_shell_ifcfg_eth_DHCP)
        return false;
    // eth1 takes only MAC, IP, MASK and GATEWAY; flag 4 (TCP_PORT) passes for eth0 and fails for
    // eth1.
    return !(eth == em_shell_ifcfg_eth1 && flag > em_shell_ifcfg_eth_GATE);
}
}  // namespace

int okl_shell_get_version(const char *name, int *major, int *minor, int *build)
{
    if (name == nullptr || major == nullptr || minor == nullptr || build == nullptr)
        return -1;
    return okl_version_query(name, major, minor, build);
}

void okl_shell_set_version(const char *name, int major, int minor, int build)
{
    if (name != nullptr)
        okl_version_record(name, major, minor, build);
}

int okl_shell_get_ifcfg(int eth, int flag, char *buf, int buflen)
{
    if (buf == nullptr)
        return -1;
    if (buflen < 64 || !value_ok(eth, flag))
        return -2;
    const int n = okl_ifcfg_get(iface(eth), okl_c_ifcfg_param_name[flag], buf, buflen);
    // Only -3 keeps its meaning; the other negative results become -4.
    if (n == -3)
        return -3;
    if (n < 0)
        return -4;
    return n;
}

int okl_shell_set_ifcfg(int eth, int flag, const char *value)
{
    if (value == nullptr)
        return -1;
    if (!value_ok(eth, flag))
        return -2;
    okl_ifcfg_set(iface(eth), okl_c_ifcfg_param_name[flag], value);
    return 0;
}
