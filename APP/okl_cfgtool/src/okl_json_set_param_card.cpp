// data.card: stopping the main application, comparing the cards, card network settings.
#include <cstdio>

#include "okl_basetool.h"
#include "okl_json_set_param.h"

// compare_card walks rows 2 to 5 by index, name through dlink, so inserting or moving a row means
// changing its loop. It checks type and Ethernet by name, because they need their own treatment.
const json_data_t m_okl_json_card_keytype_list[7] = {
    {"slot", Json::stringValue, 0}, {"type", Json::intValue, 0},       {"name", Json::stringValue, 0},
    {"fw_info", Json::arrayValue, 0}, {"portnumber", Json::intValue, 0}, {"dlink", Json::intValue, 0},
    {"Ethernet", Json::arrayValue, 0},
};

namespace {

const char kCfgFileNotice[] = "#EXT-ECHO-CMD EXT-CFGFILE,2\r\n";

// Compares one remote card entry with the local one and stops at the first difference, recording
// it. A non-zero result makes the caller mark the slot. Differing network settings do not count as
// a mismatch: they are applied to the card and the result stays 0.
int compare_card(OBJ_JSON_ANLYZ &st, u32 slot, const Json::Value &local, const Json::Value &remote)
{
    int res = okl_json_check_key(local, remote, "type", Json::intValue);
    // Both 0 and -5 prove that the remote type is an integer, so asInt cannot throw. A remote type
    // of -1 or -2 then replaces the result, even when the local document holds the same value, so
    // a card in that state is reported although the two sides agree.
    if (res == 0 || res == -5) {
        const int type = remote["type"].asInt();
        if (type == -1)
            res = -1;
        else if (type == -2)
            res = -2;
    }
    if (res != 0) {
        okl_json_log_record_at(st, res, {"type"});
        return res;
    }
    for (size_t i = 2; i <= 5; ++i) {
        const json_data_t &row = m_okl_json_card_keytype_list[i];
        res = okl_json_check_key(local, remote, row.key, row.valuetype);
        if (res != 0) {
            okl_json_debug("func=[%s]key=%s type=%d,err=%d\n", __func__, row.key, static_cast<int>(row.valuetype), res);
            okl_json_log_record_at(st, res, {row.key});
            return res;
        }
    }
    res = okl_json_check_key(local, remote, "Ethernet", Json::arrayValue);
    const Json::Value *eth = okl_json_member(remote, "Ethernet");
    // Any result other than 0 leads here, including a local side without Ethernet, as long as the
    // remote array has an element. Only the first element is applied, and any failure is recorded
    // as -7 whatever its code was.
    if (res != 0 && eth && eth->isArray() && eth->size() >= 1) {
        okl_json_debug("func=[%s]card Ethernet\n", __func__);
        const int code = json_opt_update_card_ethnet(st, slot, (*eth)[0]);
        if (code != 0) {
            okl_json_debug("func=[%s]code=%d\n", __func__, code);
            okl_json_log_record_at(st, -7, {"Ethernet"});
        }
    }
    return 0;
}

// Parses n numbers with fmt; n == 6 selects the unsigned array because %X needs unsigned targets,
// while %d needs int. A hex field 1F gives 31. out is written only after all n fields have
// matched.
bool read_bytes(const Json::Value &v, const char *fmt, int n, u8 *out)
{
    if (!v.isString())
        return false;
    const std::string text = okl_json_text(v, 63);
    int f[6] = {0, 0, 0, 0, 0, 0};
    unsigned u[6] = {0, 0, 0, 0, 0, 0};
    int got;
    if (n == 6) {
        got = std::sscanf(text.c_str(), fmt, &u[0], &u[1], &u[2], &u[3], &u[4], &u[5]);
        for (int i = 0; i < 6; ++i)
            f[i] = static_cast<int>(u[i]);
    } else {
        got = std::sscanf(text.c_str(), fmt, &f[0], &f[1], &f[2], &f[3]);
    }
    if (got != n)
        return false;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<u8>(f[i] & 0xFF);
    return true;
}

bool read_port(const Json::Value &v, u16 &port)
{
    if (v.type() == Json::intValue || v.type() == Json::uintValue) {
        port = static_cast<u16>(v.asLargestUInt() & 0xFFFF);
        return v.type() == Json::uintValue || v.asLargestInt() >= 0;
    }
    return false;
}

}  // namespace

