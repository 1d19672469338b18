/*
 * Answers the orders specific to input and output cards and keeps the state of their two ports.
 * Each on_order returns true once it has built a reply, even a refusal, and false for an order it
 * does not know. Signals and displays change through change_signal and change_display, which also
 * note the change, while orders alter EDIDs, delays and switch-ready records. Factory reset and
 * loss of volatile state clear different parts of this, and add_status shows the result as JSON.
 */
#include "io_cards.h"

namespace oklsim {

namespace {

// Values 0x01 to 0x0D are handled by OutputCard, 0x11 to 0x1A by InputCard.
enum Order : uint8_t {
    kOrderLoadEdid = 0x01,
    kOrderDisplays = 0x02,
    kOrderOutFactory = 0x04,
    kOrderOutDelay = 0x05,
    kOrderSwitchReady = 0x0D,
    kOrderSetInEdid = 0x11,
    kOrderSignals = 0x12,
    kOrderInFactory = 0x14,
    kOrderGetInEdid = 0x1A,
};

// Highest output delay accepted: 15 is stored, 16 is refused.
constexpr int kMaxDelay = 15;

}  // namespace

InputCard::InputCard(const CardConfig &cfg) : CardBase(cfg), signals_(cfg.signals), edid_(cfg.edid) {}

bool InputCard::on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms)
{
    switch (f.order()) {
    case kOrderSignals:
        reply = make_frame(kOrderSignals, encode_signals(signals_, cfg_.tlv));
        return true;
    case kOrderInFactory:
        if (f.sub() > 1) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        factory_mode_ = f.sub();
        factory_reset();
        reply = make_frame(kOrderInFactory, {kStAccepted});
        return true;
    case kOrderGetInEdid:
        // The sub-order is the index into the two-element arrays, so it has to be checked before
        // any access.
        if (f.sub() > 1) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        reply = edid_read_frames(kOrderGetInEdid, f.sub(), edid_[f.sub()]);
        return true;
    case kOrderSetInEdid: {
        if (f.sub() > 1) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        bool complete = false;
        Bytes edid;
        // Each port has its own writer, so uploads to both ports can interleave. The stored EDID
        // is replaced only once the writer reports completion; until then reads still return the
        // old one.
        if (!writers_[f.sub()].add(f.data(), f.data_len(), complete, edid)) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        if (complete) {
            edid_[f.sub()] = edid;
            ++edid_writes_;
        }
        // The first data byte is echoed so that the sender can match the acknowledgement to the
        // block it sent.
        reply = make_frame(kOrderSetInEdid, {kStAccepted, f.data_at(0)});
        return true;
    }
    default:
        return false;
    }
}

// If the fields are rejected, the on flag stays as it was and no change is noted; err is passed
// along for the reason.
bool InputCard::change_signal(int port, bool on, const Json::Value &fields, std::string &err)
{
    if (!apply_signal_fields(signals_[port], fields, err)) {
        return false;
    }
    signals_[port].on = on;
    note_change(port);
    return true;
}

void InputCard::port_reset(int port, uint32_t how)
{
    CardBase::port_reset(port, how);
    // Only reset kind 2 restores the configured EDID of this port; for other kinds only the
    // CardBase part runs.
    if (how == 2) {
        edid_[port] = cfg_.edid[port];
    }
}

void InputCard::factory_reset()
{
    CardBase::factory_reset();
    edid_ = cfg_.edid;
    // The writers are reset as well, so blocks from an upload begun before the reset cannot
    // complete afterwards and replace the restored EDID.
    for (EdidWriter &w : writers_) {
        w.reset();
    }
}

// Only unfinished uploads are lost here; stored EDIDs and signals are kept.
void InputCard::forget_volatile()
{
    for (EdidWriter &w : writers_) {
        w.reset();
    }
}

void InputCard::add_status(Json::Value &j) const
{
    j["signals"] = Json::Value(Json::arrayValue);
    j["edid"] = Json::Value(Json::arrayValue);
    for (int p = 0; p < 2; ++p) {
        j["signals"].append(signal_json(signals_[p]));
        j["edid"].append(to_hex(edid_[p]));
    }
    j["edid_writes"] = edid_writes_;
}

OutputCard::OutputCard(const CardConfig &cfg) : CardBase(cfg), displays_(cfg.displays) {}

bool OutputCard::on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms)
{
    switch (f.order()) {
    case kOrderDisplays:
        reply = make_frame(kOrderDisplays, encode_displays(displays_, cfg_.tlv));
        return true;
    case kOrderLoadEdid:
        // Without a display there is no EDID to read.
        if (f.sub() > 1 || !displays_[f.sub()].on) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        reply = edid_read_frames(kOrderLoadEdid, f.sub(), displays_[f.sub()].edid);
        return true;
    case kOrderOutFactory:
        if (f.sub() > 1) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        factory_mode_ = f.sub();
        factory_reset();
        reply = make_frame(kOrderOutFactory, {kStAccepted});
        return true;
    case kOrderOutDelay:
        // The length test rejects a request without a delay byte, which must not be taken for a
        // delay.
        if (f.sub() > 1 || f.data_len() < 1 || f.data_at(0) > kMaxDelay) {
            reply = refuse(f.order(), kStBadData);
            return true;
        }
        delays_[f.sub()] = f.data_at(0);
        reply = make_frame(kOrderOutDelay, {kStAccepted});
        return true;
    case kOrderSwitchReady:
        reply = on_switch_ready(f, now_ms) ? make_frame(kOrderSwitchReady, {kStAccepted})
                                           : refuse(f.order(), kStBadData);
        return true;
    default:
        return false;
    }
}

