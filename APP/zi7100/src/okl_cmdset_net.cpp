// Network commands of the controller's own interfaces (eth0, and eth1 where it has to make
// room): reads and changes through okl_ifcfg, each change announced to the other programs.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_net_intra.h"
#include "okl_inner_sig_system_param_change.h"

using oklq7::Mac;
using oklq7::Quad;
using oklq7::Scan;

namespace {

constexpr int kEth0 = 0;
constexpr int kEth1 = 1;

void sys_irq(OBJ_Q7_MSG *s, u32 code) { okl_cmdset_send_sys_irq(okl_cmdset_dll(s), code); }

// rand() is shared by the process's sessions.
int draw_octet(std::initializer_list<int> exclusions)
{
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Draws from 0 to 255 until the number isn't excluded. The loop can end because callers pass
    // at most four exclusions, which leaves at least 252 values.
    for (;;) {
        const int r = std::rand() % 256;
        bool taken = false;
        for (int x : exclusions)
            taken = taken || r == x;
        if (!taken)
            return r;
    }
}

// eth1 must not keep the address eth0 takes: it moves to another host number of its own
// subnet (never 255, the broadcast address of the /24 this assumes).
void eth1_address_rule(OBJ_Q7_MSG *s, const Quad &eth0_addr, int excl_a, int excl_b)
{
    Quad eth1{};
    // A result of 0 means the two addresses don't clash, and eth1 then stays as it is, as it does
    // when it has no stored address.
    if (!oklq7::ifcfg_quad(kEth1, "IP", eth1) || Q7100_CheckIPValid(eth0_addr.data(), eth1.data()) == 0)
        return;
    syslog(LOG_INFO, "func=[%s]eth1 address %s equals the new eth0 address", __func__, oklq7::quad_text(eth1).c_str());
    Quad gw{};
    const int gw_last = oklq7::ifcfg_quad(kEth1, "GATEWAY", gw) ? gw[3] : 0;
    eth1[3] = draw_octet({excl_a, excl_b, gw_last, 255});
    oklq7::ifcfg_set(kEth1, "IP", oklq7::quad_text(eth1));
    sys_irq(s, em_okl_sys_param_eth1ip);
}

// eth1 must not keep the gateway eth0 takes: its third octet moves.
void eth1_gateway_rule(OBJ_Q7_MSG *s, const Quad &eth0_gw, int excl_a, int excl_b)
{
    Quad gw{};
    if (!oklq7::ifcfg_quad(kEth1, "GATEWAY", gw) || Q7100_CheckIPValid(eth0_gw.data(), gw.data()) == 0)
        return;
    syslog(LOG_INFO, "func=[%s]eth1 gateway %s equals the new eth0 gateway", __func__, oklq7::quad_text(gw).c_str());
    Quad ip{};
    // Without a stored eth1 address this repeats excl_a, which adds no further exclusion to the
    // draw.
    const int ip_third = oklq7::ifcfg_quad(kEth1, "IP", ip) ? ip[2] : excl_a;
    const Quad moved{eth0_gw[0], eth0_gw[1], draw_octet({excl_a, excl_b, ip_third}), 1};
    oklq7::ifcfg_set(kEth1, "GATEWAY", oklq7::quad_text(moved));
    sys_irq(s, em_okl_sys_param_eth1gateway);
}

// Answers the format error itself, so callers simply return on false. Anything left behind the
// four numbers is an error too.
bool one_quad(OBJ_Q7_MSG *s, Quad &q)
{
    Scan sc(s->commandMessage.currentParameters);
    if (oklq7::scan_quad(sc, q) && sc.end())
        return true;
    okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
    return false;
}

}  // namespace

// Common reader behind the four eth0 queries below; key names the stored setting, and its text is
// sent back unchanged.
extern "C" void okl_cmdset_get_ipv4_parameter(OBJ_Q7_MSG *s, int iface, const char *key)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    std::string v;
    if (!oklq7::ifcfg_get(iface, key, v)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, v.c_str());
}

