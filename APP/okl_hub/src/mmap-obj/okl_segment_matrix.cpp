// The matrix and communication segment.
#include "okl_segment_matrix.h"

#include <cstring>

#include "okl_baseshelltool.h"
#include "okl_hub_text.h"
#include "okl_nlv_dbtable.h"

// Builds the JSON text of the matrix and communication objects, keeps it in one mapped segment and
// rewrites single members when a setting changes. A full build joins both objects and replaces the
// content. An update reads the fresh value from the device table or the shell tool, finds the
// member through one of the two get_string functions, overwrites it and appends a line ending in a
// carriage return to the caller's note. Creation must come first, then a build, because updates
// refuse a segment whose format check fails. The lookups match the builders' literal punctuation,
// so both sides must change together.
const char *const okl_c_cfgf_build_cfgfile_comm_Ethernet_name[7] = {"mac", "ip",  "mask", "gate",
                                                                    "tcp", "udp", "dhcp"};
// Indexed by the same flag as the names above. The two port entries already hold a comma, so a TCP
// port of 5000 is told as "eth-port,tcp,5000".
const char *const okl_c_cfgf_build_cfgfile_comm_Ethernet_q7cmd[7] = {"net-mac",      "net-ip",       "net-mask",
                                                                     "net-gate",     "eth-port,tcp", "eth-port,udp",
                                                                     "net-dhcp"};

namespace {
// The one object behind the create, build, update, write and destroy functions below.
OKL_BMMAP_SEGMENT_OBJ segment_obj_matrix{};

// A device-row text, trailing blanks removed ("" when it cannot be read).
std::string device_text(int (*read)(int, char *, int))
{
    char area[64] = {0};
    // A failed read may leave part of a text in the buffer, so it is cut to empty.
    if (read(0, area, sizeof area) < 0)
        area[0] = '\0';
    okl_basemmap_delete_string_right_blank(area);
    return area;
}

// Whatever is neither model nor name falls through to sn, so a caller with an outside selector
// must check its range first, as okl_segment_matrix_update_base does.
std::string device_text_of(int selector)
{
    switch (selector) {
    case em_seg_update_matrix_model:
        return device_text(okl_nlvdb_device_get_model);
    case em_seg_update_matrix_name:
        return device_text(okl_nlvdb_device_get_name);
    default:
        return device_text(okl_nlvdb_device_get_sn);
    }
}

// A network value as the tool prints it, colons turned into hyphens; "" when none.
std::string ifcfg(int eth, int flag, int *rc = nullptr)
{
    char area[64] = {0};
    const int n = okl_shell_get_ifcfg(eth, flag, area, sizeof area);
    // Hands out the tool's raw result, because the returned text alone cannot tell a failure from
    // an empty value; the update code takes a result below 1 as no value.
    if (rc)
        *rc = n;
    if (n < 0)
        return "";
    // One character replaces another, so the length stays the same: "00:1A:2B" becomes "00-1A-2B".
    for (char *p = area; *p; ++p)
        if (*p == ':')
            *p = '-';
    return area;
}

// Strings are escaped; the numeric members are numbers (0 when the tool gives none).
std::string json_value(int flag, const std::string &text)
{
    // Relies on the flag order: mac, ip, mask and gate come before the TCP port and are text; TCP
    // port, UDP port and DHCP are numbers.
    if (flag >= em_shell_ifcfg_eth_TCPPORT)
        return okl_json_int_text(text);
    return "\"" + okl_json_escape(text) + "\"";
}
}  // namespace

int okl_cfgf_build_cfgfile_matrix(std::string *out)
{
    if (out == nullptr)
        return -1;
    // The zeros stand if the call leaves them untouched, giving "00.00.0000"; 1, 2 and 34 give
    // "01.02.0034".
    int major = 0, minor = 0, build = 0;
    okl_shell_get_version("nelvor_version", &major, &minor, &build);
    *out = okl_fmt("\"matrix\":{\"type\":%d,\"model\":\"%s\",", okl_nlvdb_device_get_type(0),
                   okl_json_escape(device_text_of(em_seg_update_matrix_model)).c_str());
    *out += okl_fmt("\"name\":\"%s\",", okl_json_escape(device_text_of(em_seg_update_matrix_name)).c_str());
    *out += okl_fmt("\"sn\":\"%s\",", okl_json_escape(device_text_of(em_seg_update_matrix_sn)).c_str());
    *out += okl_fmt("\"version\":\"%02d.%02d.%04d\"}", major, minor, build);
    return static_cast<int>(out->size());
}

