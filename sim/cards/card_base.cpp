/*
 * Turns the bytes a simulated card hears into its answers. feed() gives each byte either to the
 * firmware updater or to the frame reader, notes finished frames and packets in the heard list,
 * and hands frames with a good check to dispatch(), which picks a handler by order number. Replies
 * are appended to the caller's buffer unless the bytes came as a broadcast. The public entry
 * points take mu_ once and then call hooks that a card kind may override; the mutex is not
 * recursive, so a hook must not call such an entry point again.
 */
#include "card_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oklsim {

namespace {

constexpr uint8_t kOrderAttributes = 0x00;
constexpr uint8_t kOrderUpdate = 0x20;
constexpr uint8_t kOrderGen2 = 0x22;
constexpr uint8_t kOrderParameter = 0x80;
constexpr size_t kHeardMax = 4096;
constexpr size_t kPacketShown = 16;  // bytes of a raw update packet kept in the record

// Chip codes of the two attribute layouts, by processor number 0..6.
constexpr uint8_t kOldChip[] = {0x00, 0x02, 0x04, 0x06, 0x10, 0x12, 0x20};
constexpr uint8_t kTlvChip[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x20};

}  // namespace

// Rounds to whole hundredths before splitting, so that a carry reaches the units: 1.999 becomes
// 200 hundredths and gives 2 and 0, not 1 and 100. The sign is dropped, and units above 127 are
// capped while the hundredths stay as they are: 200.5 gives 127 and 50.
void split_hundredths(double v, uint8_t &whole, uint8_t &hundredths)
{
    v = std::fabs(v);
    long cents = std::lround(v * 100.0);
    whole = static_cast<uint8_t>(std::min(cents / 100, 127L));
    hundredths = static_cast<uint8_t>(cents % 100);
}

CardBase::CardBase(const CardConfig &cfg)
    : cfg_(cfg), params_(cfg.params), fw_(cfg.update, cfg.chip, cfg.ver_major << 4 | cfg.ver_minor), net_(cfg.net)
{
}

// The pointer leads into params_ and is invalid once that vector grows or is replaced. An id the
// card lacks gives null.
ParamDef *CardBase::find_param(int id)
{
    for (ParamDef &p : params_) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

const ParamDef *CardBase::find_param(int id) const
{
    // The lookup itself writes nothing, so sharing it through the cast leaves a const card
    // unchanged.
    return const_cast<CardBase *>(this)->find_param(id);
}

std::vector<uint8_t> CardBase::listed_ids() const
{
    std::vector<uint8_t> ids;
    for (const ParamDef &p : params_) {
        if (p.listed) {
            ids.push_back(static_cast<uint8_t>(p.id));
        }
    }
    return ids;
}

// Replies are added behind whatever out already holds; one call may finish several frames and so
// add several replies.
void CardBase::receive(const uint8_t *data, size_t len, Bytes &out, uint64_t now_ms)
{
    std::lock_guard<std::mutex> lock(mu_);
    feed(data, len, &out, now_ms, false);
}

void CardBase::receive_broadcast(const uint8_t *data, size_t len, uint64_t now_ms)
{
    std::lock_guard<std::mutex> lock(mu_);
    feed(data, len, nullptr, now_ms, true);
}

// The reader and the updater keep their state between calls, so a frame or packet may arrive split
// over several of them. The caller must hold mu_.
void CardBase::feed(const uint8_t *data, size_t len, Bytes *out, uint64_t now_ms, bool broadcast)
{
    // A card without power loses the bytes entirely; they do not even reach the heard list.
    if (!powered_ || data == nullptr) {
        return;
    }
    // Kept in a member so that order handlers can ask in_broadcast() without an extra argument.
    broadcast_ = broadcast;
    fw_.check_gap(now_ms);
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = data[i];
        // Update packets are raw: a 0xEB inside one is data. Only at a packet boundary can
        // a frame (leave boot mode, a new file information) take over again.
        if (fw_.raw_mode() && reader_.idle() && !(fw_.at_packet_start() && b == kFrameStart)) {
            // The reader must be idle to get here: once a frame has begun, its remaining bytes
            // stay with the reader even if the updater is in raw mode.
            Bytes ack, packet;
            if (fw_.on_raw_byte(b, ack, now_ms, packet)) {
                Json::Value extra;
                // The first four bytes are the packet number, high byte first: 00 00 01 02 is
                // recorded as 258. The cast on the first byte keeps its shift by 24 out of the
                // sign bit of an int.
                extra["packet"] = static_cast<Json::UInt>(static_cast<uint32_t>(packet[0]) << 24 | packet[1] << 16 |
                                                           packet[2] << 8 | packet[3]);
                extra["len"] = static_cast<Json::UInt>(packet.size());
                record(packet, kPacketShown, now_ms, broadcast, extra);
                if (out != nullptr && !broadcast) {
                    out->insert(out->end(), ack.begin(), ack.end());
                }
            }
            continue;
        }
        if (!reader_.feed(b)) {
            continue;
        }
        LinkFrame f = reader_.take();
        Json::Value extra;
        if (!f.check_ok) {
            extra["bad_check"] = true;
        }
        // Recording comes before the checks below, so frames with a bad check, and those that
        // arrive while the card is still silent, show up in the heard list although they get no
        // reply.
        record(f.bytes, f.bytes.size(), now_ms, broadcast, extra);
        // The card stays silent until the later of its power-up time and the updater's own silent
        // period.
        if (!f.check_ok || now_ms < std::max(boot_until_, fw_.silent_until())) {
            continue;
        }
        Bytes reply;
        // A broadcast frame is carried out like any other; just its reply is thrown away.
        dispatch(f, reply, now_ms);
        if (out != nullptr && !broadcast) {
            out->insert(out->end(), reply.begin(), reply.end());
        }
    }
}

