/*
 * Reads the JSON description of a chassis into a ChassisConfig and checks it on the way.
 * load_chassis_file reads the text and passes it to parse_chassis, which goes through the members
 * one after another and stops at the first bad value with a message in err. The port count comes
 * first because the default device type and the valid slots depend on it. Card objects are stored
 * unread; Chassis::insert hands them to the card factory.
 */
#include "chassis_file.h"

#include <fstream>
#include <sstream>

#include "text_util.h"

namespace oklsim {

namespace {

// A missing key is a success and leaves out as it was, so the value set beforehand stands as the
// default.
bool byte_field(const Json::Value &root, const char *key, uint8_t &out, std::string &err)
{
    if (!root.isMember(key))
        return true;
    unsigned long v;
    if (!json_uint(root[key], 0xFF, v)) {
        err = std::string("\"") + key + "\" must be a number 0..255";
        return false;
    }
    out = static_cast<uint8_t>(v);
    return true;
}

bool parse_version(const std::string &text, KeyboardConfig &kb)
{
    unsigned long parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = text.find('.', start);
        bool last = i == 2;
        if (last != (dot == std::string::npos))
            return false;
        std::string part = text.substr(start, last ? std::string::npos : dot - start);
        // Only plain digits reach parse_uint, so signs, spaces and base prefixes are refused.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            !parse_uint(part, 255, parts[i]))
            return false;
        start = dot + 1;
    }
    // Written only after all three parts have passed, so a bad text leaves kb unchanged.
    kb.main_ver = static_cast<uint8_t>(parts[0]);
    kb.minor_ver = static_cast<uint8_t>(parts[1]);
    kb.build_ver = static_cast<uint8_t>(parts[2]);
    return true;
}

}  // namespace

bool chassis_has_slot(int ports, int slot)
{
    // A 34-port chassis has slots 1 to 17 and a 16-port one 1 to 8, one for every two ports; 18,
    // 19 and 20 exist in both.
    return (slot >= 1 && slot <= ports / 2) || slot == 18 || slot == 19 || slot == 20;
}

bool parse_chassis(const std::string &text, ChassisConfig &cfg, std::string &err)
{
    // Starts from defaults, so nothing from an earlier parse survives. After a failure cfg can be
    // partly filled and should not be used.
    cfg = ChassisConfig();
    Json::Value root;
    if (!parse_json(text, root, err)) {
        err = "not valid JSON: " + err;
        return false;
    }
    if (!root.isObject()) {
        err = "the chassis must be a JSON object";
        return false;
    }
    static const char *known[] = {"ports", "device_type_code", "backboard_version", "controller_version",
                                  "epld", "keyboard", "slots", "chassis_temperature"};
    for (const auto &name : root.getMemberNames()) {
        bool ok = false;
        for (const char *k : known)
            ok = ok || name == k;
        // An unknown member is only a warning, so a misspelt optional name leaves its default in
        // force without failing the load.
        if (!ok)
            cfg.warnings.push_back("unknown top-level member \"" + name + "\" ignored");
    }

    unsigned long ports;
    if (!root.isMember("ports") || !json_uint(root["ports"], 1000, ports) || (ports != 34 && ports != 16)) {
        err = "\"ports\" must be 34 or 16";
        return false;
    }
    cfg.ports = static_cast<int>(ports);
    // Set before byte_field runs, so that an explicit "device_type_code" in the file overrides the
    // value derived from the ports.
    cfg.device_type_code = ports == 34 ? 1 : 0;
    if (!byte_field(root, "device_type_code", cfg.device_type_code, err) ||
        !byte_field(root, "backboard_version", cfg.backboard_version, err) ||
        !byte_field(root, "controller_version", cfg.controller_version, err))
        return false;

    if (root.isMember("epld")) {
        const Json::Value &e = root["epld"];
        if (!e.isObject()) {
            err = "\"epld\" must be an object of register: value";
            return false;
        }
        for (const auto &name : e.getMemberNames()) {
            unsigned long addr, value;
            if (!parse_uint(name, 0xFFFF, addr)) {
                err = "\"epld\": \"" + name + "\" is not a register number 0..0xFFFF";
                return false;
            }
            if (!json_uint(e[name], 0xFF, value)) {
                err = "\"epld\": the value of \"" + name + "\" must be 0..255";
                return false;
            }
            cfg.epld[static_cast<uint16_t>(addr)] = static_cast<uint8_t>(value);
        }
    }

    if (root.isMember("chassis_temperature")) {
        const Json::Value &t = root["chassis_temperature"];
        unsigned long r1 = 0, r2 = 0;
        // The size is tested before the elements are read. The index is written 0u because a plain
        // 0 could also mean a null key pointer to JsonCpp.
        if (!t.isArray() || t.size() != 2 || !json_uint(t[0u], 0xFF, r1) || !json_uint(t[1u], 0xFF, r2)) {
            err = "\"chassis_temperature\" must be two register values 0..255";
            return false;
        }
        cfg.chassis_temperature[0] = static_cast<uint8_t>(r1);
        cfg.chassis_temperature[1] = static_cast<uint8_t>(r2);
    }

    if (root.isMember("keyboard")) {
        const Json::Value &k = root["keyboard"];
        if (!k.isObject()) {
            err = "\"keyboard\" must be an object";
            return false;
        }
        // isString comes first because asString would also convert a number such as 1.2 to text.
        if (k.isMember("version") && (!k["version"].isString() || !parse_version(k["version"].asString(), cfg.keyboard))) {
            err = "\"keyboard\": \"version\" must be a text \"main.minor.build\" of numbers 0..255";
            return false;
        }
        if (k.isMember("silent")) {
            if (!k["silent"].isBool()) {
                err = "\"keyboard\": \"silent\" must be true or false";
                return false;
            }
            cfg.keyboard.silent = k["silent"].asBool();
        }
    }

    if (root.isMember("slots")) {
        const Json::Value &s = root["slots"];
        if (!s.isObject()) {
            err = "\"slots\" must be an object of slot number: card";
            return false;
        }
        for (const auto &name : s.getMemberNames()) {
            unsigned long slot;
            // The limit of 99 keeps the cast to int in range; chassis_has_slot then decides by the
            // port count read above.
            if (name.find_first_not_of("0123456789") != std::string::npos || !parse_uint(name, 99, slot) ||
                !chassis_has_slot(cfg.ports, static_cast<int>(slot))) {
                err = "\"slots\": \"" + name + "\" is not a slot of a " + std::to_string(cfg.ports) + "-port chassis";
                return false;
            }
            if (!s[name].isObject()) {
                err = "\"slots\": slot " + name + " must hold a card object";
                return false;
            }
            cfg.slots[static_cast<int>(slot)] = s[name];
        }
    }
    return true;
}

bool load_chassis_file(const std::string &path, ChassisConfig &cfg, std::string &err)
{
    // Binary mode passes the bytes to the parser without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "cannot read chassis file " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!parse_chassis(ss.str(), cfg, err)) {
        err = "chassis file " + path + ": " + err;
        return false;
    }
    return true;
}

}  // namespace oklsim
