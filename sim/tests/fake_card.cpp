/*
 * Plays a card that cuts incoming bytes into frames, records them and answers those that were sent
 * to it alone. Both receive paths feed the same scanner through the pending buffer; a unicast
 * passes an output buffer for the answers, while a broadcast passes none and so stays unanswered.
 * Bytes of an unfinished unicast frame wait in the buffer for the next call, until power-off drops
 * them. The recorded frames and the public state are there for tests to read and for the JSON
 * reports.
 */
#include "fake_card.h"

#include "text_util.h"

namespace oklsimtest {

FakeCard::FakeCard(int slot, const Json::Value &cfg) : slot_(slot) { (void)cfg; }

// The check is the low byte of the sum of everything after 0xEB. For order 0x00 and slot 1 the sum
// 5F + 00 + 02 + FA + 01 is 0x15C, so the reply ends in 0x5C and is seven bytes long.
oklsim::Bytes FakeCard::reply_to(uint8_t order, int slot)
{
    oklsim::Bytes r{0xEB, 0x5F, order, 0x02, 0xFA, static_cast<uint8_t>(slot)};
    uint8_t sum = 0;
    for (size_t i = 1; i < r.size(); ++i)
        sum = static_cast<uint8_t>(sum + r[i]);
    // 0xEB marks the start of a frame, so a check of that value is replaced by its complement,
    // 0x14.
    r.push_back(sum == 0xEB ? 0x14 : sum);
    return r;
}

void FakeCard::scan(bool broadcast, uint64_t now_ms, oklsim::Bytes *out)
{
    // Frames restart at every 0xEB; a frame is com_len + 5 bytes.
    for (;;) {
        size_t start = 0;
        while (start < pending_.size() && pending_[start] != 0xEB)
            ++start;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
        // The length byte sits at index 3, so nothing can be decided with fewer than four bytes.
        if (pending_.size() < 4)
            return;
        size_t next_eb = 1;
        while (next_eb < pending_.size() && pending_[next_eb] != 0xEB)
            ++next_eb;
        // Start, 0x5F, order, length and check make up the five extra bytes: a length of 0x01
        // means a frame of six.
        size_t need = static_cast<size_t>(pending_[3]) + 5;
        // A new 0xEB before the frame is complete means the frame was cut short. In EB 5F EB 5F 00
        // 01 01 A5 the first two bytes are dropped and the scan starts again at the second 0xEB.
        if (next_eb < need && next_eb < pending_.size()) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(next_eb));
            continue;
        }
        if (pending_.size() < need)
            return;
        oklsim::Bytes f(pending_.begin(), pending_.begin() + static_cast<long>(need));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(need));
        frames.push_back({now_ms, f, broadcast});
        if (out) {
            oklsim::Bytes r = reply_to(f[2], slot_);
            out->insert(out->end(), r.begin(), r.end());
        }
    }
}

void FakeCard::receive(const uint8_t *data, size_t len, oklsim::Bytes &out, uint64_t now_ms)
{
    raw.insert(raw.end(), data, data + len);
    pending_.insert(pending_.end(), data, data + len);
    scan(false, now_ms, &out);
}

// The half-received unicast frame is set aside and put back afterwards, so a broadcast cannot mix
// with it. An incomplete broadcast frame is thrown away with the swap, and raw does not grow.
void FakeCard::receive_broadcast(const uint8_t *data, size_t len, uint64_t now_ms)
{
    oklsim::Bytes keep;
    keep.swap(pending_);
    pending_.assign(data, data + len);
    scan(true, now_ms, nullptr);
    pending_.swap(keep);
}

void FakeCard::tick(uint64_t, oklsim::Bytes &out)
{
    out.insert(out.end(), send_on_tick.begin(), send_on_tick.end());
    send_on_tick.clear();
}

// Counts each call, even one that leaves the state as it was. Frames already recorded survive
// power-off; only the partial one is lost.
void FakeCard::power(bool on, uint64_t)
{
    powered = on;
    ++power_events;
    if (!on)
        pending_.clear();
}

Json::Value FakeCard::status() const
{
    Json::Value v(Json::objectValue);
    v["kind"] = "fake";
    v["powered"] = powered;
    v["power_events"] = power_events;
    v["signal"] = Json::Value(Json::arrayValue);
    v["signal"].append(signal[0]);
    v["signal"].append(signal[1]);
    return v;
}

Json::Value FakeCard::heard() const
{
    Json::Value a(Json::arrayValue);
    for (const auto &h : frames) {
        Json::Value f(Json::objectValue);
        f["t_ms"] = static_cast<Json::UInt64>(h.t_ms);
        f["hex"] = oklsim::hex_bytes(h.bytes);
        f["broadcast"] = h.broadcast;
        a.append(f);
    }
    return a;
}

// A field named "bad" lets tests provoke a refusal, which comes before the state is touched.
// port_index must be 0 or 1.
bool FakeCard::set_signal(int port_index, bool on, const Json::Value &fields, std::string &err)
{
    if (fields.isMember("bad")) {
        err = "field \"bad\" is not known";
        return false;
    }
    signal[port_index] = on;
    return true;
}

bool FakeCard::set_display(int port_index, bool on, const Json::Value &fields, std::string &err)
{
    return set_signal(port_index, on, fields, err);
}

std::unique_ptr<oklsim::Card> make_fake_card(int slot, const Json::Value &cfg, std::string &err)
{
    // The object test must come first, because JsonCpp permits access by name only on an object or
    // null.
    if (!cfg.isObject() || cfg["kind"].asString() != "fake") {
        err = "only cards of kind \"fake\" are known here";
        return nullptr;
    }
    return std::make_unique<FakeCard>(slot, cfg);
}

}  // namespace oklsimtest
