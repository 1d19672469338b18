// The parameter service (order 0x80) of every card and board.
#include <algorithm>

#include "card_base.h"
#include "param_codec.h"

namespace oklsim {

namespace {

constexpr uint8_t kOrderParameter = 0x80;

// First payload byte of a request. Successful replies repeat it, except for set, which puts the
// status there.
enum Sub : uint8_t {
    kSubGet = 0x00,
    kSubSet = 0x01,
    kSubDetail = 0x02,
    kSubStep = 0x03,
    kSubList = 0x06,
    kSubAttribute = 0x07,
};

// Get refuses 1 and 3, set refuses 1 and 2, and step needs at least 3. Values above 3 therefore
// pass all three.
enum Ability : uint8_t {
    kAbilityNone = 1,
    kAbilityQueryOnly = 2,
    kAbilitySetOnly = 3,
};

// Appends the low 14 bits as two 7-bit bytes, high group first: 300 becomes 02 2C. Higher bits are
// lost.
void put_pair(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>((v >> 7) & 0x7F));
    b.push_back(static_cast<uint8_t>(v & 0x7F));
}

}  // namespace

// The result indexes ParamDef::value, so a port that cannot be served must come back negative,
// which on_params takes as a refusal.
int CardBase::param_port(uint8_t wire_port, int id, bool set) const
{
    return wire_port <= 1 ? wire_port : -1;
}

// True means the id is dealt with here, even when value stays empty; on_params then refuses
// instead of looking in the parameter table. That is what happens for a card without a temperature
// or without voltages.
bool CardBase::param_get_special(int id, int port, Bytes &value) const
{
    if (id == kParTemperature) {
        value.clear();
        if (cfg_.has_temperature) {
            uint8_t whole = 0, hundredths = 0;
            split_hundredths(cfg_.temperature.value, whole, hundredths);
            value = {static_cast<uint8_t>(cfg_.temperature.limit), whole, hundredths,
                     static_cast<uint8_t>(cfg_.temperature.flags)};
        }
        return true;
    }
    if (id == kParVoltage) {
        value.clear();
        for (const VoltageDef &v : cfg_.voltages) {
            uint8_t nw = 0, nh = 0, mw = 0, mh = 0;
            split_hundredths(v.nominal, nw, nh);
            split_hundredths(v.value, mw, mh);
            // Six bytes for each voltage, with the sign of the measured value in a byte of its
            // own.
            value.insert(value.end(), {static_cast<uint8_t>(v.value < 0 ? 1 : 0), nw, nh, mw, mh,
                                       static_cast<uint8_t>(v.state)});
        }
        return true;
    }
    return false;
}

// A negative result means the id is not special and sends on_params on to set_param_value; any
// other result is used as the reply status.
int CardBase::param_set_special(int id, int port, const uint8_t *v, size_t n)
{
    return -1;
}

// Puts the given port back to defaults, leaving the other port's values and the reset parameter's
// own entry as they are.
void CardBase::port_reset(int port, uint32_t how)
{
    for (ParamDef &p : params_) {
        if (p.id != kParPortReset) {
            p.value[port] = p.dflt;
        }
    }
    ++port_resets_[port];
}

Bytes CardBase::param_value_bytes(const ParamDef &p, int port) const
{
    // Configured raw bytes take precedence over the stored value, so setting such a parameter does
    // not change what a get returns.
    if (!p.raw.empty()) {
        return p.raw;
    }
    const uint32_t v = p.value[port];
    switch (p.id) {
    case kParPortReset:
        return Bytes{0x00};
    case kParOutResolution: {
        // Bytes 0..8 mark the resolution as a bit, byte 9 carries its number.
        Bytes b(12, 0x00);
        // Seven bits are used per byte: resolution 20 sets bit 6 of byte 2, giving 0x40. 56 is bit
        // 0 of byte 8; anything larger is reported by the number in byte 9 alone.
        if (v <= 56) {
            b[v / 7] = static_cast<uint8_t>(1u << (v % 7));
        }
        b[9] = static_cast<uint8_t>(v & 0x7F);
        return b;
    }
    default:
        return encode_param_value(p.id, v);
    }
}

// Returns a reply status. v points past the port and id, and must hold at least one byte, which
// on_params ensures by its length check.
int CardBase::set_param_value(ParamDef &p, int port, const uint8_t *v, size_t n)
{
    uint32_t value = 0;
    switch (p.id) {
    case kParPortReset:
        value = v[0] & 0x03;
        if (value != 1 && value != 2) {
            return kStBadData;
        }
        // Returns straight after the reset, so the range check and the store below do not apply to
        // this command.
        port_reset(port, value);
        return kStAccepted;
    case kParOutResolution: {
        // The resolution is the one bit set in byte v / 7.
        int found = -1;
        // Bytes 00 00 40 give 2*7 + 6 = 20. If several bits are set the highest one wins, and bit
        // 7 of a byte is ignored.
        for (size_t i = 0; i < n && i < 9; ++i) {
            for (int bit = 0; bit < 7 && v[i] != 0; ++bit) {
                if ((v[i] & (1u << bit)) != 0) {
                    found = static_cast<int>(i * 7 + bit);
                }
            }
        }
        if (found < 0) {
            return kStBadData;
        }
        value = static_cast<uint32_t>(found);
        break;
    }
    default:
        if (!decode_param_value(p.id, v, n, value)) {
            return kStBadData;
        }
        break;
    }
    // The limits apply to the decoded wire value, the same form that is stored and later encoded
    // by a get.
    if (value < p.min || value > p.max) {
        return kStBadData;
    }
    p.value[port] = value;
    return kStAccepted;
}

