/*
 * Moves bytes between the controller and the card models and applies register writes to the EPLD
 * and switch chips. Bytes enter through card_uart_in and reach cards in deliver; queue_reply
 * applies faults and holds each answer in replies_ until card_uart_out puts it on out_line_ and
 * returns what is due. The routing state in epld_ decides who may hear or talk, so write_register
 * first settles old traffic and then cuts what the new route shuts out. The caller supplies the
 * clock in microseconds and must keep calling card_uart_out, because paced input reaches the cards
 * there.
 */
#include "chassis.h"

#include <algorithm>
#include <exception>

#include "sim_log.h"
#include "text_util.h"

namespace oklsim {

namespace {

EpldConfig epld_config(const ChassisConfig &c)
{
    EpldConfig e;
    e.device_type_code = c.device_type_code;
    e.backboard_version = c.backboard_version;
    e.controller_version = c.controller_version;
    e.initial = c.epld;
    return e;
}

uint64_t ms(uint64_t us) { return us / 1000; }

// A card model that throws on odd input must not take the whole chassis down.
template <typename F>
bool guarded(int slot, const char *what, F &&f)
{
    // The false result lets callers throw away output that the card had partly filled before it
    // failed.
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        logf("slot %d: card model failed in %s: %s", slot, what, e.what());
    } catch (...) {
        logf("slot %d: card model failed in %s", slot, what);
    }
    return false;
}

}  // namespace

Chassis::Chassis(const ChassisConfig &cfg, const Factories &f, bool pace)
    : ports_(cfg.ports), pace_(pace), factories_(f), epld_(epld_config(cfg)), kbd_(cfg.keyboard)
{
}

std::unique_ptr<Chassis> Chassis::create(const ChassisConfig &cfg, const Factories &f, bool pace, std::string &err)
{
    if (!f.card) {
        err = "no card factory";
        return nullptr;
    }
    std::unique_ptr<Chassis> c(new Chassis(cfg, f, pace));
    if (f.xpt) {
        // Bit 7 of the backboard version selects the board class: 0x81 gives 12, 0x01 gives 6.
        c->xpt_ = f.xpt(cfg.ports, (cfg.backboard_version & 0x80) ? 12 : 6);
        if (c->xpt_)
            c->xpt_->set_temperature(cfg.chassis_temperature[0], cfg.chassis_temperature[1]);
    }
    // Cards go in through the same insert as later hot-plugged ones, at time 0. The first refused
    // card ends the creation with its message.
    for (const auto &kv : cfg.slots) {
        std::string e;
        if (!c->insert(kv.first, kv.second, 0, e)) {
            err = e;
            return nullptr;
        }
    }
    // Cards present at power-up raise no request.
    for (int s = 1; s <= Epld::kSlots; ++s)
        c->epld_.clear_request(s);
    return c;
}

long Chassis::baud() const
{
    // A source that reports zero or less falls back to 19200, so byte_time_us gets a positive
    // rate.
    long b = baud_ ? baud_() : 19200;
    return b > 0 ? b : 19200;
}

uint64_t Chassis::byte_us() const { return pace_ ? byte_time_us(baud()) : 0; }

Card *Chassis::card(int slot)
{
    auto it = slots_.find(slot);
    return it == slots_.end() ? nullptr : it->second.card.get();
}

bool Chassis::live(int slot) const
{
    auto it = slots_.find(slot);
    return it != slots_.end() && it->second.card && epld_.present(slot) && epld_.powered(slot);
}

// A card may talk to the controller only when it is the single routed slot and live. With two or
// more slots routed this is false for each of them, so a broadcast gets no answer.
bool Chassis::sole_route(int slot, const std::vector<int> &routed) const
{
    return routed.size() == 1 && routed[0] == slot && live(slot);
}

Chassis::RegReply Chassis::reg_access(uint8_t op, uint16_t addr, uint8_t value, uint64_t now_us)
{
    if (op != kRegOpRead && op != kRegOpWrite) {
        logf("register request with unknown operation %u ignored", op);
        return {kRegMalformed, 0};
    }
    // Counted before the fault check, so an injected failure shows up both in reads or writes and
    // in failed. It returns before any register is touched.
    ++(op == kRegOpRead ? reg_reads_ : reg_writes_);
    if (reg_faults_.fails(addr)) {
        ++reg_failed_;
        logf("register %s: injected failure (%s)", hex16(addr).c_str(), op == kRegOpRead ? "read" : "write");
        return {kRegFailed, 0};
    }
    if (op == kRegOpRead)
        return {kRegOk, read_register(addr)};
    write_register(addr, value, now_us);
    return {kRegOk, value};
}