// Returns the text's length, or -1 without out. The interface objects start with ifname because
// the lookup finds an interface by that opening text.
int okl_cfgf_build_cfgfile_comm_Ethernet(std::string *out)
{
    if (out == nullptr)
        return -1;
    *out = "\"Ethernet\":[{\"ifname\":\"eth0\",";
    for (int flag = em_shell_ifcfg_eth_MAC; flag <= em_shell_ifcfg_eth_DHCP; ++flag)
        *out += okl_fmt("\"%s\":%s,", okl_c_cfgf_build_cfgfile_comm_Ethernet_name[flag],
                        json_value(flag, ifcfg(em_shell_ifcfg_eth0, flag)).c_str());
    // Drops the comma the last loop pass left behind, which would make the JSON invalid.
    out->pop_back();
    *out += "},{\"ifname\":\"eth1\",";
    // eth1 stops at the gateway. It has no tcp, udp or dhcp member, which is why updates of those
    // are refused further down.
    for (int flag = em_shell_ifcfg_eth_MAC; flag <= em_shell_ifcfg_eth_GATE; ++flag)
        *out += okl_fmt("\"%s\":%s,", okl_c_cfgf_build_cfgfile_comm_Ethernet_name[flag],
                        json_value(flag, ifcfg(em_shell_ifcfg_eth1, flag)).c_str());
    out->pop_back();
    *out += "}]";
    return static_cast<int>(out->size());
}

int okl_cfgf_build_cfgfile_comm_serial(std::string *out)
{
    if (out == nullptr)
        return -1;
    // A negative result means the rate could not be read, and it is stored as 0.
    int rate = okl_nlvdb_device_get_uart_rate(0);
    if (rate < 0)
        rate = 0;
    *out = "\"serial\":[{\"ifname\":\"serial0\",\"type\":\"RS232\",";
    *out += okl_fmt("\"speed\":%d,\"databits\":8,\"stopbits\":1,\"parity\":0}]", rate);
    return static_cast<int>(out->size());
}

int okl_cfgf_build_cfgfile_communication(std::string *out)
{
    if (out == nullptr)
        return -1;
    std::string eth, serial;
    // Ethernet has to come before serial: the text "],\"serial\":[" both ends the Ethernet range
    // and starts the serial one.
    okl_cfgf_build_cfgfile_comm_Ethernet(&eth);
    okl_cfgf_build_cfgfile_comm_serial(&serial);
    *out = "\"communication\":{" + eth + "," + serial + "}";
    return static_cast<int>(out->size());
}

int okl_segment_matrix_create(void) { return okl_basemmap_create("matrix_cfg.segment", &segment_obj_matrix); }

void okl_segment_matrix_destroy(void) { okl_basemmap_destroy(&segment_obj_matrix); }

// Gate for the update functions. A full build asks only for a mapping, since it writes the whole
// content anew.
bool okl_segment_matrix_valid(void) { return okl_basemmap_check_file_format(&segment_obj_matrix) == 0; }

int okl_segment_matrix_config_build(void)
{
    if (!okl_basemmap_is_mapped(&segment_obj_matrix))
        return -1;
    std::string matrix, comm;
    okl_cfgf_build_cfgfile_matrix(&matrix);
    okl_cfgf_build_cfgfile_communication(&comm);
    // The matrix object goes first, because its end mark is the closing brace followed by the
    // communication key.
    return okl_basemmap_build(&segment_obj_matrix, matrix + "," + comm, 0) == 0 ? 0 : -1;
}

int okl_segment_matrix_writefile(FILE *fp) { return okl_basemmap_writefile(fp, &segment_obj_matrix); }

// Returns -2 for a missing argument or a key of 61 or more characters, -9 when the matrix part is
// not found and -1 when the key is not in it; otherwise the result of reading the value.
int okl_mmapjson_matrix_get_string(char *data, const char *key, char **place)
{
    if (key == nullptr || place == nullptr)
        return -2;
    *place = nullptr;
    if (std::strlen(key) >= 61)
        return -2;
    char *start = data;
    char *end = nullptr;
    // Narrows start and end to the matrix object, so that a key is not looked up in the
    // communication part.
    if (okl_basemmap_get_range_point(&start, &end, OKL_MMAPJSON_MATRIX_PART_START, OKL_MMAPJSON_MATRIX_PART_END) < 0)
        return -9;
    char *at = okl_basemmap_get_json_obj_start(start, end, key);
    if (at == nullptr)
        return -1;
    return okl_basemmap_get_json_obj_value(at, end, place);
}

