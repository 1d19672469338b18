// data.communication: the controller's Ethernet interfaces and its serial port.
#include <cstdio>
#include <cstring>

#include "okl_basetool.h"
#include "okl_json_set_param.h"

// Row order matters to apply_eth: it skips row 0, which it checks on its own, and for eth1 it
// stops before row 5, so the members used for eth0 must stay last. The loop bound 8 is written out
// there and has to follow the table's size.
const json_data_t m_okl_json_eth_keytype_list[8] = {
    {"ifname", Json::stringValue, 0}, {"mac", Json::stringValue, 0}, {"ip", Json::stringValue, 0},
    {"mask", Json::stringValue, 0},   {"gate", Json::stringValue, 0}, {"dhcp", Json::intValue, 1},
    {"tcp", Json::intValue, 1}, {"udp", Json::intValue, 1},
};

// The last column decides what may differ: apply_ser lets code -5 pass where it is 1, which here
// is speed alone. A differing databits or parity refuses the whole entry.
const json_data_t m_okl_json_com_keytype_list[6] = {
    {"ifname", Json::stringValue, 0}, {"type", Json::stringValue, 0},  {"speed", Json::intValue, 1},
    {"databits", Json::intValue, 0},  {"stopbits", Json::intValue, 0}, {"parity", Json::intValue, 0},
};

// Drops spaces and tabs wherever they stand, not just at the ends: "10. 0" becomes "10.0". Other
// characters, line ends included, stay.
std::string okl_json_no_blanks(const std::string &s)
{
    std::string r;
    for (const char c : s)
        if (c != ' ' && c != '\t')
            r += c;
    return r;
}

namespace {

// Every member of the upload's entry must exist locally; the first that does not: -6.
void check_extra_members(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    for (const std::string &m : remote.getMemberNames())
        if (!okl_json_member(local, m)) {
            okl_json_log_record_at(st, -6, {m});
            return;
        }
}

// Host address texts as written by the device (blanks ignored), at most 31 characters.
std::string addr_text(const Json::Value &entry, const char *key)
{
    const Json::Value *v = okl_json_member(entry, key);
    return v ? okl_json_no_blanks(okl_json_text(*v, 31)) : std::string();
}

// Checks one interface entry and applies it, returning 0 or the code it logged. Each address is
// validated and stored before the next one is read, so an early return keeps what is already in
// the database. The caller drops the result, so the log is what remains of a failure.
int apply_eth(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    okl_json_debug("func=[%s]\n", __func__);
    int res = okl_json_check_key(local, remote, "ifname", Json::stringValue);
    if (res != 0) {
        okl_json_log_record_at(st, res, {"ifname"});
        return res;
    }
    const std::string ifname = okl_json_text(remote["ifname"], 31);
    const bool eth1 = ifname == "eth1";
    for (size_t i = 1; i < 8; ++i) {
        const json_data_t &row = m_okl_json_eth_keytype_list[i];
        if (eth1 && i >= 5)
            break;
        res = okl_json_check_key(local, remote, row.key, row.valuetype);
        // Code -5, a value that differs, is what the import is here to apply, so it passes.
        // Another non-zero code ends the entry before anything is written.
        if (res != 0 && res != -5) {
            okl_json_log_record_at(st, res, {row.key});
            return res;
        }
    }

    // Without force_flag 1 the addresses and DHCP are left alone, but eth0's two port numbers are
    // still set further down.
    if (st.force_flag == 1) {
        // okl_net_db has a table per interface; only those two names can be tables.
        const bool table_ok = ifname == "eth0" || ifname == "eth1";
        const auto store = [&](const char *member, const char *column, const std::string &value) {
            if (!table_ok || !st.dev->net_db_set_text(ifname, column, value)) {
                okl_json_log_record_at(st, -7, {member});
                return false;
            }
            return true;
        };

        const std::string mac = addr_text(remote, "mac");
        unsigned m[6] = {0, 0, 0, 0, 0, 0};
        const int nm = std::sscanf(mac.c_str(), "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
        // eth0's numbers are kept in st for the comparison a later eth1 entry makes. Entries are
        // handled in upload order, so an eth1 entry placed first is compared with what st held
        // before.
        if (ifname == "eth0") {
            for (int i = 0; i < 6; ++i)
                st.eth0_mac_value[i] = static_cast<int>(m[i]);
        } else {
            // Groups that sscanf can't read stay 0. Requiring six parsed groups keeps such a short
            // text from counting as equal to eth0's address.
            bool same = nm == 6;
            for (int i = 0; i < 6; ++i)
                same = same && static_cast<int>(m[i]) == st.eth0_mac_value[i];
            if (same) {
                okl_json_log_record_at(st, -4, {"mac"});
                return -4;
            }
        }
        if (okl_btool_check_net_arg_str(3, mac.c_str(), "-") != 0) {
            okl_json_log_record_at(st, -4, {"mac"});
            return -4;
        }
        char text[32];
        // The upload separates groups with dashes, the database text with colons: group 0a is
        // stored as 0A, group 7 as 07. Masking holds each group to two digits, so the text needs
        // 18 bytes with its terminator.
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0] & 0xFF, m[1] & 0xFF, m[2] & 0xFF,
                      m[3] & 0xFF, m[4] & 0xFF, m[5] & 0xFF);
        if (!store("mac", "MAC", text))
            return -7;

        const std::string ip = addr_text(remote, "ip");
        okl_json_debug("func=[%s]%s ip =%s", __func__, ifname.c_str(), ip.c_str());
        int a[4] = {0, 0, 0, 0};
        const int na = std::sscanf(ip.c_str(), "%d.%d.%d.%d", &a[0], &a[1], &a[2], &a[3]);
        // The interfaces may not share their first three numbers, whatever the mask says: if eth0
        // begins with 10.0.1, an eth1 text beginning with 10.0.1 gets -4, while one beginning with
        // 10.0.2 goes on to the format check.
        if (ifname == "eth0") {
            std::memcpy(st.eth0_ip_value, a, sizeof a);
        } else if (na == 4 && a[0] == st.eth0_ip_value[0] && a[1] == st.eth0_ip_value[1] &&
                   a[2] == st.eth0_ip_value[2]) {
            okl_json_log_record_at(st, -4, {"ip"});
            return -4;
        }
        if (okl_btool_check_net_arg_str(0, ip.c_str(), ".") != 0) {
            okl_json_log_record_at(st, -4, {"ip"});
            return -4;
        }
        // Written back from the parsed numbers, so leading zeros vanish: 010 is read as decimal
        // 10. Mask and gateway below are stored as uploaded, less their blanks.
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        if (!store("ip", "IP", text))
            return -7;

        const std::string mask = addr_text(remote, "mask");
        if (okl_btool_check_net_arg_str(1, mask.c_str(), ".") != 0) {
            okl_json_log_record_at(st, -4, {"mask"});
            return -4;
        }
        if (!store("mask", "MASK", mask))
            return -7;
        const std::string gate = addr_text(remote, "gate");
        if (okl_btool_check_net_arg_str(2, gate.c_str(), ".") != 0) {
            okl_json_log_record_at(st, -4, {"gate"});
            return -4;
        }
        if (!store("gate", "GATEWAY", gate))
            return -7;
    }

