// Card network set-up from the controller's eth1 settings.
#include "okl_card_network.h"

#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "okl_devtools.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"

namespace {

constexpr int kEth1 = 1;
constexpr int kMacBytes = 6;
constexpr int kIpBytes = 4;
// Larger than a MAC or an IP value, so that a line with too many parts is counted as such and
// refused by the exact length check. Buffers handed to read_eth1 must have this size, because it
// clears all of it.
constexpr int kValueBuffer = 16;
// The first line is read up to this many characters; a longer one is refused.
constexpr size_t kLineMax = 63;
constexpr u8 kVlanOwnSwitch = 1;
constexpr u8 kVlanDefault = 2;
constexpr u32 kNetSwitchSlot = 18;

// Reads one eth1 value of exactly `count` bytes; logs and fails otherwise.
bool read_eth1(const char *func, const char *name, u8 *buf, int count)
{
    std::memset(buf, 0, kValueBuffer);
    const int n = okl_manager_get_netstring_fromdb(kEth1, name, buf, kValueBuffer);
    if (n == count)
        return true;
    syslog(LOG_ERR, "func=[%s]eth1 %s unreadable (%d): nothing sent", func, name, n);
    return false;
}

}  // namespace

// Copies what the network set-up needs while holding the card's lock, so the slow driver calls
// that follow work on the copy without it. The card must not be null.
OBJ_CARD_NET_SETUP okl_card_net_setup_of(CModuleCard *card)
{
    CardLock lk(card->opt_mutex);
    return OBJ_CARD_NET_SETUP{card->pmatrixDllHandle, card->obj_attribute.slot_id,
                              card->obj_attribute.network_support};
}

