/*
 * Adds board-specific parameters on top of CardBase for the network switch and the monitor board.
 * Each board copies its starting values from the configuration, answers reads from those copies
 * and changes them on writes, while ids it does not know go on to CardBase. The configuration
 * stays the source for going back: the switch reloads its VLAN map on factory reset, the monitor
 * its fan levels when volatile state is lost. The same id can mean different things on the two
 * boards, as kParVlan does.
 */
#include "fixed_boards.h"

#include "param_codec.h"

namespace oklsim {

// Values 0 and 1 pass through; above that only parity counts, odd giving the first port and even
// the second. So 149 gives 150 & 1 = 0 and 154 gives 155 & 1 = 1.
int board_port(uint8_t wire_port)
{
    return wire_port <= 1 ? wire_port : (wire_port + 1) & 1;
}

NetSwitchBoard::NetSwitchBoard(const CardConfig &cfg) : CardBase(cfg), vlan_(cfg.vlan) {}

int NetSwitchBoard::param_port(uint8_t wire_port, int id, bool set) const
{
    // The VLAN of each switch port is addressed by the switch port itself.
    if (id == kParVlan) {
        // Switch ports 0 to 99 are kept as they are, without folding to two ports; anything higher
        // gives -1 instead of a port.
        return wire_port <= 99 ? wire_port : -1;
    }
    return board_port(wire_port);
}

bool NetSwitchBoard::param_get_special(int id, int port, Bytes &value) const
{
    if (id != kParVlan) {
        return CardBase::param_get_special(id, port, value);
    }
    // A port with no entry reads as 0. Using find keeps the read from adding an entry, which would
    // then show up in the status.
    auto it = vlan_.find(port);
    value = encode_param_value(kParVlan, it == vlan_.end() ? 0 : static_cast<uint32_t>(it->second));
    return true;
}

int NetSwitchBoard::param_set_special(int id, int port, const uint8_t *v, size_t n)
{
    if (id != kParVlan) {
        return CardBase::param_set_special(id, port, v, n);
    }
    uint32_t value = 0;
    // Decoding comes before the store, so malformed data leaves the old VLAN in place.
    if (!decode_param_value(kParVlan, v, n, value)) {
        return kStBadData;
    }
    vlan_[port] = static_cast<int>(value);
    return kStAccepted;
}

std::vector<uint8_t> NetSwitchBoard::listed_ids() const
{
    std::vector<uint8_t> ids{static_cast<uint8_t>(kParVlan)};
    std::vector<uint8_t> more = CardBase::listed_ids();
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

// Replacing the whole map also drops entries for ports that were set at run time but are absent
// from the configuration.
void NetSwitchBoard::factory_reset()
{
    CardBase::factory_reset();
    vlan_ = cfg_.vlan;
}

void NetSwitchBoard::add_status(Json::Value &j) const
{
    // Starting from an explicit object makes an empty map come out as {} and not as null.
    Json::Value v(Json::objectValue);
    for (const auto &e : vlan_) {
        v[std::to_string(e.first)] = e.second;
    }
    j["vlan"] = v;
}

MonitorBoard::MonitorBoard(const CardConfig &cfg)
    : CardBase(cfg), fans_(cfg.fans), power_48v_(cfg.power_48v), buzzer_(cfg.buzzer)
{
}

// Builds each value from live state; the port matters only to the ids passed to CardBase.
bool MonitorBoard::param_get_special(int id, int port, Bytes &value) const
{
    switch (id) {
    case kParFanStatus:
        value.clear();
        // Four bytes per fan: index, 0, level, fault. Fan 1 at level 3 with a fault gives 01 00 03
        // 01; a board without fans returns an empty value and still succeeds.
        for (size_t i = 0; i < fans_.size(); ++i) {
            value.insert(value.end(), {static_cast<uint8_t>(i), 0x00, static_cast<uint8_t>(fans_[i].level & 7),
                                       static_cast<uint8_t>(fans_[i].fault ? 1 : 0)});
        }
        return true;
    case kParVlan:  // on this board: the hardware type version
        value = encode_param_value(id, static_cast<uint32_t>(cfg_.type_version));
        return true;
    case kParPoe:   // on this board: the 48 V supply of the PoE ports
        value = encode_param_value(id, power_48v_ ? 1 : 0);
        return true;
    case kParBuzzer:
        value = encode_param_value(id, buzzer_ ? 1 : 0);
        return true;
    case kParVoltage:
        // CardBase must fill the value first, because the 48 V correction below overwrites two
        // bytes inside it.
        CardBase::param_get_special(id, port, value);
        // The third supply point is the 48 V rail: it reads 0 V while switched off.
        if (!power_48v_ && value.size() >= 18) {
            value[15] = 0;
            value[16] = 0;
        }
        return true;
    default:
        return CardBase::param_get_special(id, port, value);
    }
}

int MonitorBoard::param_set_special(int id, int port, const uint8_t *v, size_t n)
{
    uint32_t value = 0;
    switch (id) {
    case kParFanStatus:
        // Groups of four: fan index, 0, level, 0. Indices beyond the board's fans are
        // ignored (the all-fans request always names eight).
        if (n == 0 || n % 4 != 0) {
            return kStBadData;
        }
        // The length was checked above, so each group is complete. 01 00 05 00 sets fan 1 to level
        // 5; the fault flag is not touched by a write.
        for (size_t g = 0; g < n; g += 4) {
            size_t fan = v[g] & 0x3F;
            if (fan < fans_.size()) {
                fans_[fan].level = v[g + 2] & 0x07;
            }
        }
        return kStAccepted;
    case kParVlan:
        return kStNotSupported;  // the type version is read-only
    case kParPoe:
    case kParBuzzer:
        // Both switches share one path: after a successful decode only bit 0 counts, so 2 switches
        // off and 3 switches on.
        if (!decode_param_value(id, v, n, value)) {
            return kStBadData;
        }
        (id == kParPoe ? power_48v_ : buzzer_) = (value & 1) != 0;
        return kStAccepted;
    default:
        return CardBase::param_set_special(id, port, v, n);
    }
}

std::vector<uint8_t> MonitorBoard::listed_ids() const
{
    std::vector<uint8_t> ids{kParFanStatus, kParTemperature, kParVoltage, kParVlan, kParPoe, kParBuzzer};
    std::vector<uint8_t> more = CardBase::listed_ids();
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

void MonitorBoard::forget_volatile()
{
    // The fans fall back to the level the board starts with.
    for (size_t i = 0; i < fans_.size() && i < cfg_.fans.size(); ++i) {
        fans_[i].level = cfg_.fans[i].level;
    }
}

// Only the parts flagged in the change are applied. The type version has no member of its own, so
// it is written to cfg_, where the parameter read and the status pick it up.
void MonitorBoard::apply_kind_change(const CardChange &c)
{
    if (c.fans) {
        fans_ = c.fan_list;
    }
    if (c.type_version) {
        cfg_.type_version = c.type_version_value;
    }
    if (c.power_48v) {
        power_48v_ = c.power_48v_value;
    }
    if (c.buzzer) {
        buzzer_ = c.buzzer_value;
    }
}

void MonitorBoard::add_status(Json::Value &j) const
{
    j["fans"] = Json::Value(Json::arrayValue);
    for (const FanDef &f : fans_) {
        Json::Value e;
        e["level"] = f.level;
        e["fault"] = f.fault;
        j["fans"].append(e);
    }
    j["type_version"] = cfg_.type_version;
    j["power_48v"] = power_48v_;
    j["buzzer"] = buzzer_;
}

}  // namespace oklsim
