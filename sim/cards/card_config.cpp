/*
 * Turns the JSON description of a simulated card into a CardConfig, and a run-time change request
 * into a CardChange. parse_card_config() settles slot and kind, fills in that kind's defaults, and
 * then lets the members present in the JSON override them, so the order of its steps decides which
 * value wins. parse_card_change() builds on the running card's state and leaves applying the
 * result to its caller. The parsers return false with a message in err, often prefixed with the
 * section's name on the way up; their output may then be half filled and is not to be used.
 */
#include "card_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "edid_blocks.h"
#include "json_fields.h"
#include "link_frame.h"
#include "param_codec.h"

namespace oklsim {

// The names match the table in parse_kind(), and a new kind needs an entry in both. A value
// outside the enumeration gives "?".
const char *kind_name(CardKind k)
{
    switch (k) {
    case CardKind::Input:
        return "input";
    case CardKind::Output:
        return "output";
    case CardKind::NetSwitch:
        return "netswitch";
    case CardKind::Controller:
        return "controller";
    case CardKind::Monitor:
        return "monitor";
    }
    return "?";
}

namespace {

// The match is exact, including case, and k is left alone when nothing fits.
bool parse_kind(const std::string &s, CardKind &k)
{
    static const struct {
        const char *name;
        CardKind kind;
    } names[] = {{"input", CardKind::Input},
                 {"output", CardKind::Output},
                 {"netswitch", CardKind::NetSwitch},
                 {"controller", CardKind::Controller},
                 {"monitor", CardKind::Monitor}};
    for (const auto &n : names) {
        if (s == n.name) {
            k = n.kind;
            return true;
        }
    }
    return false;
}

// A missing member is not an error and keeps the kind's default version.
bool parse_version(const Json::Value &obj, CardConfig &cfg, std::string &err)
{
    if (!obj.isMember("version")) {
        return true;
    }
    const Json::Value &v = obj["version"];
    int major = -1, minor = -1;
    if (v.isString()) {
        char tail = 0;
        // The extra %c catches trailing text: "1.2" converts two items and passes, "1.2x" converts
        // three and "1" just one, and both are refused. A version that is not a string leaves
        // major at -1 and fails the range check below.
        if (std::sscanf(v.asCString(), "%d.%d%c", &major, &minor, &tail) != 2) {
            major = -1;
        }
    }
    // Each number must fit four bits, since the card reports them packed into one byte.
    if (major < 0 || major > 15 || minor < 0 || minor > 15) {
        err = "\"version\" must be \"MAJOR.MINOR\" with both numbers in 0..15";
        return false;
    }
    if ((major << 4 | minor) == kFrameStart) {
        err = "\"version\" 14.11 would put a frame start byte on the line";
        return false;
    }
    cfg.ver_major = major;
    cfg.ver_minor = minor;
    return true;
}

// Reads exactly `count` separated numbers of 0..255 into out. A missing member leaves out
// untouched, but a malformed one may already have overwritten its first bytes.
bool parse_bytes_text(const Json::Value &obj, const char *key, char sep, int base, size_t count, uint8_t *out,
                      std::string &err)
{
    if (!obj.isMember(key)) {
        return true;
    }
    const Json::Value &v = obj[key];
    std::string s = v.isString() ? v.asString() : std::string();
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        // With '-' as separator a colon is taken as well, so both usual ways of writing a MAC
        // address work.
        size_t end = s.find_first_of(std::string(1, sep) + (sep == '-' ? ":" : ""), pos);
        std::string field = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        char *stop = nullptr;
        long n = field.empty() ? -1 : std::strtol(field.c_str(), &stop, base);
        // The last comparison demands a separator after every field but the last, and none after
        // the last. For four fields, "1.2.3" fails at the third, where the text ends too early,
        // and "1.2.3.4.5" fails at the fourth, where a separator still follows.
        if (n < 0 || n > 255 || stop == nullptr || *stop != '\0' || (i + 1 < count) == (end == std::string::npos)) {
            err = std::string("\"") + key + "\" is malformed";
            return false;
        }
        out[i] = static_cast<uint8_t>(n);
        // A trailing separator puts pos at the end of the text, which substr() allows; the next
        // field is then empty and is refused.
        pos = end == std::string::npos ? end : end + 1;
    }
    return true;
}

bool parse_net(const Json::Value &obj, NetDef &net, std::string &err)
{
    if (!check_members(obj, {"mac", "ip", "mask", "gateway", "ip_type", "tcp", "udp"}, "\"net\"", err)) {
        return false;
    }
    if (!parse_bytes_text(obj, "mac", '-', 16, 6, net.mac.data(), err) ||
        !parse_bytes_text(obj, "ip", '.', 10, 4, net.ip.data(), err) ||
        !parse_bytes_text(obj, "mask", '.', 10, 4, net.mask.data(), err) ||
        !parse_bytes_text(obj, "gateway", '.', 10, 4, net.gateway.data(), err)) {
        err = "\"net\": " + err;
        return false;
    }
    if (obj.isMember("ip_type")) {
        long long t = 0;
        // Read by hand because the permitted values are 4 and 6, not a range.
        if (!json_to_int(obj["ip_type"], t) || (t != 4 && t != 6)) {
            err = "\"net\": \"ip_type\" must be 4 or 6";
            return false;
        }
        net.ip_type = static_cast<uint8_t>(t);
    }
    if (!read_num(obj, "tcp", 0, 65535, net.tcp, err) || !read_num(obj, "udp", 0, 65535, net.udp, err)) {
        err = "\"net\": " + err;
        return false;
    }
    return true;
}

// Replaces the whole list, keeping the order and any duplicates. The ids are stored as bytes, so
// hi must not exceed 255.
bool parse_id_list(const Json::Value &v, const char *what, long long hi, std::vector<uint8_t> &out, std::string &err)
{
    if (!v.isArray() || v.empty()) {
        err = std::string("\"") + what + "\" must be a non-empty array of ids";
        return false;
    }
    out.clear();
    for (const Json::Value &e : v) {
        long long id = 0;
        if (!json_to_int(e, id) || id < 0 || id > hi) {
            err = std::string("\"") + what + "\" holds an id outside 0.." + std::to_string(hi);
            return false;
        }
        out.push_back(static_cast<uint8_t>(id));
    }
    return true;
}

// Members that are not given keep what u already holds, so the caller sets its defaults first.
bool parse_update(const Json::Value &obj, UpdateDef &u, std::string &err)
{
    if (!check_members(obj, {"supported", "subchip", "speeds", "sizes", "restart_ms", "complete_ms", "reboot_ms",
                             "busy_fileinfo", "reject"},
                       "\"update\"", err)) {
        return false;
    }
    if (!read_bool(obj, "supported", u.supported, err) || !read_bool(obj, "subchip", u.subchip, err) ||
        !read_num(obj, "restart_ms", 0, 60000, u.restart_ms, err) ||
        !read_num(obj, "complete_ms", 0, 60000, u.complete_ms, err) ||
        !read_num(obj, "reboot_ms", 0, 60000, u.reboot_ms, err) ||
        !read_num(obj, "busy_fileinfo", 0, 100, u.busy_fileinfo, err)) {
        err = "\"update\": " + err;
        return false;
    }
    // The isMember() tests are needed because parse_id_list() refuses null, which is what a
    // missing member reads as.
    if ((obj.isMember("speeds") && !parse_id_list(obj["speeds"], "speeds", 11, u.speeds, err)) ||
        (obj.isMember("sizes") && !parse_id_list(obj["sizes"], "sizes", 4, u.sizes, err))) {
        err = "\"update\": " + err;
        return false;
    }
    if (obj.isMember("reject")) {
        const Json::Value &r = obj["reject"];
        if (!r.isObject()) {
            err = "\"update\": \"reject\" must map packet ids to counts";
            return false;
        }
        for (const std::string &k : r.getMemberNames()) {
            long long id = 0, n = 0;
            // JSON object keys are text, so the packet id goes through json_to_int() as a string
            // value. Ids may use the full 32 bits.
            if (!json_to_int(Json::Value(k), id) || id < 0 || id > 0xFFFFFFFFLL || !json_to_int(r[k], n) || n < 0 ||
                n > 100) {
                err = "\"update\": \"reject\" must map packet ids to counts 0..100";
                return false;
            }
            u.reject[static_cast<uint32_t>(id)] = static_cast<int>(n);
        }
    }
    return true;
}

// A single integer applies to both ports: 5 gives {5, 5}, while [1, 2] gives each port its own
// value. The limit hi is inclusive, and out is written only when both values pass.
bool parse_port_values(const Json::Value &v, uint32_t hi, std::array<uint32_t, 2> &out, std::string &err)
{
    long long a = 0, b = 0;
    if (v.isArray()) {
        if (v.size() != 2 || !json_to_int(v[0], a) || !json_to_int(v[1], b)) {
            err = "a value list must hold two integers (one per port)";
            return false;
        }
    } else if (json_to_int(v, a)) {
        b = a;
    } else {
        err = "a value must be an integer or a list of two";
        return false;
    }
    if (a < 0 || b < 0 || a > hi || b > hi) {
        err = "value outside 0.." + std::to_string(hi);
        return false;
    }
    out = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    return true;
}

// Accepts either bare values, as parse_port_values() reads them, or an object that describes the
// parameter in full.
bool parse_param(int id, const Json::Value &v, ParamDef &p, std::string &err)
{
    p.id = id;
    uint32_t wire_max = param_wire_max(id);
    // The maximum starts at what the wire format can carry for this id; an object may set another
    // with "max".
    p.max = wire_max;
    if (!v.isObject()) {
        if (!parse_port_values(v, wire_max, p.value, err)) {
            return false;
        }
        // In the short form the default is the first port's value: [1, 2] gives a default of 1.
        p.dflt = p.value[0];
        return true;
    }
    if (!check_members(v, {"value", "min", "max", "step", "start", "default", "ability", "type", "relevance", "name",
                           "raw", "listed"},
                       "parameter", err)) {
        return false;
    }
    if (v.isMember("value") && !parse_port_values(v["value"], wire_max, p.value, err)) {
        return false;
    }
    // Must come before the members below are read, so that an explicit "default" replaces the one
    // derived from the value.
    p.dflt = p.value[0];
    std::string raw;
    if (!read_num(v, "min", 0, 0x3FFF, p.min, err) || !read_num(v, "max", 0, 0x3FFF, p.max, err) ||
        !read_num(v, "step", 0, 0x3FFF, p.step, err) || !read_num(v, "start", 0, 0x7F, p.start, err) ||
        !read_num(v, "default", 0, 0x3FFF, p.dflt, err) || !read_num(v, "ability", 0, 7, p.ability, err) ||
        !read_num(v, "type", 0, 7, p.ftype, err) || !read_num(v, "relevance", 0, 0x7F, p.relevance, err) ||
        !read_string(v, "name", p.name, err) || !read_string(v, "raw", raw, err) ||
        !read_bool(v, "listed", p.listed, err)) {
        return false;
    }
    if (p.name.size() > 29) {
        err = "\"name\" is longer than 29 characters";
        return false;
    }
    // The isMember() test keeps a missing "raw" from failing as an empty one.
    if (v.isMember("raw") && (!from_hex(raw, p.raw) || p.raw.empty() || p.raw.size() > 56)) {
        err = "\"raw\" must be 1..56 bytes of hex";
        return false;
    }
    // Checked after both are read, so a "min" given alone is compared with the wire maximum: where
    // that is 1, a "min" of 2 is refused.
    if (p.min > p.max) {
        err = "\"min\" is above \"max\"";
        return false;
    }
    return true;
}

// Starts from an empty list, so a "parameters" section replaces the kind's default parameters
// instead of adding to them.
bool parse_params(const Json::Value &obj, std::vector<ParamDef> &params, std::string &err)
{
    if (!obj.isObject()) {
        err = "\"parameters\" must map parameter ids to values";
        return false;
    }
    params.clear();
    for (const std::string &k : obj.getMemberNames()) {
        // Keys that begin with an underscore are skipped, whatever their value, which leaves room
        // for notes in the JSON.
        if (!k.empty() && k[0] == '_') {
            continue;
        }
        long long id = 0;
        // Id 235 is left out because as a byte it equals the frame start.
        if (!json_to_int(Json::Value(k), id) || id < 1 || id > 255 || id == kFrameStart) {
            err = "\"parameters\": \"" + k + "\" is not a parameter id 1..255";
            return false;
        }
        ParamDef p;
        if (!parse_param(static_cast<int>(id), obj[k], p, err)) {
            err = "\"parameters\" " + k + ": " + err;
            return false;
        }
        params.push_back(p);
    }
    // Member names come in text order, where "110" stands before "81"; sorting by number gives the
    // order in which the card later lists its ids.
    std::sort(params.begin(), params.end(), [](const ParamDef &a, const ParamDef &b) { return a.id < b.id; });
    if (params.size() > 50) {
        err = "\"parameters\": at most 50 parameters fit a card's list";
        return false;
    }
    return true;
}

// Reads up to two port entries for signals or displays; `apply` handles the fields that differ
// between them. Ports beyond the end of the array keep their defaults.
template <typename T, typename Apply>
bool parse_port_states(const Json::Value &v, const char *what, std::array<T, 2> &ports, Apply apply, std::string &err)
{
    if (!v.isArray() || v.size() > 2) {
        err = std::string("\"") + what + "\" must be an array of at most two entries";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        const Json::Value &e = v[i];
        // false and null both turn the port off, so [null, true] switches on just the second port.
        // The port's other fields keep their defaults.
        if (e.isBool() || e.isNull()) {
            ports[i].on = e.isBool() && e.asBool();
            continue;
        }
        if (!e.isObject()) {
            err = std::string("\"") + what + "\" entries must be true, false or objects";
            return false;
        }
        // An object means "on" unless it says otherwise, which allows a port to be described in
        // full and still start switched off.
        bool on = true;
        if (!read_bool(e, "on", on, err) || !apply(ports[i], e, err)) {
            err = std::string("\"") + what + "\": " + err;
            return false;
        }
        // Set after apply(), so the "on" member has the last word.
        ports[i].on = on;
    }
    return true;
}

// Fields not named keep what cfg holds: the kind's defaults when a card is configured, the current
// reading when it is changed at run time.
bool parse_temperature(const Json::Value &v, CardConfig &cfg, std::string &err)
{
    // A plain false takes the sensor away but leaves the stored reading in place.
    if (v.isBool() && !v.asBool()) {
        cfg.has_temperature = false;
        return true;
    }
    // The upper limits keep the whole units within 127, the most split_hundredths() can express.
    if (!check_members(v, {"limit", "value", "flags"}, "\"temperature\"", err) ||
        !read_num(v, "limit", 0, 127, cfg.temperature.limit, err) ||
        !read_double(v, "value", 0.0, 127.99, cfg.temperature.value, err) ||
        !read_num(v, "flags", 0, 3, cfg.temperature.flags, err)) {
        err = "\"temperature\": " + err;
        return false;
    }
    cfg.has_temperature = true;
    return true;
}

// The list given replaces the old one as a whole, also at run time; an empty array leaves the card
// with no voltage points.
bool parse_voltages(const Json::Value &v, std::vector<VoltageDef> &out, std::string &err)
{
    if (!v.isArray() || v.size() > 20) {
        err = "\"voltages\" must be an array of at most 20 points";
        return false;
    }
    out.clear();
    for (const Json::Value &e : v) {
        VoltageDef d;
        // Marks "no value given": -1000 lies outside the permitted -127.99..127.99, so it cannot
        // come from the input. Such a point then reads its nominal voltage, so {"nominal": 5.0}
        // alone gives a value of 5.0.
        d.value = -1000;
        if (!check_members(e, {"nominal", "value", "state"}, "\"voltages\"", err) ||
            !read_double(e, "nominal", 0.0, 127.99, d.nominal, err) ||
            !read_double(e, "value", -127.99, 127.99, d.value, err) || !read_num(e, "state", 0, 0x7F, d.state, err)) {
            err = "\"voltages\": " + err;
            return false;
        }
        if (d.value == -1000) {
            d.value = d.nominal;
        }
        out.push_back(d);
    }
    return true;
}

// The fan report must fit the 64 bytes the controller reads.
constexpr Json::ArrayIndex kMaxFans = 14;

// A bare count gives that many fans in their default state: 3 yields three of them. Zero and an
// empty array are both refused.
bool parse_fans(const Json::Value &v, std::vector<FanDef> &fans, std::string &err)
{
    long long count = 0;
    if (json_to_int(v, count)) {
        if (count < 1 || count > kMaxFans) {
            err = "\"fans\" must count 1.." + std::to_string(kMaxFans) + " fans";
            return false;
        }
        fans.assign(static_cast<size_t>(count), FanDef{});
        return true;
    }
    if (!v.isArray() || v.empty() || v.size() > kMaxFans) {
        err = "\"fans\" must be a count or an array of 1.." + std::to_string(kMaxFans) + " fans";
        return false;
    }
    fans.clear();
    for (const Json::Value &e : v) {
        FanDef f;
        if (!check_members(e, {"level", "fault"}, "\"fans\"", err) || !read_num(e, "level", 0, 7, f.level, err) ||
            !read_bool(e, "fault", f.fault, err)) {
            err = "\"fans\": " + err;
            return false;
        }
        fans.push_back(f);
    }
    return true;
}

// Needs cfg.slot and cfg.kind to be set, and must run before the JSON members are read, or it
// would overwrite them.
void set_kind_defaults(CardConfig &cfg)
{
    // Builds a parameter whose default is the first port's value and whose maximum is the wire
    // limit for the id.
    auto param = [](int id, uint32_t v0, uint32_t v1) {
        ParamDef p;
        p.id = id;
        p.value = {v0, v1};
        p.dflt = v0;
        p.max = param_wire_max(id);
        return p;
    };
    uint8_t s = static_cast<uint8_t>(cfg.slot);
    // The slot number goes into the last byte of both addresses to keep cards apart: slot 5 gets a
    // MAC ending in 05 and 192.168.1.105. The highest slot, 24, gives 124, which still fits the
    // byte.
    cfg.net.mac = {0x00, 0x1C, 0x91, 0x00, 0x00, s};
    cfg.net.ip = {192, 168, 1, static_cast<uint8_t>(100 + s)};
    cfg.net.mask = {255, 255, 255, 0};
    cfg.net.gateway = {192, 168, 1, 1};
    switch (cfg.kind) {
    case CardKind::Input:
        cfg.type = 3;
        // These ids are not in ascending order, unlike a list read from JSON; find_param()
        // searches from the front and does not depend on it.
        cfg.params = {param(110, 1, 1), param(81, 100, 100), param(91, 0, 0)};
        cfg.voltages = {{5.0, 5.02, 1}, {3.3, 3.31, 1}};
        cfg.edid = {make_default_edid("SIM-IN", 0x1200), make_default_edid("SIM-IN", 0x1200)};
        break;
    case CardKind::Output:
        cfg.type = 3;
        cfg.params = {param(8, 1, 1), param(9, 1, 1), param(81, 100, 100), param(91, 0, 0)};
        cfg.voltages = {{5.0, 4.98, 1}, {3.3, 3.30, 1}};
        for (auto &d : cfg.displays) {
            d.edid = make_default_edid("SIM-DISPLAY", 0x4400);
        }
        break;
    case CardKind::NetSwitch:
        cfg.type = 64;
        // Boards of this kind and the two below start with update support on; for input and output
        // cards the setting stays as UpdateDef has it.
        cfg.ver_major = 1;
        cfg.ver_minor = 2;
        cfg.update.supported = true;
        cfg.temperature = {75, 42.0, 0};
        cfg.voltages = {{3.3, 3.30, 1}};
        break;
    case CardKind::Controller:
        cfg.type = 0x30;
        cfg.ver_major = 2;
        cfg.ver_minor = 1;
        cfg.update.supported = true;
        cfg.temperature = {85, 47.25, 0};
        cfg.voltages = {{3.3, 3.29, 1}, {1.2, 1.21, 1}};
        break;
    case CardKind::Monitor:
        cfg.type = 0x35;
        cfg.ver_major = 1;
        cfg.ver_minor = 5;
        cfg.update.supported = true;
        cfg.temperature = {70, 35.5, 0};
        cfg.voltages = {{12.0, 12.05, 1}, {12.0, 11.96, 1}, {48.0, 48.20, 1}};
        cfg.fans.assign(8, FanDef{});
        break;
    }
}

}  // namespace

