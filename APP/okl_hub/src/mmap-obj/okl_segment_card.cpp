// Card segments.
#include "okl_segment_card.h"

#include <syslog.h>

#include <cstring>
#include <memory>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"

// Keeps one mapped segment per card slot, holding a JSON fragment with the card's type, firmware
// version, link mode and network settings as read through the matrix handle. Create sizes the
// shared list and maps the files, and the build functions then fill them. Later changes either
// rebuild a whole slot or replace single network values in place, which the locator finds by a key
// such as Ethernet|0|ip. Network updates can also append a matching command line to the caller's
// note. Slots count from 1, and slot lookups find nothing before create or after destroy.
const char *const okl_c_cfgf_update_cfgfile_card_Ethernet_name[7] = {"mac", "ip",  "mask", "gate",
                                                                     "tcp", "udp", "dhcp"};
// Indexed by the same selector as the member names above, so both tables must keep the same order.
const char *const okl_c_cfgf_update_cfgfile_card_Ethernet_q7cmd[7] = {
    "ext-net-mac", "ext-net-ip", "ext-net-mask", "ext-net-gate", "ext-eth-port,tcp", "ext-eth-port,udp", "ext-net-dhcp"};

namespace {
std::unique_ptr<OKL_BMMAP_SEGMENT_OBJ[]> segment_obj_card_list;
u32 okl_segment_card_total_number = 0;

OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

OKL_BMMAP_SEGMENT_OBJ *segment(u32 slot)
{
    // Slot 0, slots past the count and calls without a list all give null; callers rely on this as
    // their range check.
    if (!segment_obj_card_list || slot < 1 || slot > okl_segment_card_total_number)
        return nullptr;
    return &segment_obj_card_list[slot - 1];
}

// Starts at zero, so an address that a call leaves unfilled is shown as zeros.
struct Addresses {
    u8 ip[4] = {0, 0, 0, 0};
    u8 mask[4] = {0, 0, 0, 0};
    u8 gate[4] = {0, 0, 0, 0};
};

Addresses read_addresses(u32 slot)
{
    Addresses a;
    okl_xbar_get_card_ip(handle(), slot, a.ip);
    okl_xbar_get_card_mask(handle(), slot, a.mask);
    okl_xbar_get_card_gate(handle(), slot, a.gate);
    return a;
}

std::string padded(const u8 *a) { return okl_fmt("%03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]); }
// The unpadded form is for command lines; the segment text uses the padded one.
std::string plain(const u8 *a) { return okl_fmt("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }

std::string net_config(u32 slot, const Addresses &a)
{
    return okl_fmt("net-config,%u,%s,%s,%s\r", slot, plain(a.ip).c_str(), plain(a.mask).c_str(),
                   plain(a.gate).c_str());
}
}  // namespace

int okl_cfgf_build_cfgfile_card_network(std::string *out, u32 slot)
{
    if (out == nullptr || handle() == nullptr)
        return -1;
    // Any result below 1, errors included, gives an empty array, which leaves no eth0 object for
    // the locator to find.
    if (okl_xbar_get_card_infor_network(handle(), slot) < 1) {
        *out = "\"Ethernet\":[]";
        return static_cast<int>(out->size());
    }
    u8 mac[6] = {0, 0, 0, 0, 0, 0};
    okl_xbar_get_card_mac(handle(), slot, mac);
    // Addresses are written padded and ports five characters wide, the same forms the later
    // in-place edits use, so the lengths match. Port 80 is written with three leading spaces,
    // which JSON allows before a number.
    const Addresses a = read_addresses(slot);
    *out = okl_fmt("\"Ethernet\":[{\"ifname\":\"eth0\",\"mac\":\"%02X-%02X-%02X-%02X-%02X-%02X\",", mac[0], mac[1],
                   mac[2], mac[3], mac[4], mac[5]);
    *out += okl_fmt("\"ip\":\"%s\",", padded(a.ip).c_str());
    *out += okl_fmt("\"mask\":\"%s\",", padded(a.mask).c_str());
    *out += okl_fmt("\"gate\":\"%s\",", padded(a.gate).c_str());
    *out += okl_fmt("\"tcp\":%5d,\"udp\":%5d}]", okl_xbar_get_card_net_port(handle(), slot, em_matrix_net_tcp),
                    okl_xbar_get_card_net_port(handle(), slot, em_matrix_net_udp));
    return static_cast<int>(out->size());
}

int okl_cfgf_bulid_cfgfile_card(std::string *out, u32 slot)
{
    if (out == nullptr || handle() == nullptr)
        return -1;
    const int type = okl_xbar_get_card_infor_typeid(handle(), slot);
    char name[64] = {0};
    std::string shown;
    // A type without a name is shown by its low byte in hex, so type 5 becomes ID_05; the "type"
    // member still carries the full number.
    if (okl_xbar_get_cardtype_name(type, name, sizeof name) > 0)
        shown = okl_json_escape(name);
    else
        shown = okl_fmt("ID_%02X", static_cast<unsigned>(type) & 0xFFu);
    *out = okl_fmt("\"slot\":%u,\"type\":%d,\"name\":\"%s\",", slot, type, shown.c_str());
    // The version packs major and minor into two bytes, so 0x0102 reads as 1.2; the build number
    // comes from its own call.
    const int ver = okl_xbar_get_card_infor_version(handle(), slot);
    *out += okl_fmt("\"fw_info\":[{\"type\":\"cpu\",\"version\":\"%d.%d.%d\"}],", (ver >> 8) & 0xFF, ver & 0xFF,
                    okl_xbar_get_card_infor_ver_build(handle(), slot));
    // A mode that is neither of the two gets "dlink":-1, which keeps it apart from the real values
    // 0 and 1.
    switch (okl_xbar_get_card_infor_linkmode(handle(), slot)) {
    case em_matrix_card_slink:
        *out += "\"portnumber\":2,\"dlink\":0,";
        break;
    case em_matrix_card_dlink:
        *out += "\"portnumber\":1,\"dlink\":1,";
        break;
    default:
        *out += "\"portnumber\":0,\"dlink\":-1,";
        break;
    }
    // The Ethernet array must stay the last member: the locator's end mark "}]}" is the end of
    // this array plus the brace that the segment puts behind the fragment.
    std::string net;
    okl_cfgf_build_cfgfile_card_network(&net, slot);
    *out += net;
    return static_cast<int>(out->size());
}

// Writes the same members as a working card, with the negative code in "type" and the rest empty,
// so the shape of a slot's object does not depend on its state.
int okl_cfgf_bulid_cfgfile_errorcard(std::string *out, u32 slot, int error_code)
{
    if (out == nullptr)
        return -1;
    *out = okl_fmt("\"slot\":%u,\"type\":%d,\"name\":\"\",\"fw_info\":[],\"portnumber\":0,\"dlink\":-1,\"Ethernet\":[]",
                   slot, error_code);
    return static_cast<int>(out->size());
}

int okl_cfgf_build_cfgfile_card(std::string *out, u32 slot)
{
    // Only a card in normal state is queried for details. The four listed states give type -2, and
    // any other status gives -3.
    switch (okl_xbar_get_card_infor_workstatus(handle(), slot)) {
    case em_matrix_card_normal:
        return okl_cfgf_bulid_cfgfile_card(out, slot);
    case em_matrix_card_init:
    case em_matrix_card_power_down:
    case em_matrix_card_uart_error:
    case em_matrix_card_iap:
        return okl_cfgf_bulid_cfgfile_errorcard(out, slot, -2);
    default:
        return okl_cfgf_bulid_cfgfile_errorcard(out, slot, -3);
    }
}

int okl_segment_card_create(void)
{
    if (handle() == nullptr)
        return -1;
    okl_segment_card_total_number = matrixObj.slot_total_number;
    // The records start zeroed, and a zero segment_size stands for the default file size. Destroy
    // must come before a second create, because replacing the list frees the records without
    // releasing their maps.
    segment_obj_card_list = std::make_unique<OKL_BMMAP_SEGMENT_OBJ[]>(okl_segment_card_total_number);
    int rc = 0;
    // A failed slot does not stop the loop; the combined result is 0 only when every slot
    // succeeded.
    for (u32 s = 1; s <= okl_segment_card_total_number; ++s)
        rc |= okl_basemmap_create(okl_fmt("card_%u_cfg.segment", s).c_str(), &segment_obj_card_list[s - 1]);
    return rc;
}

void okl_segment_card_destroy(void)
{
    // The maps must be released before the list that holds their records. With the count then at
    // 0, a repeated call does nothing.
    for (u32 s = 1; s <= okl_segment_card_total_number && segment_obj_card_list; ++s)
        okl_basemmap_destroy(&segment_obj_card_list[s - 1]);
    segment_obj_card_list.reset();
    okl_segment_card_total_number = 0;
}

int okl_segment_card_config_build_slot(u32 slot)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(slot);
    if (seg == nullptr || !okl_basemmap_is_mapped(seg))
        return -1;
    std::string text;
    // A builder that reports failure is replaced by the error text, so the slot still gets a
    // complete object.
    if (okl_cfgf_build_cfgfile_card(&text, slot) < 0)
        okl_cfgf_bulid_cfgfile_errorcard(&text, slot, -3);
    // Every build failure, including a fragment that does not fit, is reported as -1.
    return okl_basemmap_build(seg, text) == 0 ? 0 : -1;
}

int okl_segment_card_config_build(void)
{
    if (handle() == nullptr)
        return -1;
    int rc = 0;
    for (u32 s = 1; s <= okl_segment_card_total_number; ++s)
        rc |= okl_segment_card_config_build_slot(s);
    return rc;
}

// Rebuilds the whole slot, unlike the network updates, which touch single values; the unnamed
// string parameter receives nothing.
int okl_segment_card_update(u32 slot, std::string *)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(slot);
    if (seg == nullptr || !okl_basemmap_is_mapped(seg))
        return -1;
    okl_basemmap_clear(seg);
    return okl_segment_card_config_build_slot(slot);
}

// Finds one value inside the eth0 object. It splits the key, narrows the text to that object, then
// looks up the member there and returns the value's length with its place.
int okl_mmapjson_card_ethnet_get_string(char *data, const char *key, char **place)
{
    if (key == nullptr || place == nullptr)
        return -2;
    int eth = -1;
    char member[64] = {0};
    // Both the number and the member name must be present, and only interface 0 is accepted;
    // Ethernet|0|mask gives eth 0 and member "mask". The width of 63 leaves room for the zero byte
    // in member.
    if (sscanf(key, "Ethernet|%d|%63s", &eth, member) != 2 || eth != 0)
        return -1;
    *place = nullptr;
    if (std::strlen(key) >= 61)
        return -2;
    char *start = data;
    char *end = nullptr;
    // Narrowing the range first keeps the search away from members elsewhere in the slot's text. A
    // slot with an empty Ethernet array ends here with -9.
    if (okl_basemmap_get_range_point(&start, &end, "{\"ifname\":\"eth0\"", "}]}") < 1)
        return -9;
    char *at = okl_basemmap_get_json_obj_start(start, end, member);
    if (at == nullptr)
        return -1;
    return okl_basemmap_get_json_obj_value(at, end, place);
}

// Reads one setting from the matrix, replaces it in the segment and, when note is given, appends
// the command that carries it. Returns the appended length, 0 without a note, or a negative code
// when the slot, selector or reading fails.
int okl_segment_card_update_comm_ethnet(u32 slot, int selector, std::string *note)
{
    syslog(LOG_DEBUG, "func=[%s]slot_id=%u; update_flag=%d;\n", __func__, slot, selector);
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(slot);
    if (seg == nullptr || okl_basemmap_get_file_data_point(seg) == nullptr)
        return -1;
    // This check must come before the name tables are indexed with the selector.
    if (selector < em_seg_update_card_eth0_mac || selector > em_seg_update_card_eth0_udpport)
        return -1;
    const std::string key = okl_fmt("Ethernet|0|%s", okl_c_cfgf_update_cfgfile_card_Ethernet_name[selector]);
    std::string value;
    Addresses a;
    if (selector == em_seg_update_card_eth0_mac) {
        u8 mac[6];
        if (okl_xbar_get_card_mac(handle(), slot, mac) < 0)
            return -2;
        value = okl_fmt("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    } else if (selector <= em_seg_update_card_eth0_gateway) {
        // target points into a, so the address read here serves both the segment value and the
        // net-config line.
        u8 *target = selector == em_seg_update_card_eth0_ip ? a.ip
                     : selector == em_seg_update_card_eth0_mask ? a.mask
                                                                : a.gate;
        int rc = selector == em_seg_update_card_eth0_ip ? okl_xbar_get_card_ip(handle(), slot, target)
                 : selector == em_seg_update_card_eth0_mask ? okl_xbar_get_card_mask(handle(), slot, target)
                                                            : okl_xbar_get_card_gate(handle(), slot, target);
        // Only a failure to read the requested address ends the update; the results of the two
        // companion reads below are not checked.
        if (rc < 0)
            return -2;
        // The other two addresses are read because net-config always sends the full set.
        if (selector != em_seg_update_card_eth0_ip)
            okl_xbar_get_card_ip(handle(), slot, a.ip);
        if (selector != em_seg_update_card_eth0_mask)
            okl_xbar_get_card_mask(handle(), slot, a.mask);
        if (selector != em_seg_update_card_eth0_gateway)
            okl_xbar_get_card_gate(handle(), slot, a.gate);
        value = padded(target);
    } else {
        const int port = okl_xbar_get_card_net_port(
            handle(), slot, selector == em_seg_update_card_eth0_tcpport ? em_matrix_net_tcp : em_matrix_net_udp);
        if (port < 0)
            return -2;
        value = okl_fmt("%5d", port);
    }
    syslog(LOG_DEBUG, "func=[%s]%s = %s; \n", __func__, key.c_str(), value.c_str());
    std::string text;
    if (note) {
        // MAC and ports have commands of their own, such as ext-net-mac,3,00-11-22-33-44-55, while
        // an address change sends the whole net-config line. The value is the same text that goes
        // into the segment, padding included.
        if (selector == em_seg_update_card_eth0_mac || selector >= em_seg_update_card_eth0_tcpport)
            text = okl_fmt("%s,%u,%s\r", okl_c_cfgf_update_cfgfile_card_Ethernet_q7cmd[selector], slot, value.c_str());
        else
            text = net_config(slot, a);
    }
    // The result of the edit is only logged; the function's return value describes the note.
    const int rc = okl_basemmap_set_segment_string(seg, okl_mmapjson_card_ethnet_get_string, key.c_str(),
                                                   value.c_str(), 0);
    syslog(LOG_DEBUG, "func=[%s]set_segment_string() = %d; \n", __func__, rc);
    if (note == nullptr)
        return 0;
    *note += text;
    return static_cast<int>(text.size());
}

// Refreshes IP, mask and gateway together from one reading and appends a single net-config line
// for all three, where separate updates would each append one.
int okl_segment_card_update_card_ethnet(u32 slot, std::string *note)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(slot);
    if (seg == nullptr || okl_basemmap_get_file_data_point(seg) == nullptr)
        return -1;
    const Addresses a = read_addresses(slot);
    const u8 *values[3] = {a.ip, a.mask, a.gate};
    const char *members[3] = {"ip", "mask", "gate"};
    // The three edits are independent, so one that fails does not hold back the next.
    for (int i = 0; i < 3; ++i) {
        const std::string key = okl_fmt("Ethernet|0|%s", members[i]);
        const std::string value = padded(values[i]);
        syslog(LOG_DEBUG, "func=[%s]%s = %s; \n", __func__, key.c_str(), value.c_str());
        const int rc = okl_basemmap_set_segment_string(seg, okl_mmapjson_card_ethnet_get_string, key.c_str(),
                                                       value.c_str(), 0);
        syslog(LOG_DEBUG, "func=[%s]set_segment_string() = %d; \n", __func__, rc);
    }
    if (note == nullptr)
        return 0;
    const std::string text = net_config(slot, a);
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_card_update_network(u32 slot, int selector, std::string *note)
{
    if (!segment_obj_card_list || handle() == nullptr || segment(slot) == nullptr)
        return -1;
    // Selectors from MAC to UDP port change one value, em_seg_update_card_eth0_eth changes the
    // three addresses at once, and anything else returns -1.
    if (selector >= em_seg_update_card_eth0_mac && selector <= em_seg_update_card_eth0_udpport)
        return okl_segment_card_update_comm_ethnet(slot, selector, note);
    if (selector == em_seg_update_card_eth0_eth)
        return okl_segment_card_update_card_ethnet(slot, note);
    return -1;
}

// Writes the fragment without braces of its own, which the caller supplies; a slot outside the
// list returns -2 and writes nothing.
int okl_segment_card_writefile(FILE *fp, u32 slot)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(slot);
    if (seg == nullptr)
        return -2;
    return okl_basemmap_writefile(fp, seg);
}