// Parses into a local record and stores it only at the end, so a malformed frame leaves the port's
// previous record and the seamless state unchanged.
bool OutputCard::on_switch_ready(const LinkFrame &f, uint64_t now_ms)
{
    if (f.sub() > 1) {
        return false;
    }
    SwitchReady s;
    s.valid = true;
    s.t_ms = now_ms;
    s.broadcast = in_broadcast();
    s.hex = to_hex(f.bytes);
    // A command length of 2 marks the standard form, where only bit 0 of the first data byte is
    // used.
    if (f.com_len() == 2) {
        s.hdcp_mode = f.data_at(0) & 1;
    } else {
        // Extended form: items led by (number << 4 | length).
        s.extended = true;
        size_t i = 0;
        while (i < f.data_len()) {
            // The low four bits give the item's length, the high four its number. Data 11 02 32 01
            // 02 holds item 1 with version 2, then, from index 2, item 3 with signal 1 and
            // position 2; the index ends at 5.
            uint8_t tag = f.data()[i];
            size_t n = tag & 0x0F;
            // An item that claims more bytes than remain makes the whole frame invalid.
            if (i + 1 + n > f.data_len()) {
                return false;
            }
            const uint8_t *d = f.data() + i + 1;
            switch (tag >> 4) {
            case 1:
                if (n >= 1) {
                    s.hdcp_version = d[0];
                }
                break;
            case 2:
                s.scdc.assign(d, d + n);
                break;
            case 3:
                // A seamless item shorter than two bytes is skipped, leaving both fields at -1.
                if (n >= 2) {
                    s.seamless_signal = d[0] & 1;
                    s.seamless_position = d[1] & 0x03;
                }
                break;
            // Unknown items are stepped over by their length and do not cause a refusal.
            default:
                break;
            }
            i += 1 + n;
        }
        // The version is mandatory in the extended form: it is still -1 if item 1 was absent or
        // had no bytes.
        if (s.hdcp_version < 0) {
            return false;
        }
    }
    // The record is kept even when seamless is off. Only positions 1 to 3 move the shown buffer; 0
    // is merely recorded, and -1 means no position was given.
    swready_[f.sub()] = s;
    if (cfg_.seamless && s.seamless_position > 0) {
        // The named buffer is now shown on the seamless output.
        showing_ = f.sub();
        showing_signal_ = s.seamless_signal;
    }
    return true;
}

bool OutputCard::change_display(int port, bool on, const Json::Value &fields, std::string &err)
{
    if (!apply_display_fields(displays_[port], fields, err)) {
        return false;
    }
    displays_[port].on = on;
    // Displays are noted as 2 and 3, apart from the 0 and 1 that InputCard uses for its signals.
    note_change(2 + port);
    return true;
}

// Delays return to 0 here, while displays and switch-ready records are not touched by this
// override.
void OutputCard::factory_reset()
{
    CardBase::factory_reset();
    delays_ = {0, 0};
}

// Switch-ready records and the shown buffer are dropped, with -1 meaning nothing is shown; output
// delays survive.
void OutputCard::forget_volatile()
{
    swready_ = {};
    showing_ = -1;
    showing_signal_ = -1;
}

void OutputCard::add_status(Json::Value &j) const
{
    j["displays"] = Json::Value(Json::arrayValue);
    j["output_delay"] = Json::Value(Json::arrayValue);
    j["switch_ready"] = Json::Value(Json::arrayValue);
    for (int p = 0; p < 2; ++p) {
        j["displays"].append(display_json(displays_[p]));
        j["output_delay"].append(delays_[p]);
        const SwitchReady &s = swready_[p];
        if (!s.valid) {
            // A null entry stands in for a port without a record, so that array positions still
            // match port numbers.
            j["switch_ready"].append(Json::Value());
            continue;
        }
        Json::Value e;
        e["t_ms"] = static_cast<Json::UInt64>(s.t_ms);
        e["broadcast"] = s.broadcast;
        e["form"] = s.extended ? "extended" : "standard";
        if (s.extended) {
            e["hdcp_version"] = s.hdcp_version;
            e["scdc"] = to_hex(s.scdc);
            // Tests for 0 or more, so an explicit position 0 is reported while an absent item is
            // left out.
            if (s.seamless_position >= 0) {
                e["seamless_signal"] = s.seamless_signal;
                e["seamless_position"] = s.seamless_position;
            }
        } else {
            e["hdcp_mode"] = s.hdcp_mode;
        }
        e["hex"] = s.hex;
        j["switch_ready"].append(e);
    }
    Json::Value sm;
    sm["enabled"] = cfg_.seamless;
    // Without seamless support the object holds only the enabled flag.
    if (cfg_.seamless) {
        sm["port"] = cfg_.seamless_port;
        sm["showing"] = showing_;
        sm["signal"] = showing_signal_;
    }
    j["seamless"] = sm;
}

}  // namespace oklsim
