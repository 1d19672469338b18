/*
 * Turns writes to EPLD register addresses into calls on the chip models, and decodes the registers
 * those chips hold into routes and lane power as JSON. on_write and on_read match the address
 * against a constant table first, then take the mutex and reach the chip; bus cycles and resets
 * are followed inside Chip, which reports problems back through a callback. No route is stored
 * here: routes() works them out from the chip registers at each call. The mutex is not recursive
 * and Impl's functions do not lock it, so they count on the caller to hold it.
 */
#include "xpt_model.h"

#include <cstdio>
#include <mutex>

#include "xpt_chip.h"
#include "xpt_lane_maps.h"

namespace oklsim {

namespace {

using xpt::Chip;
using xpt::LaneMap;

constexpr uint16_t kChipPower = 0x140;
constexpr uint16_t kGlobalMode = 0x480;  // one line shared by both chips
constexpr size_t kMaxErrors = 500;

enum class Line { Alarm, OverTemp, ConfigSel, OutputEn, InputEn, Reset, Clock, Cs, WrSelect, DataOut, DataIn, Burst };

struct LineReg {
    uint16_t addr[2];  // chip 0, chip 1
    Line line;
};

// The distance between the two chips' addresses differs by line (0x410 to 0x4F0 is 0xE0, 0x490 to
// 0x560 is 0xD0, 0x4D0 to 0x4E0 is 0x10), so both are listed instead of computed from an offset.
const LineReg kLines[] = {
    {{0x410, 0x4F0}, Line::Alarm},    {{0x420, 0x500}, Line::OverTemp}, {{0x470, 0x550}, Line::ConfigSel},
    {{0x490, 0x560}, Line::OutputEn}, {{0x4A0, 0x570}, Line::InputEn},  {{0x4B0, 0x580}, Line::Reset},
    {{0x440, 0x520}, Line::Clock},    {{0x430, 0x510}, Line::Cs},       {{0x450, 0x530}, Line::WrSelect},
    {{0x4C0, 0x590}, Line::DataOut},  {{0x4D0, 0x4E0}, Line::DataIn},   {{0x460, 0x540}, Line::Burst},
};

// On a miss both outputs stay unset, so callers may use them only after true.
bool find_line(uint16_t addr, int *chip, Line *line) {
    for (const auto &l : kLines)
        for (int c = 0; c < 2; ++c)
            if (l.addr[c] == addr) {
                *chip = c;
                *line = l.line;
                return true;
            }
    return false;
}

std::string hex(unsigned v, int width = 2) {
    // Room for "0x", the eight digits of a 32-bit value and the terminator; width is a minimum, so
    // 0x4F0 with width 2 still prints in full.
    char b[12];
    std::snprintf(b, sizeof b, "0x%0*X", width, v);
    return b;
}

}  // namespace

struct XptModel::Impl {
    // ports and board_class must stay declared before map: members are initialised in declaration
    // order, and map is looked up with their normalised values. A chassis of 20 ports thus gets
    // the 34-port map.
    int ports;
    int board_class;
    const LaneMap &map;
    std::vector<std::unique_ptr<Chip>> chips;
    int power = -1;  // switch-chip power: -1 never written, 0 off, 1 on
    uint8_t temperature[2] = {0, 0};
    std::vector<std::string> errors;
    mutable std::mutex mu;

    Impl(int p, int bc)
        : ports(p == 16 ? 16 : 34), board_class(bc == 12 ? 12 : 6), map(xpt::lane_map(ports, board_class)) {
        // The callback captures this, so an Impl must not move once built; XptModel holds it by
        // pointer and cannot be copied.
        for (int c = 0; c < xpt::chip_count(ports); ++c)
            chips.push_back(std::make_unique<Chip>(c, xpt::reset_writes(ports, board_class),
                                                   [this](const std::string &e) { log(e); }));
        if (p != 16 && p != 34)
            log("chassis of " + std::to_string(p) + " ports has no known switch chips; laid out as 34 ports");
    }