// Keys have three parts: "Ethernet|1|ip" means member ip of eth1, "serial|0|speed" means the speed
// of serial0. The search range shrinks in steps, from the communication object to the array and
// then to the interface.
int okl_mmapjson_communication_get_string(char *data, const char *key, char **place)
{
    if (key == nullptr || place == nullptr)
        return -2;
    int num = -1;
    char member[64] = {0};
    bool ethernet = true;
    // Two conversions are needed, so a key without a number or member fails here and is tried as a
    // serial key. The width 63 leaves room for the terminator in member.
    if (sscanf(key, "Ethernet|%d|%63s", &num, member) != 2) {
        ethernet = false;
        if (sscanf(key, "serial|%d|%63s", &num, member) != 2)
            return -1;
    }
    if (num < 0)
        return -1;
    *place = nullptr;
    if (std::strlen(key) >= 61)
        return -2;
    char *start = data;
    char *end = nullptr;
    if (okl_basemmap_get_range_point(&start, &end, OKL_MMAPJSON_COMM_PART_START, OKL_MMAPJSON_COMM_PART_END) < 0)
        return -9;
    if (ethernet) {
        if (okl_basemmap_get_range_point(&start, &end, OKL_MMAPJSON_COMM_ETH_PART_START,
                                         OKL_MMAPJSON_COMM_ETH_PART_END) < 0)
            return -9;
        const std::string mark = okl_fmt("{\"ifname\":\"eth%d\",", num);
        // The end mark closes the array, not the object, so the range for eth0 also takes in the
        // eth1 object written after it.
        if (okl_basemmap_get_range_point(&start, &end, mark.c_str(), OKL_MMAPJSON_COMM_ETH_PART_END) < 0)
            return -9;
    } else {
        if (okl_basemmap_get_range_point(&start, &end, OKL_MMAPJSON_COMM_UART_PART_START,
                                         OKL_MMAPJSON_COMM_UART_PART_END) < 0)
            return -9;
        const std::string mark = okl_fmt("{\"ifname\":\"serial%d\",", num);
        if (okl_basemmap_get_range_point(&start, &end, mark.c_str(), OKL_MMAPJSON_COMM_UART_PART_END) < 0)
            return -9;
    }
    char *at = okl_basemmap_get_json_obj_start(start, end, member);
    if (at == nullptr)
        return -1;
    return okl_basemmap_get_json_obj_value(at, end, place);
}