    if (ifname == "eth0") {
        const int dhcp = remote["dhcp"].asInt();
        const int tcp = remote["tcp"].asInt();
        const int udp = remote["udp"].asInt();
        if (dhcp != 0 && dhcp != 1) {
            okl_json_log_record_at(st, -4, {"dhcp"});
            return -4;
        }
        // Port 80 is refused for TCP alone. With tcp 5000, udp 5000 gets -4 while udp 80 passes.
        // Addresses stored above stay stored when a port is refused.
        if (tcp < 1 || tcp > 65535 || tcp == 80) {
            okl_json_log_record_at(st, -4, {"tcp"});
            return -4;
        }
        if (udp < 1 || udp > 65535 || udp == tcp) {
            okl_json_log_record_at(st, -4, {"udp"});
            return -4;
        }
        // A failed DHCP write is logged but doesn't stop the entry: the lease is still removed and
        // the ports are still set.
        if (st.force_flag == 1) {
            if (!st.dev->net_db_set_int(ifname, "DHCP", dhcp))
                okl_json_log_record_at(st, -7, {"dhcp"});
            st.dev->remove_dhcp_lease(ifname);
        }
        st.dev->run_ifcfg(ifname, "TCP_PORT", tcp);
        okl_json_debug("func=[%s]run:%s", __func__, ("okl_ifcfg eth0 TCP_PORT " + std::to_string(tcp)).c_str());
        st.dev->run_ifcfg(ifname, "UDP_PORT", udp);
        okl_json_debug("func=[%s]run:%s", __func__, ("okl_ifcfg eth0 UDP_PORT " + std::to_string(udp)).c_str());
    }
    // Comes last, so an unknown member is logged without holding back the settings applied above,
    // and the result stays 0.
    check_extra_members(st, local, remote);
    return 0;
}