uint8_t Chassis::read_register(uint16_t addr, bool *answered)
{
    uint8_t v;
    // The switch-chip model is asked first; the EPLD answers only for addresses that the model
    // declines.
    if (xpt_ && xpt_->on_read(addr, &v)) {
        if (answered)
            *answered = true;
        return v;
    }
    return epld_.read(addr, answered);
}

void Chassis::write_register(uint16_t addr, uint8_t value, uint64_t now_us)
{
    bool routing = Epld::is_routing_register(addr);
    std::vector<int> before;
    if (routing) {
        // What the controller sent before this write was meant for the old route.
        if (drain_)
            drain_();
        // drain_ has to run before this, since what it takes in may land on in_line_. UINT64_MAX
        // then empties the line, including bytes not yet due, because after the write they would
        // go to the new route.
        Bytes pending;
        for (const auto &b : in_line_.take_due(UINT64_MAX))
            pending.push_back(b.value);
        if (!pending.empty())
            deliver(pending.data(), pending.size(), now_us);
        before = epld_.routed_slots();
    }
    if (xpt_)
        xpt_->on_write(addr, value);
    epld_.write(addr, value, now_us);
    // Runs after the EPLD has taken the value, so that cards hear of a power change in the same
    // call, whichever register caused it.
    sync_power(now_us);
    if (routing) {
        // Writing the same route again or opening several slots leaves the requests raised; only a
        // change to exactly one slot counts as addressing its card.
        auto after = epld_.routed_slots();
        // The controller addresses the card: its request has been seen.
        if (after != before && after.size() == 1)
            epld_.clear_request(after[0]);
    }
    // Done for every write and not just for routing registers, because a power register can also
    // end a card's right to talk.
    cut_unrouted();
}

void Chassis::cut_unrouted()
{
    // A card's line reaches the controller only through its open pipe: what it is still
    // sending when the pipe closes (or its power goes) is lost at once and no longer holds
    // the line for the card routed next.
    if (out_line_.empty())
        return;
    auto routed = epld_.routed_slots();
    // The tag is the slot number that card_uart_out gave to out_line_.push. Replies still waiting
    // in replies_ are not touched here; their route is checked when they fall due.
    bytes_cut_ += out_line_.drop_if([&](const PacedLine::Byte &b) { return !sole_route(b.tag, routed); });
}

void Chassis::sync_power(uint64_t now_us)
{
    for (auto &kv : slots_) {
        bool on = epld_.powered(kv.first);
        if (on == kv.second.powered)
            continue;
        // The remembered state makes each change reach the card once. The request record is reset
        // with it, so that a fault is not matched against something heard before the change.
        kv.second.powered = on;
        kv.second.requests.reset();
        logf("slot %d: power %s", kv.first, on ? "on" : "off");
        if (kv.second.card)
            guarded(kv.first, "power", [&] { kv.second.card->power(on, ms(now_us)); });
    }
}

void Chassis::card_uart_in(const uint8_t *data, size_t len, uint64_t now_us)
{
    // Paced bytes wait on in_line_ until card_uart_out collects them. Without pacing they are
    // delivered at once, and an answer is in replies_ before this returns.
    bytes_in_ += len;
    if (pace_)
        in_line_.push(data, len, 0, now_us, byte_us());
    else
        deliver(data, len, now_us);
}

// With no slot routed, or one that is not live, the bytes are counted as lost. One live slot gets
// them with a chance to answer, and several get them as a broadcast without one.
void Chassis::deliver(const uint8_t *data, size_t len, uint64_t now_us)
{
    auto routed = epld_.routed_slots();
    if (routed.empty()) {
        bytes_lost_ += len;
        return;
    }
    if (routed.size() == 1) {
        int s = routed[0];
        if (!live(s)) {
            bytes_lost_ += len;
            return;
        }
        // Handed over frame by frame, so that each reply is put next to the request it answers.
        Slot &sl = slots_[s];
        size_t start = 0;
        // Hands over data[start, end) and moves start on, so each byte goes to the card once. If
        // 10 bytes complete requests at indexes 3 and 7, the card gets 4, 4 and then the remaining
        // 2 bytes.
        auto hand = [&](size_t end) {
            Bytes out;
            if (!guarded(s, "receive", [&] { sl.card->receive(data + start, end - start, out, ms(now_us)); }))
                out.clear();
            start = end;
            if (!out.empty())
                queue_reply(s, std::move(out), now_us);
        };
        for (size_t i = 0; i < len; ++i)
            if (sl.requests.feed(data[i]))
                hand(i + 1);
        // An unfinished request is handed over now as well, so a card must be able to take a
        // request in pieces. sl.requests lives in the slot and follows the request across calls.
        if (start < len)
            hand(len);
        return;
    }
    // Counted once however many cards listen. These bytes do not pass through requests, so a fault
    // limited by a match sees only what a card heard as the single routed one.
    bytes_broadcast_ += len;
    for (int s : routed)
        if (live(s))
            guarded(s, "receive_broadcast", [&] { slots_[s].card->receive_broadcast(data, len, ms(now_us)); });
}