// Keeps at most kHeardMax entries by dropping the oldest, while heard_total_ goes on counting:
// after 4097 records the list holds 4096 and the total says 4097. For long packets `shown` limits
// the bytes put into the hex text.
void CardBase::record(const Bytes &bytes, size_t shown, uint64_t now_ms, bool broadcast, Json::Value extra)
{
    Json::Value e = extra.isNull() ? Json::Value(Json::objectValue) : extra;
    e["t_ms"] = static_cast<Json::UInt64>(now_ms);
    e["hex"] = to_hex(bytes.data(), std::min(shown, bytes.size()));
    e["broadcast"] = broadcast;
    heard_.push_back(e);
    ++heard_total_;
    if (heard_.size() > kHeardMax) {
        heard_.pop_front();
    }
}

void CardBase::dispatch(const LinkFrame &f, Bytes &reply, uint64_t now_ms)
{
    if (fw_.in_boot() && f.order() != kOrderUpdate) {
        return;  // the boot loader knows nothing else
    }
    switch (f.order()) {
    case kOrderAttributes:
        reply = make_frame(kOrderAttributes, board_attributes());
        return;
    case kOrderUpdate:
        fw_.on_frame(f, reply, now_ms);
        return;
    case kOrderGen2:
        // A first-generation card (generation 0) answers this order as unsupported.
        if (cfg_.generation < 1) {
            reply = refuse(f.order());
        } else {
            on_gen2(f, reply);
        }
        return;
    case kOrderParameter:
        on_params(f, reply);
        return;
    default:
        if (!on_order(f, reply, now_ms)) {
            reply = refuse(f.order());
        }
        return;
    }
}

// The base knows no further orders; returning false makes dispatch() send the refusal.
bool CardBase::on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms)
{
    return false;
}