// The card's network settings, each library result only logged: 0, -5 no session, -2 slot
// out of range or card not normal or without network support.
int okl_xbar_opt_set_slot_ethnet(OBJ_JSON_ANLYZ &st, u32 slot, const u8 *mac, const u8 *ip, const u8 *mask,
                                 const u8 *gate, u16 tcp, u16 udp)
{
    // All refusals come before the first setter, so a card that is refused has had nothing
    // changed.
    if (!st.dev->has_session())
        return -5;
    if (slot < 1 || slot > st.slots())
        return -2;
    OKL_XBAR_OBJ_CARD card {};
    if (st.dev->card_information(slot, &card) != 0)
        return -2;
    if (card.card_status != em_matrix_card_normal || card.network_support != em_matrix_card_network_enable)
        return -2;
    int r = st.dev->set_card_mac(slot, mac);
    okl_json_debug("func=[%s]Slot[%u] MAC[%02X-%02X-%02X-%02X-%02X-%02X], return = %d\n", __func__, slot, mac[0], mac[1],
                   mac[2], mac[3], mac[4], mac[5], r);
    r = st.dev->set_card_ip(slot, ip);
    okl_json_debug("func=[%s]Slot[%u] IP[%d.%d.%d.%d], return = %d\n", __func__, slot, ip[0], ip[1], ip[2], ip[3], r);
    r = st.dev->set_card_mask(slot, mask);
    okl_json_debug("func=[%s]Slot[%u] MASK[%d.%d.%d.%d], return = %d\n", __func__, slot, mask[0], mask[1], mask[2],
                   mask[3], r);
    r = st.dev->set_card_gate(slot, gate);
    okl_json_debug("func=[%s]Slot[%u] GATE[%d.%d.%d.%d], return = %d\n", __func__, slot, gate[0], gate[1], gate[2],
                   gate[3], r);
    r = st.dev->set_card_net_port(slot, em_matrix_net_tcp, tcp);
    okl_json_debug("func=[%s]Slot[%u] TCP_PORT[%d], return = %d\n", __func__, slot, tcp, r);
    r = st.dev->set_card_net_port(slot, em_matrix_net_udp, udp);
    okl_json_debug("func=[%s]Slot[%u] UDP_PORT[%d], return = %d\n", __func__, slot, udp, r);
    // The reset request goes out last, once all the addresses and both ports have been sent. As
    // with the setters, its result is only logged and the function still returns 0.
    r = st.dev->card_net_operate(slot, em_matrix_net_port_reset);
    okl_json_debug("func=[%s]Slot[%u] RESET NET, return = %d", __func__, slot, r);
    return 0;
}

