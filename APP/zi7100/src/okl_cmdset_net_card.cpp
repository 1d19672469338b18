// Network commands that take an interface id: the controller's interfaces (0 and 100
// eth0, 101 eth1 for reads) or a network card's slot (1..N/2); and the consecutive
// numbering of every network card.
#include <syslog.h>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_net_intra.h"
#include "okl_xbar_card_net_core.h"

using oklq7::Mac;
using oklq7::Quad;
using oklq7::Scan;

namespace {

// Answers the network commands by splitting on the interface id: a card slot goes to the okl_xbar
// card calls, another accepted id to the controller's own settings. Each handler scans its
// parameters and, on bad input, replies an error and stops. The card branches ask card_net_ready
// before they touch a card, and the single-card changes end in card_result, which resets the
// card's port and answers. The force command has no id and walks through the slots itself.
bool is_slot(OBJ_Q7_MSG *s, long long id) { return oklq7::in_range(id, 1, oklq7::card_slots(s)); }

// The cast keeps the low 8 bits, so 300 would become 44; okl_cmdset_set_ext_net_cfg therefore runs
// its range checks on the ints before it calls this.
bool to_bytes(const Quad &q, u8 *out)
{
    for (size_t i = 0; i < q.size(); ++i)
        out[i] = static_cast<u8>(q[i]);
    return true;
}

std::string bytes_quad(const u8 *b) { return oklq7::fmt("%d.%d.%d.%d", b[0], b[1], b[2], b[3]); }

// A card change's result: 0 resets the card's network port and answers, -2 (a value the
// card or another card holds) is a range error, anything else a failure.
void card_result(OBJ_Q7_MSG *s, int slot, int rc, const std::string &reply)
{
    if (rc == 0) {
        // The reset comes after the card has taken the new values and before the reply goes out; a
        // refused change leaves the port running untouched.
        okl_xbar_card_net_operate(okl_cmdset_dll(s), static_cast<u32>(slot), em_matrix_net_port_reset);
        okl_cmdset_s_back(s, reply.c_str());
    } else {
        okl_cmdset_s_err(s, rc == -2 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
    }
}

// "TCP," or "UDP,": 0 TCP, 1 UDP (the card's port types), -1 neither.
int port_type(Scan &sc)
{
    // The comma belongs to the word, so after a match the callers go straight on to scan the id.
    if (sc.word("TCP,"))
        return em_matrix_net_tcp;
    if (sc.word("UDP,"))
        return em_matrix_net_udp;
    return -1;
}

}  // namespace

extern "C" void okl_cmdset_get_ext_net_cfg(OBJ_Q7_MSG *s)
{
    // The card form of NET-CONFIG?: the slot was scanned by the caller.
    if (s == nullptr)
        return;
    const long long id = oklq7::lead_num(s->commandMessage.currentParameters);
    // okl_cmdset_get_net_cfg passes on every id except 0, 100 and 101, so this is where an id such
    // as -1, or one past the last slot, is refused.
    if (!is_slot(s, id)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int slot = static_cast<int>(id);
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    u8 ip[4] = {0}, mask[4] = {0}, gate[4] = {0};
    const u32 sl = static_cast<u32>(slot);
    // The order matters: the || chain stops at the first failure, so the card is asked for
    // addresses only when it is normal and has a network interface. One failed read turns the
    // whole answer into an error, never a half-filled line.
    if (!oklq7::card_net_ready(s, slot) || okl_xbar_get_card_ip(h, sl, ip) != 0 ||
        okl_xbar_get_card_mask(h, sl, mask) != 0 || okl_xbar_get_card_gate(h, sl, gate) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(
        s, oklq7::fmt("%d,%s,%s,%s", slot, bytes_quad(ip).c_str(), bytes_quad(mask).c_str(), bytes_quad(gate).c_str())
               .c_str());
}

extern "C" void okl_cmdset_get_net_cfg(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!oklq7::one_number(s, id))
        return;
    // The controller's ids are tested before the slots, so 100 and 101 mean eth0 and eth1 here
    // whatever the size of the chassis.
    if (id != 0 && id != 100 && id != 101) {
        okl_cmdset_get_ext_net_cfg(s);
        return;
    }
    const int iface = id == 101 ? 1 : 0;
    std::string ip, mask, gate;
    if (!oklq7::ifcfg_get(iface, "IP", ip) || !oklq7::ifcfg_get(iface, "MASK", mask) ||
        !oklq7::ifcfg_get(iface, "GATEWAY", gate)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The id goes back as it was sent: 0 and 100 both read eth0, but the answers start with "0,"
    // and "100,".
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%s,%s,%s", id, ip.c_str(), mask.c_str(), gate.c_str()).c_str());
}

extern "C" void okl_cmdset_get_ext_net_mac(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!oklq7::one_number(s, id))
        return;
    // Id 0 falls outside 1..N/2 and so takes the controller's branch too.
    if (!is_slot(s, id)) {
        // A plain cast could turn a huge id into a valid one: 4294967297 would narrow to 1.
        // clamp_int makes it 1000000 instead.
        okl_cmdset_get_matrix_mac(s, oklq7::clamp_int(id), 1);
        return;
    }
    u8 mac[6] = {0};
    if (!oklq7::card_net_ready(s, static_cast<int>(id)) ||
        okl_xbar_get_card_mac(okl_cmdset_dll(s), static_cast<u32>(id), mac) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const Mac m{mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%s", id, oklq7::mac_text(m, '-').c_str()).c_str());
}

extern "C" void okl_cmdset_get_ext_eth_port(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    const int type = port_type(sc);
    // An unknown type is a range error in this query, while okl_cmdset_set_ext_eth_port answers
    // the same text with a format error.
    if (type < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    long long id = 0;
    if (!(sc.num(id) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!(oklq7::in_range(id, 0, oklq7::card_slots(s)) || id == 100)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    int port = -1;
    // The two sides number the types differently: the card calls take 0 for TCP and 1 for UDP,
    // okl_cmdset_get_eth_port_fromdb takes 1 for TCP, hence the conversion. A card that is not
    // ready leaves port at -1, so the one test below covers it together with a failed read.
    if (id == 0 || id == 100)
        port = okl_cmdset_get_eth_port_fromdb(type == em_matrix_net_tcp ? 1 : 0);
    else if (oklq7::card_net_ready(s, static_cast<int>(id)))
        port = okl_xbar_get_card_net_port(okl_cmdset_dll(s), static_cast<u32>(id),
                                          static_cast<EM_MATRIX_NET_PORT_TYPE>(type));
    if (port < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%s,%lld,%d", type == em_matrix_net_tcp ? "TCP" : "UDP", id, port).c_str());
}

extern "C" void okl_cmdset_set_ext_net_cfg(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    Quad a{}, m{}, g{};
    // On false the format error has already been sent, so a second reply here would answer the
    // command twice.
    if (!oklq7::scan_net_cfg(s, id, a, m, g))
        return;
    if (Q7100_CheckIPValid(a.data(), g.data()) != 0 || Q7100_CheckMaskValid(m.data()) != 0 ||
        Q7100_CheckIPValid(g.data(), a.data()) != 0 || Q7100_CheckGatewayValid(a.data(), m.data(), g.data()) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (!is_slot(s, id)) {
        // Only 0 and 100 can be changed through this command; 101, which the query accepts as
        // eth1, is refused unless it is a slot.
        if (id != 0 && id != 100) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        okl_cmdset_set_net_cfg(s);
        return;
    }
    const int slot = static_cast<int>(id);
    if (!oklq7::card_net_ready(s, slot)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    u8 ip[4], mask[4], gate[4];
    to_bytes(a, ip);
    to_bytes(m, mask);
    to_bytes(g, gate);
    const int rc = okl_xbar_set_card_netcfg(okl_cmdset_dll(s), static_cast<u32>(slot), ip, mask, gate);
    card_result(s, slot, rc,
                oklq7::fmt("%d,%s,%s,%s", slot, oklq7::quad_text(a).c_str(), oklq7::quad_text(m).c_str(),
                           oklq7::quad_text(g).c_str()));
}

extern "C" void okl_cmdset_set_ext_net_mac(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    long long id = 0;
    Mac m{};
    bool ok = sc.num(id) && sc.lit(',');
    // The MAC is hexadecimal, so scanning moves from Scan to a bare pointer. scan_mac moves p only
    // on success, and the blank that ends the parameters must follow at once, so a seventh group
    // is a format error.
    const char *p = sc.rest();
    ok = ok && oklq7::scan_mac(p, m) && *p == ' ';
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!is_slot(s, id)) {
        okl_cmdset_set_matrix_mac(s, oklq7::clamp_int(id), m.data(), 1);
        return;
    }
    const int slot = static_cast<int>(id);
    if (!oklq7::card_net_ready(s, slot)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The check gets the scanned ints, not the bytes made below, so a group such as 1FF arrives as
    // 511 and not as FF.
    if (okl_btool_check_net_arg(3, m.data()) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    u8 mac[6];
    for (size_t i = 0; i < m.size(); ++i)
        mac[i] = static_cast<u8>(m[i]);
    const int rc = okl_xbar_set_card_mac(okl_cmdset_dll(s), static_cast<u32>(slot), mac);
    card_result(s, slot, rc, oklq7::fmt("%d,%s", slot, oklq7::mac_text(m, '-').c_str()));
}

extern "C" void okl_cmdset_set_ext_eth_port(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    const int type = port_type(sc);
    long long id = 0, port = 0;
    if (type < 0 || !(sc.num(id) && sc.lit(',') && sc.num(port) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Checked before the slot, so the limit holds for the controller's ports too, and the later
    // casts to int and u16 cannot change the value.
    if (!oklq7::in_range(port, 1, 65535)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const char *name = type == em_matrix_net_tcp ? "TCP" : "UDP";
    if (!is_slot(s, id)) {
        okl_cmdset_set_matrix_eth_port(s, oklq7::clamp_int(id), type == em_matrix_net_tcp ? 1 : 0,
                                       static_cast<int>(port), 1);
        return;
    }
    const int slot = static_cast<int>(id);
    if (!oklq7::card_net_ready(s, slot)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const int rc = okl_xbar_set_card_net_port(okl_cmdset_dll(s), static_cast<u32>(slot),
                                              static_cast<EM_MATRIX_NET_PORT_TYPE>(type), static_cast<u16>(port));
    card_result(s, slot, rc, oklq7::fmt("%s,%d,%lld", name, slot, port));
}

extern "C" void okl_cmdset_force_netcfg(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    Mac m{};
    const char *p = sc.rest();
    bool ok = oklq7::scan_mac(p, m);
    // A second scanner starts where scan_mac left p. If the MAC failed, ok is already false and
    // nothing more is scanned.
    Scan rest(p);
    Quad a{}, mk{}, g{};
    ok = ok && rest.lit(',') && oklq7::scan_quad(rest, a) && rest.lit(',') && oklq7::scan_quad(rest, mk) &&
         rest.lit(',') && oklq7::scan_quad(rest, g) && rest.end();
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    u8 mac[6], ip[4], mask[4], gate[4];
    for (size_t i = 0; i < m.size(); ++i)
        mac[i] = static_cast<u8>(m[i]);
    to_bytes(a, ip);
    to_bytes(mk, mask);
    to_bytes(g, gate);
    // The loop overwrites the last byte of both addresses, so their starting values are kept and
    // each slot counts from them.
    const u8 mac_last = mac[5];
    const u8 ip_last = ip[3];
    // Numbers follow the slots, held or empty, so a card always gets its slot's numbers.
    for (int slot = 1; slot <= oklq7::card_slots(s); ++slot) {
        mac[5] = static_cast<u8>(mac_last + slot - 1);
        ip[3] = static_cast<u8>(ip_last + slot - 1);
        if (!oklq7::card_net_ready(s, slot))
            continue;
        const u32 sl = static_cast<u32>(slot);
        okl_xbar_force_set_card_mac(h, sl, mac);
        okl_xbar_force_set_card_netcfg(h, sl, ip, mask, gate);
        okl_xbar_card_net_operate(h, sl, em_matrix_net_port_reset);
    }
    // The answer says that the parameters were well formed and the loop has run; it carries no
    // result of the single cards.
    okl_cmdset_s_back(s, "OK");
}