// Returns the number of parts in the line, -1 for a null argument or -5 for malformed text. The
// count can exceed buflen, as only the parts that fit are stored. For example "1.2.3" returns 3,
// which a caller expecting 4 bytes then rejects.
int okl_manager_parse_netstring(const char *name, const char *line, u8 *buf, int buflen)
{
    if (name == nullptr || line == nullptr || buf == nullptr)
        return -1;
    const bool mac = std::strncmp(name, "MAC", 3) == 0;
    const char sep = mac ? ':' : '.';
    const size_t max_digits = mac ? 2 : 3;
    const std::string text(line);
    if (text.empty() || text.size() > kLineMax)
        return -5;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(sep, pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string field = text.substr(pos, end - pos);
        // An empty field covers doubled, leading and trailing separators: "1.2." leaves nothing
        // after the last dot. The digit limit also keeps strtol far from overflow.
        if (field.empty() || field.size() > max_digits)
            return -5;
        // strtol alone would accept leading blanks and signs, so every character is checked first.
        for (char c : field)
            if (!(mac ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
                return -5;
        // The base is explicit, so a decimal "010" is ten and not octal eight. Two hex digits end
        // at 255, which leaves the range check below to decimal fields such as "256".
        const long value = std::strtol(field.c_str(), nullptr, mac ? 16 : 10);
        if (value > 255)
            return -5;
        if (count < buflen)
            buf[count] = static_cast<u8>(value);
        ++count;
        if (end == text.size())
            break;
        pos = end + 1;
    }
    return count;
}

// Returns the number of parsed bytes. A missing or empty entry gives -4, other read errors give
// -3, and the parser's own codes pass through; since failures are negative, none can be mistaken
// for a byte count.
int okl_manager_get_netstring_fromdb(int eth, const char *name, u8 *buf, int buflen)
{
    if (name == nullptr || buf == nullptr)
        return -1;
    const std::string iface = "eth" + std::to_string(eth);
    // Room beyond the 63 characters, so that an over-long line is seen as such.
    std::vector<char> line(kLineMax + 2);
    const int n = okl_ifcfg_get(iface.c_str(), name, line.data(), static_cast<int>(line.size()));
    if (n == -4 || n == 0)
        return -4;
    if (n < 0)
        return -3;
    return okl_manager_parse_netstring(name, line.data(), buf, buflen);
}

// Returns 0 without sending anything when the card has no network support, so 0 does not prove
// that an address was set.
int okl_card_work_auto_set_netmac_rec(const OBJ_CARD_NET_SETUP *rec)
{
    if (rec == nullptr || rec->network_support < 1)
        return 0;
    u8 mac[kValueBuffer];
    if (!read_eth1(__func__, "MAC", mac, kMacBytes))
        return -1;
    // Each card gets its own address by adding the slot number to the last byte: 10 hex in slot 3
    // becomes 13 hex. The sum stays in that byte and carries nothing into the next one.
    mac[5] = static_cast<u8>(mac[5] + rec->slot_id);
    const int rc = okl_xbar_force_set_card_mac(rec->pmatrixDllHandle, rec->slot_id, mac);
    syslog(LOG_INFO, "func=[%s]Set Slot_MAC %d,%02X-%02X-%02X-%02X-%02X-%02X;", __func__,
           static_cast<int>(rec->slot_id), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return rc;
}

int okl_card_work_auto_set_netip_rec(const OBJ_CARD_NET_SETUP *rec)
{
    if (rec == nullptr || rec->network_support < 1)
        return 0;
    u8 ip[kValueBuffer], mask[kValueBuffer], gate[kValueBuffer];
    // All three values are read before anything is sent, so a card never receives a new address
    // with an unreadable mask or gateway.
    if (!read_eth1(__func__, "IP", ip, kIpBytes) || !read_eth1(__func__, "MASK", mask, kIpBytes) ||
        !read_eth1(__func__, "GATEWAY", gate, kIpBytes))
        return -1;
    // Only the address depends on the slot; mask and gateway go out as the controller has them.
    ip[3] = static_cast<u8>(ip[3] + rec->slot_id);
    const int rc = okl_xbar_force_set_card_netcfg(rec->pmatrixDllHandle, rec->slot_id, ip, mask, gate);
    syslog(LOG_INFO, "func=[%s]Set Slot_netcfg %d,%d.%d.%d.%d,%d.%d.%d.%d,%d.%d.%d.%d;", __func__,
           static_cast<int>(rec->slot_id), ip[0], ip[1], ip[2], ip[3], mask[0], mask[1], mask[2], mask[3], gate[0],
           gate[1], gate[2], gate[3]);
    return rc;
}

int okl_card_work_auto_set_netmac(CModuleCard *card)
{
    const OBJ_CARD_NET_SETUP rec = okl_card_net_setup_of(card);
    return okl_card_work_auto_set_netmac_rec(&rec);
}

int okl_card_work_auto_set_netip(CModuleCard *card)
{
    const OBJ_CARD_NET_SETUP rec = okl_card_net_setup_of(card);
    return okl_card_work_auto_set_netip_rec(&rec);
}

// Runs the full set-up even when a step fails and returns the sum of the results, so the value
// tells that something went wrong but not which step. The VLAN result is not part of the sum.
int okl_card_work_init_check_network_rec(const OBJ_CARD_NET_SETUP *rec)
{
    if (rec == nullptr || rec->network_support < 1)
        return 0;
    OBJ_OKL_XBAR_HANDLE *h = rec->pmatrixDllHandle;
    const int ver = okl_xbar_get_card_infor_version(h, kNetSwitchSlot);
    syslog(LOG_INFO, "func=[%s]net switch ver=%d\n", __func__, ver);
    // Without a positive version from the network switch the VLAN step is skipped, while the card
    // itself is still configured.
    if (ver > 0) {
        const u8 vlan = (rec->network_support & em_matrix_card_network_havenetsw) ? kVlanOwnSwitch : kVlanDefault;
        okl_xbar_set_netswitch_vlan(h, static_cast<u16>(rec->slot_id), &vlan, 1);
    }
    syslog(LOG_INFO, "func=[%s]slot%d init_network \n", __func__, static_cast<int>(rec->slot_id));
    const int mac = okl_card_work_auto_set_netmac_rec(rec);
    const int ip = okl_card_work_auto_set_netip_rec(rec);
    // The port reset comes after the MAC and IP calls, so it follows the new settings.
    const int reset = okl_xbar_card_net_operate(h, rec->slot_id, em_matrix_net_port_reset);
    int tcp = okl_xbar_get_card_net_port_fromHW(h, rec->slot_id, em_matrix_net_tcp);
    // A port number that cannot be read is written back as 0, so the error code itself never
    // reaches the card as a port.
    if (tcp < 0)
        tcp = 0;
    const int tcp_rc = okl_xbar_set_card_net_port_information(h, rec->slot_id, em_matrix_net_tcp, tcp);
    int udp = okl_xbar_get_card_net_port_fromHW(h, rec->slot_id, em_matrix_net_udp);
    if (udp < 0)
        udp = 0;
    const int udp_rc = okl_xbar_set_card_net_port_information(h, rec->slot_id, em_matrix_net_udp, udp);
    return mac + ip + reset + tcp_rc + udp_rc;
}

int okl_card_work_init_check_network(CModuleCard *card)
{
    const OBJ_CARD_NET_SETUP rec = okl_card_net_setup_of(card);
    return okl_card_work_init_check_network_rec(&rec);
}

void okl_card_work_init_network(okl_event_param_t *param)
{
    // The length check guards the cast below: a payload of another size is ignored. The payload is
    // not freed here, and a failed retry is logged without queuing another.
    if (param == nullptr || param->val == nullptr || param->len != sizeof(OBJ_CARD_NET_SETUP))
        return;
    const auto *rec = static_cast<const OBJ_CARD_NET_SETUP *>(param->val);
    const int rc = okl_card_work_init_check_network_rec(rec);
    syslog(LOG_INFO, "func=[%s]slot%d network retry = %d", __func__, static_cast<int>(rec->slot_id), rc);
}

// Returns 0 once the event is queued, else -1. The record is copied to the heap because the
// caller's may be gone when the timer fires; the driver handle inside is copied as a pointer and
// must still be valid then.
int okl_card_work_schedule_network_retry(const OBJ_CARD_NET_SETUP *rec)
{
    if (rec == nullptr)
        return -1;
    // The event module frees both with free().
    auto *job = static_cast<okl_event_t *>(std::calloc(1, sizeof(okl_event_t)));
    auto *data = static_cast<OBJ_CARD_NET_SETUP *>(std::malloc(sizeof(OBJ_CARD_NET_SETUP)));
    if (job == nullptr || data == nullptr) {
        // Either allocation may have failed alone; free accepts null, so both are released without
        // a test.
        std::free(job);
        std::free(data);
        syslog(LOG_ERR, "func=[%s]slot%d no memory for the retry", __func__, static_cast<int>(rec->slot_id));
        return -1;
    }
    *data = *rec;
    job->timerid = OKL_EVENT_INVALID;
    job->timecount.tv_sec = hwsrv::kNetRetrySeconds;
    job->timecount.tv_nsec = 0;
    job->param.val = data;
    job->param.len = sizeof(OBJ_CARD_NET_SETUP);
    job->func = okl_card_work_init_network;
    return okl_event_create(job) == OKL_EVENT_INVALID ? -1 : 0;
}