extern "C" void okl_cmdset_get_net_ip(OBJ_Q7_MSG *s) { okl_cmdset_get_ipv4_parameter(s, kEth0, "IP"); }
extern "C" void okl_cmdset_get_net_mask(OBJ_Q7_MSG *s) { okl_cmdset_get_ipv4_parameter(s, kEth0, "MASK"); }
extern "C" void okl_cmdset_get_net_gate(OBJ_Q7_MSG *s) { okl_cmdset_get_ipv4_parameter(s, kEth0, "GATEWAY"); }
extern "C" void okl_cmdset_get_net_dhcp(OBJ_Q7_MSG *s) { okl_cmdset_get_ipv4_parameter(s, kEth0, "DHCP"); }

extern "C" void okl_cmdset_get_matrix_mac(OBJ_Q7_MSG *s, int id, int with_id)
{
    if (s == nullptr)
        return;
    if (id != 0 && id != 100 && id != 101) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    Mac m{};
    // Ids 0 and 100 both mean eth0, and 101 means eth1.
    if (!oklq7::ifcfg_mac(id == 101 ? kEth1 : kEth0, m)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const std::string text = oklq7::mac_text(m, '-');
    // The temporary string made by fmt lives until the end of this full statement, so its c_str()
    // is still valid during the call. Storing that pointer first and sending it later would leave
    // it dangling.
    okl_cmdset_s_back(s, with_id ? oklq7::fmt("%d,%s", id, text.c_str()).c_str() : text.c_str());
}

extern "C" void okl_cmdset_get_net_mac(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    okl_cmdset_get_matrix_mac(s, 0, 0);
}

extern "C" void okl_cmdset_get_eth_port(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_param_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string type = oklq7::bare(s->commandMessage.currentParameters);
    if (type != "TCP" && type != "UDP") {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int port = okl_cmdset_get_eth_port_fromdb(type == "TCP" ? 1 : 0);
    if (port < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%s,%d", type.c_str(), port).c_str());
}

extern "C" void okl_cmdset_set_net_ip(OBJ_Q7_MSG *s)
{
    Quad a{};
    if (s == nullptr || !one_quad(s, a))
        return;
    Quad gw{};
    const bool have_gw = oklq7::ifcfg_quad(kEth0, "GATEWAY", gw);
    // The new address is checked against eth0's stored gateway; if none is stored, nullptr is
    // passed and the address is checked alone.
    if (Q7100_CheckIPValid(a.data(), have_gw ? gw.data() : nullptr) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // eth1 gives way before eth0's new address is stored, so the two don't hold the same one in
    // between. The draw avoids 0, which names the network itself in a /24, and the host number
    // eth0 takes.
    eth1_address_rule(s, a, 0, a[3]);
    okl_cmdset_s_back(s, oklq7::quad_text(a).c_str());
    oklq7::ifcfg_set(kEth0, "IP", oklq7::quad_text(a));
    // The announcement follows the store, so a program that reads the setting on this signal finds
    // the new address.
    sys_irq(s, em_okl_sys_param_eth0ip);
}

extern "C" void okl_cmdset_set_net_mask(OBJ_Q7_MSG *s)
{
    Quad m{};
    if (s == nullptr || !one_quad(s, m))
        return;
    if (Q7100_CheckMaskValid(m.data()) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    Quad ip{}, gw{};
    // Both values are needed to judge the gateway; if either can't be read, only the mask is
    // changed.
    const bool known = oklq7::ifcfg_quad(kEth0, "IP", ip) && oklq7::ifcfg_quad(kEth0, "GATEWAY", gw);
    okl_cmdset_s_back(s, oklq7::quad_text(m).c_str());
    oklq7::ifcfg_set(kEth0, "MASK", oklq7::quad_text(m));
    bool replaced = false;
    if (known && Q7100_CheckGatewayValid(ip.data(), m.data(), gw.data()) != 0) {
        Quad net{};
        for (size_t i = 0; i < net.size(); ++i)
            net[i] = ip[i] & m[i];
        net[3] += 1;
        oklq7::ifcfg_set(kEth0, "GATEWAY", oklq7::quad_text(net));
        replaced = true;
    }
    sys_irq(s, em_okl_sys_param_eth0mask);
    if (replaced) {
        // The client learns the gateway that had to follow the mask as a reply of its own.
        std::strcpy(s->commandMessage.currentName, "NET-GATE? ");
        // The gateway query refuses a message that carries parameters, so the mask text has to be
        // replaced first. From here on the message holds the query and no longer the client's
        // original command.
        std::strcpy(s->commandMessage.currentParameters, " ");
        okl_cmdset_get_net_gate(s);
    }
}

extern "C" void okl_cmdset_set_net_gate(OBJ_Q7_MSG *s)
{
    Quad g{};
    if (s == nullptr || !one_quad(s, g))
        return;
    Quad ip{};
    const bool have_ip = oklq7::ifcfg_quad(kEth0, "IP", ip);
    if (Q7100_CheckIPValid(g.data(), have_ip ? ip.data() : nullptr) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // If eth1 has to move, its third octet must differ from that of the new gateway and that of
    // eth0's address. Without a stored address the gateway's octet is passed twice.
    eth1_gateway_rule(s, g, g[2], have_ip ? ip[2] : g[2]);
    okl_cmdset_s_back(s, oklq7::quad_text(g).c_str());
    oklq7::ifcfg_set(kEth0, "GATEWAY", oklq7::quad_text(g));
    sys_irq(s, em_okl_sys_param_eth0gateway);
}

extern "C" void okl_cmdset_set_net_cfg(OBJ_Q7_MSG *s)
{
    // The command's id, address, mask and gateway have been checked by the caller; this
    // is the eth0 path of NET-CONFIG.
    if (s == nullptr)
        return;
    long long id = 0;
    Quad a{}, m{}, g{};
    if (!oklq7::scan_net_cfg(s, id, a, m, g))
        return;
    // Here the new gateway comes with the command, so its last octet is excluded directly, along
    // with that of the new address.
    eth1_address_rule(s, a, g[3], a[3]);
    eth1_gateway_rule(s, g, a[2], g[2]);
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%s,%s,%s", id, oklq7::quad_text(a).c_str(), oklq7::quad_text(m).c_str(),
                                    oklq7::quad_text(g).c_str())
                             .c_str());
    oklq7::ifcfg_set(kEth0, "IP", oklq7::quad_text(a));
    oklq7::ifcfg_set(kEth0, "MASK", oklq7::quad_text(m));
    oklq7::ifcfg_set(kEth0, "GATEWAY", oklq7::quad_text(g));
    // One signal stands for address, mask and gateway together, so it's sent only after all three
    // are stored.
    sys_irq(s, em_okl_sys_param_eth0);
}

extern "C" void okl_cmdset_set_net_dhcp(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    long long mode = 0;
    if (!(sc.num(mode) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (mode != 0 && mode != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const std::string text = oklq7::fmt("%lld", mode);
    std::string now;
    // An unchanged mode is just confirmed, with no store and no signal to the other programs.
    if (oklq7::ifcfg_get(kEth0, "DHCP", now) && now == text) {
        okl_cmdset_s_back(s, text.c_str());
        return;
    }
    okl_cmdset_s_back(s, text.c_str());
    const int st = oklq7::ifcfg_set(kEth0, "DHCP", text);
    // Mode 0 is announced whatever the store returned, mode 1 only if it succeeded. If switching
    // on fails, the client has already been sent a 1, and the second reply of 0 corrects it.
    if (st == 0 || mode == 0)
        sys_irq(s, em_okl_sys_param_dhcp);
    if (st != 0 && mode == 1)
        okl_cmdset_s_back(s, "0");
}

extern "C" void okl_cmdset_set_matrix_mac(OBJ_Q7_MSG *s, int id, const int *mac, int with_id)
{
    if (s == nullptr || mac == nullptr)
        return;
    if (id != 0 && id != 100) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_btool_check_net_arg(3, mac) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    Mac m{};
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = mac[i];
    const std::string text = oklq7::mac_text(m, '-');
    const std::string reply = with_id ? oklq7::fmt("%d,%s", id, text.c_str()) : text;
    Mac cur{};
    // Setting the address eth0 already has is confirmed without a store or a signal.
    if (oklq7::ifcfg_mac(kEth0, cur) && cur == m) {
        okl_cmdset_s_back(s, reply.c_str());
        return;
    }
    Mac eth1{};
    if (oklq7::ifcfg_mac(kEth1, eth1) && eth1 == m) {
        // eth1 moves to a neighbouring address by its last octet alone: 0x1A becomes 0x1B, and
        // 0xFF becomes 0xFE so that no carry into the octet before it is needed.
        eth1[5] = eth1[5] == 0xFF ? 0xFE : eth1[5] + 1;
        oklq7::ifcfg_set(kEth1, "MAC", oklq7::mac_text(eth1, ':'));
        sys_irq(s, em_okl_sys_param_eth1mac);
    }
    // The address is stored with colons, while replies show it with dashes.
    oklq7::ifcfg_set(kEth0, "MAC", oklq7::mac_text(m, ':'));
    okl_cmdset_s_back(s, reply.c_str());
    sys_irq(s, em_okl_sys_param_eth0mac);
}

extern "C" void okl_cmdset_set_net_mac(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = s->commandMessage.currentParameters;
    Mac m{};
    // scan_mac moves p behind the address, where the space that ends the parameters must follow;
    // any other character there is a format error.
    if (!oklq7::scan_mac(p, m) || *p != ' ') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    okl_cmdset_set_matrix_mac(s, 0, m.data(), 0);
}

extern "C" void okl_cmdset_set_matrix_eth_port(OBJ_Q7_MSG *s, int id, int type, int port, int with_id)
{
    if (s == nullptr)
        return;
    if (id != 0 && id != 100) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const char *name = type == 1 ? "TCP" : "UDP";
    const std::string reply = with_id ? oklq7::fmt("%s,%d,%d", name, id, port) : oklq7::fmt("%s,%d", name, port);
    // This comes before the test for a free port, so a port already configured for the protocol is
    // confirmed even while it's in use. The next test refuses the port configured for the other
    // protocol.
    if (okl_cmdset_get_eth_port_fromdb(type) == port) {
        okl_cmdset_s_back(s, reply.c_str());
        return;
    }
    if (okl_cmdset_get_eth_port_fromdb(type == 1 ? 0 : 1) == port) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_cmdset_os_pornumber_is_free(type, port) == 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_PORT_USED);
        return;
    }
    oklq7::ifcfg_set(kEth0, type == 1 ? "TCP_PORT" : "UDP_PORT", oklq7::fmt("%d", port));
    okl_cmdset_s_back(s, reply.c_str());
    sys_irq(s, type == 1 ? em_okl_sys_param_eth0tcpport : em_okl_sys_param_eth0udpport);
}

extern "C" void okl_cmdset_set_eth_port(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    int type = -1;
    if (sc.word("TCP,"))
        type = 1;
    else if (sc.word("UDP,"))
        type = 0;
    long long port = 0;
    if (type < 0 || !(sc.num(port) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // 6000 is the relay's port.
    if (!oklq7::in_range(port, 1, 65535) || port == 6000) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_cmdset_set_matrix_eth_port(s, 0, type, static_cast<int>(port), 0);
}

extern "C" void okl_cmdset_set_ext_ping(OBJ_Q7_MSG *s)
{
    Quad a{};
    if (s == nullptr || !one_quad(s, a))
        return;
    if (Q7100_CheckIPValid(a.data(), nullptr) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    char line[512];
    // A result below 7 counts as no answer, and line is sent to the client only when that limit is
    // reached.
    if (okl_net_ping(oklq7::quad_text(a).c_str(), line, sizeof(line)) < 7) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_TIMEOUT);
        return;
    }
    okl_cmdset_s_back(s, line);
}