// Handles one parameter request and always leaves a reply. The refusal is placed in reply first,
// so each early return below sends it. Missing port or id bytes read as 0 through data_at.
void CardBase::on_params(const LinkFrame &f, Bytes &reply)
{
    const uint8_t sub = f.sub();
    const uint8_t wire_port = f.data_at(0);
    const int id = f.data_at(1);
    const Bytes refused = refuse(kOrderParameter);
    reply = refused;

    switch (sub) {
    case kSubGet: {
        if (f.data_len() < 2) {
            return;
        }
        int port = param_port(wire_port, id, false);
        if (port < 0) {
            return;
        }
        Bytes value;
        // Special ids are tried before the table, so they need no ParamDef and are not subject to
        // its ability.
        if (!param_get_special(id, port, value)) {
            const ParamDef *p = find_param(id);
            if (p == nullptr || p->ability == kAbilityNone || p->ability == kAbilitySetOnly) {
                return;
            }
            value = param_value_bytes(*p, port);
        }
        if (value.empty()) {
            return;
        }
        Bytes payload{kSubGet, wire_port, static_cast<uint8_t>(id)};
        payload.insert(payload.end(), value.begin(), value.end());
        // The controller reads parameter replies into 64 bytes, the monitor's voltage
        // query into 128.
        if (payload.size() <= (id == kParVoltage ? 123u : 59u)) {
            // A frame adds five bytes around the payload, hence 64 - 5 = 59 and 128 - 5 = 123. The
            // latter holds the three leading bytes and 20 voltages of six bytes. A longer answer
            // is refused, not cut.
            reply = make_frame(kOrderParameter, payload);
        }
        return;
    }
    case kSubSet: {
        // Port, id and at least one value byte are required; a shorter request is answered as bad
        // data, not as unsupported.
        if (f.data_len() < 3) {
            reply = refuse(kOrderParameter, kStBadData);
            return;
        }
        int port = param_port(wire_port, id, true);
        if (port < 0) {
            return;
        }
        int st = param_set_special(id, port, f.data() + 2, f.data_len() - 2);
        if (st < 0) {
            ParamDef *p = find_param(id);
            if (p == nullptr || p->ability == kAbilityNone || p->ability == kAbilityQueryOnly) {
                return;
            }
            st = set_param_value(*p, port, f.data() + 2, f.data_len() - 2);
        }
        // Status first, then the echoed port and id: byte 4 carries the verdict.
        reply = st == kStAccepted
                    ? make_frame(kOrderParameter, {kStAccepted, wire_port, static_cast<uint8_t>(id)})
                    : refuse(kOrderParameter, static_cast<uint8_t>(st));
        return;
    }
    case kSubDetail: {
        const ParamDef *p = find_param(id);
        if (id < 151 || p == nullptr || param_port(wire_port, id, false) < 0) {
            return;
        }
        // Four bytes of summary (kind, relevance, value of the first port), then the name:
        // the parameter-name reader takes the text from byte 4 of these data.
        std::string name = p->name.empty() ? "Param" + std::to_string(id) : p->name;
        // Ability and type share a byte: ability 4 with type 1 gives 4 << 3 | 1 = 0x21.
        Bytes payload{kSubDetail, wire_port, static_cast<uint8_t>(id),
                      static_cast<uint8_t>((p->ability & 7) << 3 | (p->ftype & 7)), static_cast<uint8_t>(p->relevance)};
        put_pair(payload, p->value[0]);
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0x00);
        reply = make_frame(kOrderParameter, payload);
        return;
    }
    case kSubStep: {
        ParamDef *p = find_param(id);
        int port = param_port(wire_port, id, true);
        uint8_t st = kStNotSupported;
        // Raw parameters cannot be stepped, as their reply does not come from the stored value. A
        // failed step still answers with a step frame, with the status in its last byte.
        if (p != nullptr && port >= 0 && p->raw.empty() && p->ability >= kAbilitySetOnly) {
            uint32_t v = p->value[port];
            // A configured step of 0 would leave the value where it is, so at least 1 is used.
            uint32_t step = std::max<uint32_t>(p->step, 1);
            if (f.data_at(2) != 0) {
                v = std::min(p->max, v + step);
            } else {
                // Compared before subtracting because the values are unsigned: with min 0, step 5
                // and value 3, the subtraction would wrap, so the result is min.
                v = v >= p->min + step ? v - step : p->min;
            }
            p->value[port] = v;
            st = kStAccepted;
        }
        reply = make_frame(kOrderParameter, {kSubStep, wire_port, static_cast<uint8_t>(id), st});
        return;
    }
    case kSubList: {
        // The list belongs to no single parameter, so the port is checked with id 0.
        if (!cfg_.param_list || param_port(wire_port, 0, false) < 0) {
            return;
        }
        Bytes payload{kSubList, wire_port};
        std::vector<uint8_t> ids = listed_ids();
        payload.insert(payload.end(), ids.begin(), ids.end());
        reply = make_frame(kOrderParameter, payload);
        return;
    }
    case kSubAttribute: {
        const ParamDef *p = find_param(id);
        // Only listed parameters describe their attributes, though unlisted ones can still be read
        // or set.
        if (p == nullptr || !p->listed || param_port(wire_port, id, false) < 0) {
            return;
        }
        Bytes payload{kSubAttribute, wire_port, static_cast<uint8_t>(id),
                      static_cast<uint8_t>((p->ability & 7) << 3 | (p->ftype & 7)), static_cast<uint8_t>(p->relevance)};
        put_pair(payload, p->min);
        put_pair(payload, p->max);
        put_pair(payload, p->step);
        payload.push_back(static_cast<uint8_t>(p->start & 0x7F));
        put_pair(payload, p->dflt);
        reply = make_frame(kOrderParameter, payload);
        return;
    }
    default:
        return;
    }
}

}  // namespace oklsim