    // Must not lock mu: chips call it through their callback while on_write already holds the
    // mutex, and a second lock would deadlock.
    void log(const std::string &e) {
        // At 500 entries the oldest 50 go at once, leaving 451 after the append, so a long run of
        // errors does not shift the whole vector each time.
        if (errors.size() >= kMaxErrors)
            errors.erase(errors.begin(), errors.begin() + kMaxErrors / 10);
        errors.push_back(e);
    }

    Chip *chip(int c) { return c < static_cast<int>(chips.size()) ? chips[c].get() : nullptr; }

    // A one-bit line takes 0 or 1; anything else is a driver fault and is not applied.
    bool one_bit(int c, uint16_t addr, uint8_t value) {
        if (value <= 1)
            return true;
        log("chip " + std::to_string(c) + ": value " + hex(value) + " written to one-bit line " + hex(addr, 3) +
            "; ignored");
        return false;
    }

    void write(uint16_t addr, uint8_t value);
    Json::Value lane_json(int port, int lane) const;
    Json::Value power_json(int page, int reg, int chip, uint8_t open, uint8_t close) const;
};

void XptModel::Impl::write(uint16_t addr, uint8_t value) {
    if (addr == kChipPower) {
        int now = value ? 1 : 0;
        // power starts at -1, so a first write of 0 also counts as a power loss; repeated zeros do
        // not reach the chips again.
        if (now == 0 && power != 0)
            for (auto &c : chips)
                c->power_lost();
        power = now;
        return;
    }
    if (addr == kGlobalMode) {
        for (auto &c : chips)
            c->global_mode(value);
        return;
    }
    int c = 0;
    Line line;
    if (!find_line(addr, &c, &line))
        return;
    Chip *ch = chip(c);
    // A chassis with one chip still recognises the second chip's addresses. Only a chip select of
    // 0 is logged, so a driver talking to the absent chip leaves one error per select, not one per
    // clock edge.
    if (!ch) {
        if (line == Line::Cs && value == 0)
            log("chip " + std::to_string(c) + " selected (" + hex(addr, 3) + ") but the " + std::to_string(ports) +
                "-port chassis has no such chip; ignored");
        return;
    }
    switch (line) {
    case Line::Cs:
        if (one_bit(c, addr, value))
            ch->bus().chip_select(value);
        break;
    case Line::Clock:
        if (one_bit(c, addr, value))
            ch->bus().clock(value);
        break;
    case Line::WrSelect:
        if (one_bit(c, addr, value))
            ch->bus().write_select(value);
        break;
    case Line::DataOut:
        ch->bus().data_out(value);
        break;
    case Line::Reset:
        // A power register that was never written (-1) counts as unpowered here, just like 0.
        ch->reset_line(value, power == 1);
        break;
    case Line::OutputEn:
        ch->output_enable(value);
        break;
    case Line::InputEn:
        ch->input_enable(value);
        break;
    case Line::ConfigSel:
        ch->config_select(value);
        break;
    case Line::Burst:
        ch->burst(value);
        break;
    case Line::Alarm:
    case Line::OverTemp:
    case Line::DataIn:
        break;  // inputs from the chip: writing them does nothing
    }
}

Json::Value XptModel::Impl::lane_json(int port, int lane) const {
    Json::Value j(Json::objectValue);
    int c = xpt::chip_of_lane(ports, lane);
    // The output lane's register on the switch page holds the code of the input lane feeding it;
    // the search below turns that code back into port and lane.
    int v = chips[c]->reg(map.switch_page, map.rows[port][4 + lane]);
    if (v < 0) {
        j["input"] = 0;
        return j;
    }
    // Row 0 is the parking pseudo-port, so its code means no input. This test must come before the
    // search, which starts at port 1.
    if (v == map.rows[0][0]) {
        j["input"] = 0;
        j["parked"] = true;
        return j;
    }
    // Only the lanes this chip carries can reach its output lanes.
    for (int q = 1; q <= ports; ++q)
        for (int k = 0; k < xpt::kLanes; ++k)
            if (xpt::chip_of_lane(ports, k) == c && map.rows[q][k] == v) {
                // On the small chassis lanes 0/2 and 1/3 share codes; the chip tells them apart.
                j["input"] = q;
                // With two chips, a code read from chip 1 can match only lanes 2 and 3, since k =
                // 0 and 1 belong to chip 0 and were skipped.
                j["lane"] = k;
                return j;
            }
    // The register holds a code that no input lane of this chip has; -1 keeps that apart from 0,
    // and the raw value is passed on.
    j["input"] = -1;
    j["value"] = v;
    return j;
}

// Gives null for a register not written since the last reset, "on" or "off" for the two known
// codes, and the raw number for other values.
Json::Value XptModel::Impl::power_json(int page, int reg, int chip, uint8_t open, uint8_t close) const {
    int v = chips[chip]->reg(page, reg);
    if (v < 0)
        return Json::Value(Json::nullValue);
    if (v == open)
        return "on";
    if (v == close)
        return "off";
    return v;
}

XptModel::XptModel(int ports, int board_class) : impl_(std::make_unique<Impl>(ports, board_class)) {}

XptModel::~XptModel() = default;

bool XptModel::on_write(uint16_t addr, uint8_t value) {
    int c;
    Line line;
    // The table is constant, so this test needs no lock and addresses outside the bus return
    // without waiting for the mutex.
    if (addr != kChipPower && addr != kGlobalMode && !find_line(addr, &c, &line))
        return false;
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->write(addr, value);
    return true;
}

bool XptModel::on_read(uint16_t addr, uint8_t *value) {
    int c;
    Line line;
    // Only the read-back line is answered here; for the other lines false leaves the read to the
    // EPLD model.
    if (!value || !find_line(addr, &c, &line) || line != Line::DataIn)
        return false;
    std::lock_guard<std::mutex> lock(impl_->mu);
    Chip *ch = impl_->chip(c);
    if (!ch)
        return false;
    *value = ch->bus().data_in();
    return true;
}

Json::Value XptModel::routes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    const Impl &m = *impl_;
    Json::Value out(Json::arrayValue);
    for (int p = 1; p <= m.ports; ++p) {
        Json::Value r(Json::objectValue);
        r["output"] = p;
        Json::Value lanes(Json::arrayValue);
        int input = 0;
        for (int l = 0; l < xpt::kLanes; ++l) {
            Json::Value lane = m.lane_json(p, l);
            // The first lane with a real input names the port's input: lanes 0, -1, 5, 7 give 5.
            // Unknown codes (-1) are passed over here but stay visible in "lanes".
            if (input == 0 && lane["input"].asInt() > 0)
                input = lane["input"].asInt();
            lanes.append(lane);
        }
        r["input"] = input;
        r["lanes"] = lanes;
        Json::Value power(Json::objectValue);
        Json::Value pout(Json::arrayValue), pin(Json::arrayValue);
        for (int l = 0; l < xpt::kLanes; ++l) {
            int c = xpt::chip_of_lane(m.ports, l);
            // The register number is the one lane_json reads for the route; only the page tells
            // lane power from routing.
            pout.append(m.power_json(m.map.outset_page, m.map.rows[p][4 + l], c, m.map.open_out, m.map.close_out));
            pin.append(m.power_json(m.map.inset_page, m.map.rows[p][l], c, m.map.open_in, m.map.close_in));
        }
        power["output"] = pout;
        power["input"] = pin;
        r["power"] = power;
        out.append(r);
    }
    return out;
}

Json::Value XptModel::chips() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Json::Value out(Json::arrayValue);
    for (const auto &c : impl_->chips) {
        Json::Value j = c->to_json();
        // Null until the power register is first written, so "unknown" is not reported as off.
        j["powered"] = impl_->power < 0 ? Json::Value(Json::nullValue) : Json::Value(impl_->power == 1);
        j["ports"] = impl_->ports;
        j["board_class"] = impl_->board_class;
        out.append(j);
    }
    return out;
}

void XptModel::set_temperature(uint8_t reg1, uint8_t reg2) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->temperature[0] = reg1;
    impl_->temperature[1] = reg2;
    for (auto &c : impl_->chips)
        c->set_temperature(reg1, reg2);
}

Json::Value XptModel::temperature() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Json::Value out(Json::objectValue);
    out["page"] = "0x21";
    out["registers"]["1"] = impl_->temperature[0];
    out["registers"]["2"] = impl_->temperature[1];
    return out;
}

const std::vector<std::string> &XptModel::errors() const { return impl_->errors; }

}  // namespace oklsim