// Resets cfg first, so nothing from an earlier use remains. After a failure cfg holds whatever was
// read up to then.
bool parse_card_config(int slot, const Json::Value &obj, CardConfig &cfg, std::string &err)
{
    cfg = CardConfig{};
    if (slot < 1 || slot > 24) {
        err = "slot " + std::to_string(slot) + " is outside 1..24";
        return false;
    }
    cfg.slot = slot;
    // The isObject() test must come first, since looking up a member is meant for objects.
    if (!obj.isObject() || !obj["kind"].isString()) {
        err = "a card needs a \"kind\" (input, output, netswitch, controller or monitor)";
        return false;
    }
    if (!parse_kind(obj["kind"].asString(), cfg.kind)) {
        err = "unknown card kind \"" + obj["kind"].asString() + "\"";
        return false;
    }
    set_kind_defaults(cfg);

    // The allowed members depend on the kind, so a member that belongs to another kind is refused
    // instead of being ignored: "fans" on an input card is an error, and so is "net" on a
    // controller.
    std::vector<const char *> members;
    switch (cfg.kind) {
    case CardKind::Input:
        members = {"kind", "type", "version", "build", "layout", "generation", "link", "chip", "audio_matrix",
                   "network", "irq", "sync", "uart_setting", "param_list", "boot_ms", "firmware_update", "update",
                   "parameters", "temperature", "voltages", "net", "signals", "edid"};
        break;
    case CardKind::Output:
        members = {"kind", "type", "version", "build", "layout", "generation", "link", "chip", "audio_matrix",
                   "network", "irq", "sync", "uart_setting", "param_list", "boot_ms", "firmware_update", "update",
                   "parameters", "temperature", "voltages", "net", "displays", "seamless", "seamless_port"};
        break;
    case CardKind::NetSwitch:
        members = {"kind", "type", "version", "build", "layout", "chip", "param_list", "boot_ms", "firmware_update",
                   "update", "parameters", "temperature", "voltages", "vlan"};
        break;
    case CardKind::Controller:
        members = {"kind", "type", "version", "build", "layout", "chip", "param_list", "boot_ms", "firmware_update",
                   "update", "parameters", "temperature", "voltages"};
        break;
    case CardKind::Monitor:
        members = {"kind", "type", "version", "build", "layout", "chip", "param_list", "boot_ms", "firmware_update",
                   "update", "parameters", "temperature", "voltages", "fans", "type_version", "power_48v", "buzzer"};
        break;
    }
    if (!check_members(obj, members, std::string(kind_name(cfg.kind)) + " card", err)) {
        return false;
    }

    std::string layout = "old", link = "single";
    // Starts from the kind's default, so leaving out "firmware_update" changes nothing.
    bool fw = cfg.update.supported;
    // The chain stops at the first failure, which leaves that member's message in err. The limit
    // of 6 for "chip" matters beyond this file: CardBase uses the number as an index into tables
    // of seven codes.
    if (!read_num(obj, "type", 0, 255, cfg.type, err) || !parse_version(obj, cfg, err) ||
        !read_num(obj, "build", 0, 255, cfg.build, err) || !read_string(obj, "layout", layout, err) ||
        !read_num(obj, "generation", 0, 15, cfg.generation, err) || !read_string(obj, "link", link, err) ||
        !read_num(obj, "chip", 0, 6, cfg.chip, err) || !read_bool(obj, "audio_matrix", cfg.audio_matrix, err) ||
        !read_num(obj, "network", 0, 7, cfg.network, err) || !read_bool(obj, "irq", cfg.irq, err) ||
        !read_bool(obj, "sync", cfg.sync, err) || !read_bool(obj, "uart_setting", cfg.uart_setting, err) ||
        !read_num(obj, "boot_ms", 0, 60000, cfg.boot_ms, err) || !read_bool(obj, "firmware_update", fw, err)) {
        return false;
    }
    // Both numbers go out as single bytes in the board attributes; parse_version() does the same
    // check for the version byte.
    if (cfg.type == kFrameStart || cfg.build == kFrameStart) {
        err = "\"type\" and \"build\" must not be 0xEB (the frame start byte)";
        return false;
    }
    if (layout != "old" && layout != "tlv") {
        err = "\"layout\" must be \"old\" or \"tlv\"";
        return false;
    }
    cfg.tlv = layout == "tlv";
    if (link != "single" && link != "dual") {
        err = "\"link\" must be \"single\" or \"dual\"";
        return false;
    }
    cfg.dual_link = link == "dual";
    // The parameter list follows the layout unless the JSON sets it, so the layout must be settled
    // first: "tlv" alone turns it on, and "param_list": false turns it off again.
    cfg.param_list = cfg.tlv;
    if (!read_bool(obj, "param_list", cfg.param_list, err)) {
        return false;
    }
    // "firmware_update" sets both flags at once, and the "update" section is read afterwards and
    // can override either. With "firmware_update" false and "update" holding "supported": true,
    // updates are supported but subchip stays false.
    cfg.update.supported = fw;
    cfg.update.subchip = fw;
    if (obj.isMember("update") && !parse_update(obj["update"], cfg.update, err)) {
        return false;
    }
    if (obj.isMember("parameters") && !parse_params(obj["parameters"], cfg.params, err)) {
        return false;
    }
    if (obj.isMember("temperature") && !parse_temperature(obj["temperature"], cfg, err)) {
        return false;
    }
    if (obj.isMember("voltages") && !parse_voltages(obj["voltages"], cfg.voltages, err)) {
        return false;
    }
    if (obj.isMember("net") && !parse_net(obj["net"], cfg.net, err)) {
        return false;
    }
    // Giving network settings implies that the card has a network, so bit 0 is switched on even if
    // "network" left it out: 6 becomes 7. Without that bit status() would not show the settings.
    if (obj.isMember("net") && (cfg.network & 1) == 0) {
        cfg.network |= 1;
    }

    if (cfg.kind == CardKind::Input) {
        if (obj.isMember("signals") &&
            !parse_port_states(obj["signals"], "signals", cfg.signals, apply_signal_fields, err)) {
            return false;
        }
        if (obj.isMember("edid")) {
            const Json::Value &e = obj["edid"];
            if (!e.isArray() || e.size() > 2) {
                err = "\"edid\" must be an array of at most two hex strings";
                return false;
            }
            for (Json::ArrayIndex i = 0; i < e.size(); ++i) {
                // A null entry keeps the default EDID, which allows the second port to be set
                // without the first.
                if (e[i].isNull()) {
                    continue;
                }
                Bytes b;
                if (!e[i].isString() || !from_hex(e[i].asString(), b) || (b.size() != 128 && b.size() != 256)) {
                    err = "\"edid\" entries must be 128 or 256 bytes of hex";
                    return false;
                }
                // Brings the block to the fixed length kEdidSize; bytes that this adds are 0xFF.
                b.resize(kEdidSize, 0xFF);
                cfg.edid[i] = b;
            }
        }
    }
    if (cfg.kind == CardKind::Output) {
        if (obj.isMember("displays") &&
            !parse_port_states(obj["displays"], "displays", cfg.displays, apply_display_fields, err)) {
            return false;
        }
        if (!read_bool(obj, "seamless", cfg.seamless, err) ||
            !read_num(obj, "seamless_port", 0, 1, cfg.seamless_port, err)) {
            return false;
        }
        // A seamless card gets the enabling parameter by itself, but a "parameters" section is
        // taken as the complete list and nothing is added to it.
        if (cfg.seamless && !obj.isMember("parameters")) {
            ParamDef p;
            p.id = kParSeamlessEnable;
            p.value = {0, 0};
            // Just the chosen port is enabled: "seamless_port" 1 gives {0, 2}. As the default is
            // 0, a factory reset switches it off on both ports.
            p.value[cfg.seamless_port] = 2;
            p.max = 2;
            p.dflt = 0;
            cfg.params.push_back(p);
        }
    }
    if (cfg.kind == CardKind::Monitor) {
        if ((obj.isMember("fans") && !parse_fans(obj["fans"], cfg.fans, err)) ||
            !read_num(obj, "type_version", 0, 1, cfg.type_version, err) ||
            !read_bool(obj, "power_48v", cfg.power_48v, err) || !read_bool(obj, "buzzer", cfg.buzzer, err)) {
            return false;
        }
    }
    // Ports are object keys and therefore text, converted in the same way as packet ids. The
    // highest value, 16383, fills 14 bits.
    if (cfg.kind == CardKind::NetSwitch && obj.isMember("vlan")) {
        const Json::Value &v = obj["vlan"];
        if (!v.isObject()) {
            err = "\"vlan\" must map switch ports to VLAN values";
            return false;
        }
        for (const std::string &k : v.getMemberNames()) {
            long long port = 0, val = 0;
            if (!json_to_int(Json::Value(k), port) || port < 0 || port > 99 || !json_to_int(v[k], val) || val < 0 ||
                val > 0x3FFF) {
                err = "\"vlan\" must map switch ports 0..99 to values 0..16383";
                return false;
            }
            cfg.vlan[static_cast<int>(port)] = static_cast<int>(val);
        }
    }
    return true;
}