// Applies the slot's faults to a reply and files it by due time. The last request heard goes
// along, for faults limited to certain requests.
void Chassis::queue_reply(int slot, Bytes reply, uint64_t now_us)
{
    auto f = faults_.find(slot);
    uint64_t due = now_us;
    if (f != faults_.end() && !f->second.empty()) {
        auto sl = slots_.find(slot);
        auto o = f->second.apply(reply, sl != slots_.end() ? sl->second.requests.last() : nullptr);
        if (!o.applied.empty()) {
            std::string names;
            for (const auto &n : o.applied)
                names += (names.empty() ? "" : ",") + n;
            logf("slot %d: fault %s applied to a reply of %zu bytes", slot, names.c_str(), reply.size());
        }
        if (o.dropped)
            return;
        // The delay is in milliseconds and the clock in microseconds: a delay of 50 at 1000000
        // makes the reply due at 1050000.
        due += o.delay_ms * 1000;
        if (f->second.empty())
            faults_.erase(f);
    }
    // Keeps replies_ sorted by due time, which lets card_uart_out and next_due_us look at the
    // front alone. A new reply goes behind those with the same time, so with 10, 20 and 30
    // waiting, another 20 lands just before the 30.
    auto it = std::find_if(replies_.begin(), replies_.end(), [&](const Reply &r) { return r.due_us > due; });
    replies_.insert(it, Reply{due, slot, std::move(reply)});
}

// The steps depend on their order: due input is delivered first, the replies it causes can then
// start, and the output is collected last. An answer can thus begin in the same call that
// delivered its request.
Bytes Chassis::card_uart_out(uint64_t now_us)
{
    if (pace_) {
        Bytes heard;
        uint64_t at = now_us;
        for (const auto &b : in_line_.take_due(now_us)) {
            heard.push_back(b.value);
            at = b.due_us;
        }
        // The card heard the bytes when they arrived, not when the loop came round.
        if (!heard.empty())
            deliver(heard.data(), heard.size(), at);
    }
    uint64_t bus = byte_us();
    auto routed = epld_.routed_slots();
    while (!replies_.empty() && replies_.front().due_us <= now_us) {
        const Reply &r = replies_.front();
        // A card that is not routed when its reply starts talks to nobody.
        if (sole_route(r.slot, routed))
            out_line_.push(r.bytes.data(), r.bytes.size(), r.slot, r.due_us, bus);
        else
            bytes_cut_ += r.bytes.size();
        replies_.pop_front();
    }
    Bytes out;
    auto due = out_line_.take_due(now_us);
    if (due.empty())
        return out;
    // A reply reaches the controller only while its card is still the one routed.
    for (const auto &b : due) {
        if (sole_route(b.tag, routed))
            out.push_back(b.value);
        else
            ++bytes_cut_;
    }
    bytes_out_ += out.size();
    return out;
}

// Lets each live card speak unasked, whether it is routed or not. What it says goes through
// queue_reply, and so through the faults, only if it is the single routed card; otherwise it is
// dropped and counted as cut.
void Chassis::tick(uint64_t now_us)
{
    auto routed = epld_.routed_slots();
    for (auto &kv : slots_) {
        if (!kv.second.card || !live(kv.first))
            continue;
        Bytes out;
        if (!guarded(kv.first, "tick", [&] { kv.second.card->tick(ms(now_us), out); }))
            out.clear();
        if (out.empty())
            continue;
        if (sole_route(kv.first, routed))
            queue_reply(kv.first, std::move(out), now_us);
        else
            bytes_cut_ += out.size();
    }
}

uint64_t Chassis::next_due_us() const
{
    // in_line_ counts too, although it holds input: its bytes reach the cards only when
    // card_uart_out is called, so the caller has to wake up for them.
    uint64_t t = std::min(in_line_.next_due(), out_line_.next_due());
    if (!replies_.empty())
        t = std::min(t, replies_.front().due_us);
    return std::min(t, kbd_.next_due());
}