int apply_ser(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    okl_json_debug("func=[%s]\n", __func__);
    for (const json_data_t &row : m_okl_json_com_keytype_list) {
        const int res = okl_json_check_key(local, remote, row.key, row.valuetype);
        if (res != 0 && !(res == -5 && row.set_flag == 1)) {
            okl_json_log_record_at(st, res, {row.key});
            return res;
        }
    }
    const int speed = remote["speed"].asInt();
    okl_json_debug("func=[%s]ifname =[%s];speed=%d \n", __func__, okl_json_text(remote["ifname"], 31).c_str(), speed);
    if (speed != 9600 && speed != 19200 && speed != 38400 && speed != 57600 && speed != 115200) {
        okl_json_log_record_at(st, -4, {"speed"});
        return -4;
    }
    // A failing rate change is logged, yet the entry still returns 0 and its members are still
    // checked.
    if (!st.dev->set_uart_rate(speed))
        okl_json_log_record_at(st, -7, {"speed"});
    check_extra_members(st, local, remote);
    return 0;
}

// The upload entry's "ifname" (0), or the code recorded for it.
int entry_ifname(OBJ_JSON_ANLYZ &st, const Json::Value &entry, std::string &ifname)
{
    const Json::Value *v = nullptr;
    const int res = okl_json_need(entry, "ifname", Json::stringValue, -9, -11, &v);
    if (res != 0) {
        okl_json_log_record_at(st, res, {"ifname"});
        return res;
    }
    ifname = okl_json_text(*v, v->asString().size());
    return 0;
}

// Both sides of a block are arrays: else -11 for the imported one, -12 for the device's
// (logged).
int both_arrays(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    if (!remote.isArray()) {
        okl_json_log_record(st, -11);
        return -11;
    }
    if (!local.isArray()) {
        okl_json_log_record(st, -12);
        return -12;
    }
    return 0;
}

// fn(index, entry, ifname) for every imported entry with a valid ifname, each under its
// index in the log's key path.
template <typename Fn>
void each_entry(OBJ_JSON_ANLYZ &st, const Json::Value &remote, Fn fn)
{
    for (Json::ArrayIndex n = 0; n < remote.size(); ++n) {
        // The key added here is freed at the foot of the loop. Callbacks that return early rely on
        // that, and must leave the path as they found it.
        okl_json_log_handle_key_add(st, std::to_string(n));
        const Json::Value &entry = remote[n];
        std::string ifname;
        if (entry_ifname(st, entry, ifname) == 0)
            fn(n, entry, ifname);
        okl_json_log_handle_key_free(st, 1);
    }
}

// The device's entry named ifname and its index; null when there is none (logged -6). An
// ifname that is not a text ends the search (logged -12); a missing one is logged -10 when
// log_missing.
const Json::Value *find_local(OBJ_JSON_ANLYZ &st, const Json::Value &local, const std::string &ifname,
                              bool log_missing, Json::ArrayIndex &at)
{
    for (Json::ArrayIndex i = 0; i < local.size(); ++i) {
        const Json::Value *li = okl_json_member(local[i], "ifname");
        if (!li) {
            if (log_missing)
                okl_json_log_record_at(st, -10, {"ifname"});
            continue;
        }
        if (!li->isString()) {
            // Breaking out falls through to the -6 record below, so this case leaves two records.
            okl_json_log_record_at(st, -12, {"ifname"});
            break;
        }
        if (li->asString() == ifname) {
            // The first match wins. The index is written on a match only, and the returned pointer
            // refers into local.
            at = i;
            return &local[i];
        }
    }
    okl_json_log_record(st, -6);
    return nullptr;
}

}  // namespace

// Returns 0 once both sides are arrays, whatever happens to single entries. Unlike the serial
// block it passes unchanged entries on too, so with force_flag 1 an unchanged eth0 still leaves
// its addresses in st for the eth1 comparison.
int okl_json_block_comm_eth(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    const int rc = both_arrays(st, local, remote);
    if (rc != 0)
        return rc;
    each_entry(st, remote, [&](Json::ArrayIndex, const Json::Value &entry, const std::string &ifname) {
        Json::ArrayIndex at = 0;
        if (const Json::Value *match = find_local(st, local, ifname, true, at))
            apply_eth(st, *match, entry);
    });
    return 0;
}

int okl_json_block_comm_ser(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    const int rc = both_arrays(st, local, remote);
    if (rc != 0)
        return rc;
    // Inside the lambda __func__ would name the call operator, so the outer name is captured for
    // the messages.
    const char *func = __func__;
    each_entry(st, remote, [&](Json::ArrayIndex n, const Json::Value &entry, const std::string &ifname) {
        Json::ArrayIndex local_index = 0;
        const Json::Value *match = find_local(st, local, ifname, false, local_index);
        if (!match)
            return;
        okl_json_debug("func=[%s]compare port load_index =[%u],local_index=[%u],ifnameid =[%s]\n", func, n,
                       local_index, ifname.c_str());
        if (!(*match == entry))
            apply_ser(st, *match, entry);
        okl_json_debug("func=[%s]compare over\n", func);
    });
    return 0;
}