// A fan list given whole, or an object keyed by 0-based fan index whose members
// change only what they name.
static bool change_fans(const Json::Value &v, const std::vector<FanDef> &now, std::vector<FanDef> &out,
                        std::string &err)
{
    // An array or a count describes the complete fan list and replaces the present one.
    if (v.isArray() || v.isIntegral()) {
        return parse_fans(v, out, err);
    }
    if (!v.isObject() || v.empty()) {
        err = "\"fans\" must be an array of fans or an object keyed by fan index";
        return false;
    }
    // Starts from the fans as they are now, so {"2": {"fault": true}} marks one fan as faulty and
    // keeps its level and the other fans. An index cannot add a fan.
    out = now;
    for (const std::string &k : v.getMemberNames()) {
        long long idx = -1;
        if (!json_to_int(Json::Value(k), idx) || idx < 0 || idx >= static_cast<long long>(out.size())) {
            err = "\"fans\": \"" + k + "\" is not a fan index 0.." + std::to_string(out.size() - 1);
            return false;
        }
        const Json::Value &e = v[k];
        // A reference, so the reads below edit the list in place.
        FanDef &f = out[static_cast<size_t>(idx)];
        if (!e.isObject() || !check_members(e, {"level", "fault"}, "\"fans\"", err) ||
            !read_num(e, "level", 0, 7, f.level, err) || !read_bool(e, "fault", f.fault, err)) {
            // An entry that is not an object ends the condition before a helper could write a
            // message, so one is supplied here.
            if (err.empty()) {
                err = "a fan entry must be an object";
            }
            err = "\"fans\" " + k + ": " + err;
            return false;
        }
    }
    return true;
}