// Gives -1 when a needed member is missing or null or the interface is not eth0, and -2 when a
// value cannot be read. Everything is parsed before the device is called, so one bad field leaves
// the card's settings untouched.
int json_opt_update_card_ethnet(OBJ_JSON_ANLYZ &st, u32 slot, const Json::Value &eth)
{
    static const char *const kNeeded[] = {"ifname", "mac", "ip", "mask", "gate", "udp", "tcp"};
    for (const char *k : kNeeded) {
        const Json::Value *m = okl_json_member(eth, k);
        if (!m || m->isNull())
            return -1;
    }
    if (!eth["ifname"].isString() || eth["ifname"].asString() != "eth0")
        return -1;
    u8 mac[6], ip[4], mask[4], gate[4];
    u16 tcp = 0, udp = 0;
    // The four arrays have no initial value. The chain stops and returns at the first failed read,
    // so an unfilled array is not passed on.
    if (!read_bytes(eth["mac"], "%02X-%02X-%02X-%02X-%02X-%02X", 6, mac) ||
        !read_bytes(eth["ip"], "%d.%d.%d.%d", 4, ip) || !read_bytes(eth["mask"], "%d.%d.%d.%d", 4, mask) ||
        !read_bytes(eth["gate"], "%d.%d.%d.%d", 4, gate) || !read_port(eth["tcp"], tcp) || !read_port(eth["udp"], udp))
        return -2;

    return okl_xbar_opt_set_slot_ethnet(st, slot, mac, ip, mask, gate, tcp, udp);
}

// Announces the import, stops the main application and then compares each remote card with the
// local one of the same slot. The stop comes before the type checks, so it happens even when the
// card block is malformed. It returns 0 on every path, so the data walk goes on to port.
int okl_json_block_data_card(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    // The clients hear of the import before the main application goes down.
    if (!st.dev->write_command_fifo(kCfgFileNotice))
        okl_json_debug("func=[%s]command FIFO not written (no FIFO or no reader)\n", __func__);
    // Leaves three seconds between the notice and the stop script, so that clients can still
    // receive it. The wait also applies when the notice could not be written.
    st.dev->sleep_ms(3000);
    st.dev->run_stop_script();
    st.app_run_flag = 0;

    if (!remote.isArray()) {
        okl_json_log_record(st, -11);
        return 0;
    }
    if (!local.isArray()) {
        okl_json_log_record(st, -12);
        return 0;
    }
    for (const Json::Value &entry : remote) {
        const Json::Value *slotv = nullptr;
        const int need = okl_json_need(entry, "slot", Json::intValue, -9, -11, &slotv);
        if (need != 0) {
            // No usable slot number is known here, so "-1" takes its place in the path, as in
            // /data.card.-1.slot.
            okl_json_log_record_at(st, need, {"-1", "slot"});
            continue;
        }
        const int slot = slotv->asInt();
        const std::string sname = std::to_string(slot);
        // From here on the slot is within 1 to slots(), which the cast to u32 and the index slot -
        // 1 below depend on.
        if (slot < 1 || slot > st.slots()) {
            okl_json_log_record_at(st, -4, {sname, "slot"});
            continue;
        }
        // The slot joins the path for all later records of this entry, as in /data.card.3.type. It
        // is removed at the end of the loop body, so do not leave the body early in between.
        okl_json_log_handle_key_add(st, sname);
        const Json::Value *match = nullptr;
        // The first local element with this slot wins. An element without an integer slot ends the
        // search, and the entry then gets -6 as well as -12.
        for (const Json::Value &l : local) {
            const Json::Value *ls = okl_json_member(l, "slot");
            if (!ls || !okl_json_is_int(*ls)) {
                okl_json_log_record_at(st, -12, {"-1", "slot"});
                break;
            }
            if (ls->asInt() == slot) {
                match = &l;
                break;
            }
        }
        if (!match) {
            okl_json_log_record(st, -6);
        } else {
            const int res = compare_card(st, static_cast<u32>(slot), *match, entry);
            // card_flag is indexed from 0 and slots from 1. The size test covers a vector shorter
            // than the slot count. Only a failed comparison marks the slot; a card with no local
            // match is just recorded.
            if (res != 0 && static_cast<size_t>(slot - 1) < st.card_flag.size())
                st.card_flag[slot - 1] = 0xFB;
            okl_json_debug("func=[%s]compare over res=[%d]\n", __func__, res);
        }
        okl_json_log_handle_key_free(st, 1);
    }
    okl_btool_print_buffer(st.card_flag.data(), static_cast<int>(st.card_flag.size()));
    return 0;
}