// The leading byte tells the two layouts apart: 0x01 for the fixed one, 0x02 for the one made of
// tag, length and data blocks.
Bytes CardBase::board_attributes() const
{
    const uint8_t version = static_cast<uint8_t>(cfg_.ver_major << 4 | cfg_.ver_minor);
    std::vector<uint8_t> ids = listed_ids();
    if (!cfg_.tlv) {
        // The old chip codes are even, which leaves bit 0 free for the dual-link flag: chip 4 with
        // a dual link gives 0x10 | 1 = 0x11.
        Bytes p{0x01, static_cast<uint8_t>(cfg_.type), version,
                static_cast<uint8_t>(kOldChip[cfg_.chip] | (cfg_.dual_link ? 1 : 0)), static_cast<uint8_t>(cfg_.build)};
        p.insert(p.end(), ids.begin(), ids.end());
        return p;
    }
    Bytes p{0x02, 0x01, 0x04, static_cast<uint8_t>(cfg_.type), version, static_cast<uint8_t>(cfg_.build),
            kTlvChip[cfg_.chip]};
    if (cfg_.kind == CardKind::Input || cfg_.kind == CardKind::Output) {
        // Abilities; the fixed boards have no direction to report.
        uint8_t dir = cfg_.kind == CardKind::Output ? 1 : 0;
        // The 0x07 is the number of data bytes that follow in this block and must change with
        // them. The first packs direction and link: a dual-link output gives 1 | 2 = 3.
        p.insert(p.end(), {0x02, 0x07, static_cast<uint8_t>(dir | (cfg_.dual_link ? 2 : 0)),
                           static_cast<uint8_t>(cfg_.generation & 0x0F), static_cast<uint8_t>(cfg_.audio_matrix ? 1 : 0),
                           static_cast<uint8_t>(cfg_.network & 0x07), static_cast<uint8_t>(cfg_.update.supported ? 1 : 0),
                           static_cast<uint8_t>(cfg_.irq ? 1 : 0),
                           static_cast<uint8_t>((cfg_.sync ? 1 : 0) | (cfg_.uart_setting ? 2 : 0))});
    }
    p.push_back(0x03);
    p.push_back(static_cast<uint8_t>(ids.size()));
    p.insert(p.end(), ids.begin(), ids.end());
    return p;
}

void CardBase::tick(uint64_t now_ms, Bytes &out)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (powered_) {
        fw_.tick(now_ms, out);
    }
}

void CardBase::power(bool on, uint64_t now_ms)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Asking for the state the card is already in does nothing, so a repeated "on" does not start
    // the boot time again.
    if (on == powered_) {
        return;
    }
    powered_ = on;
    if (on) {
        boot_until_ = now_ms + cfg_.boot_ms;
        return;
    }
    // A half-received frame must not survive the power cut, or the first bytes after it would be
    // taken as its tail. Parameter values and network settings are not touched here.
    reader_.reset();
    fw_.power_lost();
    irq_pending_ = 0;
    forget_volatile();
}

// Takes no lock, so the caller must hold mu_. Both ports get the one default: a parameter
// configured as [1, 2] without its own default returns to 1 on both.
void CardBase::factory_reset()
{
    for (ParamDef &p : params_) {
        p.value = {p.dflt, p.dflt};
    }
    net_ = cfg_.net;
    net_port_open_ = true;
    ++factory_resets_;
}

bool CardBase::set_signal(int port_index, bool on, const Json::Value &fields, std::string &err)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (port_index < 0 || port_index > 1) {
        err = "a card has ports 0 and 1 only";
        return false;
    }
    return change_signal(port_index, on, fields, err);
}

bool CardBase::set_display(int port_index, bool on, const Json::Value &fields, std::string &err)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (port_index < 0 || port_index > 1) {
        err = "a card has ports 0 and 1 only";
        return false;
    }
    return change_display(port_index, on, fields, err);
}

// Everything is parsed into c before anything is applied, so a refused request leaves the card as
// it was.
bool CardBase::change(const Json::Value &fields, std::string &err)
{
    std::lock_guard<std::mutex> lock(mu_);
    CardChange c;
    if (!parse_card_change(cfg_, params_, current_fans(), fields, c, err)) {
        return false;
    }
    if (c.temperature) {
        cfg_.has_temperature = c.has_temperature;
        cfg_.temperature = c.temp;
    }
    if (c.voltages) {
        cfg_.voltages = c.volts;
    }
    for (const auto &e : c.params) {
        // The lookup cannot give null: parse_card_change() accepts just ids found in params_, and
        // the lock has been held since.
        find_param(e.first)->value = e.second;
    }
    apply_kind_change(c);
    return true;
}