// Checks a change against the card's present configuration, parameters and fans without altering
// them. Each flag in out tells the caller that the matching value was given; out counts only when
// the result is true.
bool parse_card_change(const CardConfig &cfg, const std::vector<ParamDef> &params, const std::vector<FanDef> &fans,
                       const Json::Value &fields, CardChange &out, std::string &err)
{
    out = CardChange{};
    if (!fields.isObject() || fields.empty()) {
        err = "FIELDS-JSON must be a JSON object naming what changes";
        return false;
    }
    const bool monitor = cfg.kind == CardKind::Monitor;
    for (const std::string &m : fields.getMemberNames()) {
        const Json::Value &v = fields[m];
        if (m == "temperature") {
            // Parsed into a copy of the present configuration, so {"value": 60} changes the
            // reading and keeps limit and flags.
            CardConfig t = cfg;
            if (!parse_temperature(v, t, err)) {
                return false;
            }
            out.temperature = true;
            out.has_temperature = t.has_temperature;
            out.temp = t.temperature;
        } else if (m == "voltages") {
            if (!parse_voltages(v, out.volts, err)) {
                return false;
            }
            out.voltages = true;
        } else if (m == "parameters") {
            if (!v.isObject() || v.empty()) {
                err = "\"parameters\" must map parameter ids to values";
                return false;
            }
            for (const std::string &k : v.getMemberNames()) {
                long long id = 0;
                const ParamDef *p = nullptr;
                if (json_to_int(Json::Value(k), id)) {
                    for (const ParamDef &d : params) {
                        if (d.id == id) {
                            p = &d;
                        }
                    }
                }
                // A run-time change can set values of parameters the card already has, but cannot
                // add new ones. A key that is not a number ends up here too.
                if (p == nullptr) {
                    err = "\"parameters\": the card has no parameter \"" + k + "\"";
                    return false;
                }
                std::array<uint32_t, 2> val{};
                // The limit is the parameter's own maximum, which may be lower than the wire
                // limit: with a "max" of 1, a value of 2 is refused. A single integer sets both
                // ports.
                if (!parse_port_values(v[k], p->max, val, err)) {
                    err = "\"parameters\" " + k + ": " + err;
                    return false;
                }
                out.params[p->id] = val;
            }
        } else if (monitor && m == "fans") {
            if (!change_fans(v, fans, out.fan_list, err)) {
                return false;
            }
            out.fans = true;
        } else if (monitor && m == "type_version") {
            // Reads from fields, not v, because the helper looks the member up by name.
            if (!read_num(fields, "type_version", 0, 1, out.type_version_value, err)) {
                return false;
            }
            out.type_version = true;
        } else if (monitor && m == "power_48v") {
            if (!read_bool(fields, "power_48v", out.power_48v_value, err)) {
                return false;
            }
            out.power_48v = true;
        } else if (monitor && m == "buzzer") {
            if (!read_bool(fields, "buzzer", out.buzzer_value, err)) {
                return false;
            }
            out.buzzer = true;
        } else {
            // Monitor members sent to another kind of card also end here, since their branches
            // require a monitor.
            err = "a " + std::string(kind_name(cfg.kind)) + " card has no member \"" + m + "\" to change";
            return false;
        }
    }
    return true;
}

}  // namespace oklsim