int okl_segment_matrix_update_base(int selector, std::string *note)
{
    if (!okl_segment_matrix_valid())
        return -1;
    if (selector < em_seg_update_matrix_model || selector > em_seg_update_matrix_sn)
        return -2;
    // Indexed by selector, which the check above holds to 0 to 2.
    static const char *const members[3] = {"model", "name", "sn"};
    const std::string value = device_text_of(selector);
    // The segment gets the escaped form, while the notification line carries the raw value.
    const std::string stored = okl_json_escape(value);
    const int rc = okl_basemmap_set_segment_string(&segment_obj_matrix, okl_mmapjson_matrix_get_string,
                                                   members[selector], stored.c_str(), 1);
    if (rc < 1)
        return -2;
    // The segment is already updated here; a value unfit for a line only suppresses the
    // notification.
    if (note == nullptr || !okl_hub_line_value_ok(value, __func__, members[selector]))
        return 0;
    const std::string text = okl_fmt("%s,%s\r", members[selector], value.c_str());
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_matrix_update_comm_serial(int selector, std::string *note)
{
    if (selector != em_seg_update_matrix_serial0_baud)
        return -1;
    if (!okl_segment_matrix_valid())
        return -1;
    const int rate = okl_nlvdb_device_get_uart_rate(0);
    const std::string value = okl_fmt("%d", rate);
    // The speed was built as a bare number, so the digits are stored without quotes; a rate of
    // 9600 is told as "baud,9600".
    const int rc = okl_basemmap_set_segment_string(&segment_obj_matrix, okl_mmapjson_communication_get_string,
                                                   "serial|0|speed", value.c_str(), 0);
    if (rc < 1)
        return -2;
    if (note == nullptr)
        return 0;
    const std::string text = okl_fmt("baud,%d\r", rate);
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_matrix_update_comm_ethnet(int selector, std::string *note)
{
    if (!okl_segment_matrix_valid())
        return -1;
    int eth, sub;
    if (selector >= em_seg_update_matrix_eth0 && selector <= em_seg_update_matrix_eth0_dhcp) {
        eth = em_shell_ifcfg_eth0;
        // Leaves 0 for the interface as a whole and flag + 1 for a single value:
        // em_seg_update_matrix_eth0_ip is 6, less 4 gives 2, so the flag is 1, "ip" in the name
        // table.
        sub = selector - em_seg_update_matrix_eth0;
    } else if (selector >= em_seg_update_matrix_eth1 && selector <= em_seg_update_matrix_eth1_dhcp) {
        eth = em_shell_ifcfg_eth1;
        sub = selector - em_seg_update_matrix_eth1;
    } else {
        return -2;
    }
    // A single address change is told as the whole interface: clients take ip, mask and
    // gateway together from one net-config line.
    if (sub >= 1 + em_shell_ifcfg_eth_IP && sub <= 1 + em_shell_ifcfg_eth_GATE)
        sub = 0;
    std::string text;
    bool text_ok = true;
    if (sub == 0) {
        // The line names eth0 as 0 and eth1 as 101, then lists ip, mask and gate.
        text = okl_fmt("net-config,%d,", eth == em_shell_ifcfg_eth0 ? 0 : 101);
        for (int flag = em_shell_ifcfg_eth_IP; flag <= em_shell_ifcfg_eth_GATE; ++flag) {
            int rc = 0;
            const std::string value = ifcfg(eth, flag, &rc);
            // Values stored by earlier passes stay in the segment, but the note is not touched.
            if (rc < 1)
                return -2;
            // The interface constant doubles as the number in the key, so it has to match the
            // digit in the built ifname.
            const std::string key = okl_fmt("Ethernet|%d|%s", eth, okl_c_cfgf_build_cfgfile_comm_Ethernet_name[flag]);
            const std::string stored = okl_json_escape(value);
            if (okl_basemmap_set_segment_string(&segment_obj_matrix, okl_mmapjson_communication_get_string,
                                                key.c_str(), stored.c_str(), 0) < 1)
                return -2;
            // One unfit value suppresses the whole line, yet the loop goes on so that the
            // remaining values are still stored.
            text_ok = text_ok && okl_hub_line_value_ok(value, __func__, "network value");
            text += value + ",";
        }
        // Turns the comma after the last value into the line end.
        text.back() = '\r';
    } else {
        const int flag = sub - 1;
        // These members are not built for eth1, so there is nothing to overwrite.
        if (eth == em_shell_ifcfg_eth1 && flag > em_shell_ifcfg_eth_GATE)
            return -1;
        int rc = 0;
        const std::string value = ifcfg(eth, flag, &rc);
        if (rc < 1)
            return -2;
        text_ok = okl_hub_line_value_ok(value, __func__, "network value");
        if (eth == em_shell_ifcfg_eth0)
            text = okl_fmt("%s,%s\r", okl_c_cfgf_build_cfgfile_comm_Ethernet_q7cmd[flag], value.c_str());
        else if (flag == em_shell_ifcfg_eth_MAC)
            text = okl_fmt("ext-net-mac,101,%s\r", value.c_str());
        const std::string key = okl_fmt("Ethernet|%d|%s", eth, okl_c_cfgf_build_cfgfile_comm_Ethernet_name[flag]);
        const std::string stored = json_value(flag, value);
        // Text members keep their quotes in the segment, so the pair added by json_value is cut
        // off: a stored form of 4 characters, "ab" with its quotes, yields ab. Numbers go in as
        // they are.
        const std::string inner = flag >= em_shell_ifcfg_eth_TCPPORT ? stored : stored.substr(1, stored.size() - 2);
        if (okl_basemmap_set_segment_string(&segment_obj_matrix, okl_mmapjson_communication_get_string, key.c_str(),
                                            inner.c_str(), 0) < 1)
            return -2;
    }
    if (note == nullptr || !text_ok || text.empty())
        return 0;
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_matrix_update(int selector, std::string *note)
{
    if (selector >= em_seg_update_matrix_model && selector <= em_seg_update_matrix_sn)
        return okl_segment_matrix_update_base(selector, note);
    if (selector == em_seg_update_matrix_serial0_baud)
        return okl_segment_matrix_update_comm_serial(selector, note);
    if (selector >= em_seg_update_matrix_eth0 && selector <= em_seg_update_matrix_eth1_dhcp) {
        // Within this range only the eth1 TCP port, UDP port and DHCP selectors, 17 to 19, reach
        // this point.
        if (selector >= em_seg_update_matrix_eth1_tcpport)
            return -1;
        return okl_segment_matrix_update_comm_ethnet(selector, note);
    }
    return -1;
}