bool Chassis::insert(int slot, const Json::Value &cfg, uint64_t now_us, std::string &err)
{
    if (!has_slot(slot)) {
        err = "slot " + std::to_string(slot) + " is not a slot of a " + std::to_string(ports_) + "-port chassis";
        return false;
    }
    if (slots_.count(slot)) {
        err = "slot " + std::to_string(slot) + " already holds a card";
        return false;
    }
    if (!cfg.isObject()) {
        err = "slot " + std::to_string(slot) + ": the card must be a JSON object";
        return false;
    }
    std::string e;
    std::unique_ptr<Card> c;
    // The factory runs before slots_ or the EPLD changes, so a refused or throwing card leaves the
    // slot empty.
    if (!guarded(slot, "make_card", [&] { c = factories_.card(slot, cfg, e); }))
        e = "the card object was not accepted";
    if (!c) {
        err = "slot " + std::to_string(slot) + ": " + (e.empty() ? "card not accepted" : e);
        return false;
    }
    Slot &s = slots_[slot];
    s.card = std::move(c);
    epld_.set_present(slot, true);
    // Remembered before the card is told, so the next sync_power does not report the same state
    // again. The card is told even when its slot is off, and a throw there is logged but does not
    // undo the insertion.
    s.powered = epld_.powered(slot);
    guarded(slot, "power", [&] { s.card->power(s.powered, ms(now_us)); });
    epld_.raise_request(slot);
    logf("slot %d: card inserted (%s)", slot, s.powered ? "powered" : "not powered");
    return true;
}

bool Chassis::remove(int slot, uint64_t now_us, std::string &err)
{
    (void)now_us;
    auto it = slots_.find(slot);
    if (!has_slot(slot) || it == slots_.end()) {
        err = "slot " + std::to_string(slot) + " holds no card";
        return false;
    }
    // The slot must be gone from slots_ and from the EPLD before cut_unrouted runs, because only
    // then does sole_route fail for it and its bytes leave the line.
    slots_.erase(it);
    epld_.set_present(slot, false);
    epld_.clear_request(slot);
    faults_.erase(slot);
    cut_unrouted();
    // Waiting replies go too, or a card inserted later into this slot could send them. They are
    // not added to bytes_cut_.
    replies_.erase(std::remove_if(replies_.begin(), replies_.end(), [&](const Reply &r) { return r.slot == slot; }),
                   replies_.end());
    logf("slot %d: card removed", slot);
    return true;
}

bool Chassis::set_port_state(bool display, int port, bool on, const Json::Value &fields, std::string &err)
{
    if (port < 1 || port > ports_) {
        err = "port " + std::to_string(port) + " is not a port of a " + std::to_string(ports_) + "-port chassis";
        return false;
    }
    // Two ports share a slot: ports 5 and 6 both give slot 3, and (port - 1) % 2 gives the card
    // index 0 for port 5 and 1 for port 6.
    int slot = (port + 1) / 2;
    Card *c = card(slot);
    if (!c) {
        err = "slot " + std::to_string(slot) + " (port " + std::to_string(port) + ") holds no card";
        return false;
    }
    std::string e;
    // Stays false when the card throws, so a failure in the model is reported to the caller as a
    // refusal.
    bool ok = false;
    guarded(slot, display ? "set_display" : "set_signal", [&] {
        ok = display ? c->set_display((port - 1) % 2, on, fields, e) : c->set_signal((port - 1) % 2, on, fields, e);
    });
    if (!ok) {
        err = "port " + std::to_string(port) + ": " + (e.empty() ? "refused by the card" : e);
        return false;
    }
    // Raised only once the card has accepted the change, as the sign to the controller that the
    // slot has news.
    epld_.raise_request(slot);
    return true;
}

// The key board's silence counts as a fault here, as it does in faults_json, so it ends with the
// others.
void Chassis::clear_faults()
{
    faults_.clear();
    reg_faults_.clear();
    kbd_.set_silent(false);
}

Json::Value Chassis::slot_json(int slot) const
{
    Json::Value v(Json::objectValue);
    v["slot"] = slot;
    auto it = slots_.find(slot);
    v["present"] = epld_.present(slot);
    v["powered"] = epld_.powered(slot);
    auto routed = epld_.routed_slots();
    v["routed"] = std::find(routed.begin(), routed.end(), slot) != routed.end();
    v["irq_request"] = epld_.request_raised(slot);
    v["irq_enabled"] = epld_.request_enabled(slot);
    v["card"] = (it != slots_.end() && it->second.card) ? it->second.card->status() : Json::Value(Json::nullValue);
    return v;
}