// Reached when a kind has no input ports and so does not override the hook; the error names the
// card.
bool CardBase::change_signal(int port, bool on, const Json::Value &fields, std::string &err)
{
    err = std::string("the ") + kind_name(cfg_.kind) + " card in slot " + std::to_string(cfg_.slot) +
          " has no input ports";
    return false;
}

bool CardBase::change_display(int port, bool on, const Json::Value &fields, std::string &err)
{
    err = std::string("the ") + kind_name(cfg_.kind) + " card in slot " + std::to_string(cfg_.slot) +
          " has no output ports";
    return false;
}

// Returns a copy, oldest entry first.
Json::Value CardBase::heard() const
{
    std::lock_guard<std::mutex> lock(mu_);
    Json::Value a(Json::arrayValue);
    for (const Json::Value &e : heard_) {
        a.append(e);
    }
    return a;
}

Json::Value CardBase::status() const
{
    std::lock_guard<std::mutex> lock(mu_);
    Json::Value j;
    j["slot"] = cfg_.slot;
    j["kind"] = kind_name(cfg_.kind);
    j["type"] = cfg_.type;
    j["version"] = std::to_string(cfg_.ver_major) + "." + std::to_string(cfg_.ver_minor);
    j["build"] = cfg_.build;
    j["layout"] = cfg_.tlv ? "tlv" : "old";
    j["generation"] = cfg_.generation;
    j["link"] = cfg_.dual_link ? "dual" : "single";
    j["chip"] = cfg_.chip;
    j["network"] = cfg_.network;
    j["powered"] = powered_;
    j["frames_heard"] = static_cast<Json::UInt64>(heard_total_);
    Json::Value params(Json::objectValue);
    for (const ParamDef &p : params_) {
        Json::Value v(Json::arrayValue);
        v.append(p.value[0]);
        v.append(p.value[1]);
        params[std::to_string(p.id)] = v;
    }
    j["parameters"] = params;
    j["port_resets"][0] = port_resets_[0];
    j["port_resets"][1] = port_resets_[1];
    j["factory_resets"] = factory_resets_;
    j["factory_mode"] = factory_mode_;
    if (cfg_.has_temperature) {
        j["temperature"]["limit"] = cfg_.temperature.limit;
        j["temperature"]["value"] = cfg_.temperature.value;
        j["temperature"]["flags"] = cfg_.temperature.flags;
    }
    // Set to an empty array first, so that a card without voltage points reports [] instead of
    // null.
    j["voltages"] = Json::Value(Json::arrayValue);
    for (const VoltageDef &v : cfg_.voltages) {
        Json::Value e;
        e["nominal"] = v.nominal;
        e["value"] = v.value;
        e["state"] = v.state;
        j["voltages"].append(e);
    }
    // Network settings are shown just for cards of generation 1 or later with bit 0 of network
    // set.
    if (cfg_.generation >= 1 && (cfg_.network & 1) != 0) {
        char buf[64];
        Json::Value n;
        std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", net_.mac[0], net_.mac[1], net_.mac[2],
                      net_.mac[3], net_.mac[4], net_.mac[5]);
        n["mac"] = buf;
        // buf is reused by each call, hence the string copy in the return value.
        auto quad = [&buf](const std::array<uint8_t, 4> &a) {
            std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
            return std::string(buf);
        };
        n["ip"] = quad(net_.ip);
        n["mask"] = quad(net_.mask);
        n["gateway"] = quad(net_.gateway);
        n["ip_type"] = net_.ip_type;
        n["tcp"] = net_.tcp;
        n["udp"] = net_.udp;
        n["port_open"] = net_port_open_;
        n["resets"] = net_resets_;
        j["net"] = n;
    }
    j["update"] = fw_.status();
    // Comes last, so a kind can add to or replace what is already in the report; it runs with mu_
    // held.
    add_status(j);
    return j;
}

void CardBase::add_status(Json::Value &j) const
{
}

}  // namespace oklsim