Json::Value Chassis::status_json(int only_slot) const
{
    if (only_slot)
        return slot_json(only_slot);
    Json::Value v(Json::objectValue);
    v["ports"] = ports_;
    // Status reads go straight to the EPLD, so they neither meet injected failures nor add to the
    // register counters below.
    v["device_type_code"] = epld_.read(reg::kDeviceType);
    v["backboard_version"] = epld_.read(reg::kBackboardVersion);
    v["controller_version"] = epld_.read(reg::kControllerVersion);
    Json::Value slots(Json::arrayValue);
    // Runs to 20 for both sizes, since slots 18 to 20 exist in each: 34 ports list slots 1 to 20,
    // 16 ports list 1 to 8 and 18 to 20.
    for (int s = 1; s <= 20; ++s)
        if (has_slot(s))
            slots.append(slot_json(s));
    v["slots"] = slots;

    Json::Value uart(Json::objectValue);
    Json::Value routed(Json::arrayValue);
    auto r = epld_.routed_slots();
    for (int s : r)
        routed.append(s);
    uart["routed"] = routed;
    uart["broadcast"] = r.size() > 1;
    uart["mode"] = epld_.read(reg::kUartMode);
    uart["baud"] = static_cast<Json::Int64>(baud());
    uart["paced"] = pace_;
    uart["bytes_in"] = static_cast<Json::UInt64>(bytes_in_);
    uart["bytes_out"] = static_cast<Json::UInt64>(bytes_out_);
    uart["bytes_lost"] = static_cast<Json::UInt64>(bytes_lost_);
    uart["bytes_broadcast"] = static_cast<Json::UInt64>(bytes_broadcast_);
    uart["bytes_cut"] = static_cast<Json::UInt64>(bytes_cut_);
    v["uart"] = uart;

    Json::Value regs(Json::objectValue);
    regs["reads"] = static_cast<Json::UInt64>(reg_reads_);
    regs["writes"] = static_cast<Json::UInt64>(reg_writes_);
    regs["failed"] = static_cast<Json::UInt64>(reg_failed_);
    v["registers"] = regs;

    Json::Value power(Json::objectValue);
    for (int i = 0; i < 3; ++i)
        power[hex16(reg::kPower[i])] = epld_.read(reg::kPower[i]);
    power["switch_chips"] = epld_.read(reg::kSwitchPower);
    power["network_switch"] = epld_.read(reg::kNetPower);
    v["power"] = power;

    Json::Value frozen(Json::arrayValue);
    for (int p : epld_.frozen_outputs())
        frozen.append(p);
    v["sync_frozen"] = frozen;
    Json::Value lamps(Json::objectValue);
    lamps[hex16(reg::kLampA)] = epld_.read(reg::kLampA);
    lamps[hex16(reg::kLampB)] = epld_.read(reg::kLampB);
    v["lamps"] = lamps;
    v["keyboard"] = kbd_.status_json();
    v["switch_chips"] = static_cast<bool>(xpt_);
    return v;
}

Json::Value Chassis::faults_json() const
{
    Json::Value v(Json::objectValue);
    Json::Value slots(Json::objectValue);
    // faults() creates an entry just by being asked for a slot, so empty entries are normal and
    // are left out.
    for (const auto &kv : faults_)
        if (!kv.second.empty())
            slots[std::to_string(kv.first)] = kv.second.json();
    v["slots"] = slots;
    v["registers"] = reg_faults_.json();
    v["keyboard_silent"] = kbd_.silent();
    return v;
}

Json::Value Chassis::xpt_json() const
{
    Json::Value v(Json::objectValue);
    Json::Value audio(Json::arrayValue);
    // The smaller count wins, so a 16-port chassis lists 16 entries although AudioRoutes holds 34.
    for (int p = 1; p <= AudioRoutes::kPorts && p <= ports_; ++p)
        audio.append(epld_.audio().port_json(p));
    if (xpt_) {
        Json::Value routes = xpt_->routes();
        // Each output's audio source next to its video route.
        if (routes.isArray())
            for (auto &r : routes)
                if (r.isObject() && r.isMember("output") && r["output"].isInt()) {
                    int p = r["output"].asInt();
                    // port_json indexes its array without a check, so an output number from the
                    // model has to be tested here.
                    if (p >= 1 && p <= AudioRoutes::kPorts)
                        r["audio"] = epld_.audio().port_json(p);
                }
        v["routes"] = routes;
        Json::Value errors(Json::arrayValue);
        for (const auto &e : xpt_->errors())
            errors.append(e);
        v["bus_errors"] = errors;
    } else {
        // null tells a chassis without a switch-chip model from one whose model has no routes.
        v["routes"] = Json::Value(Json::nullValue);
        v["bus_errors"] = Json::Value(Json::arrayValue);
    }
    v["audio"] = audio;
    return v;
}

}  // namespace oklsim
