/*
 * Models one switch chip: its paged registers, its temperature answers and a verdict on its reset
 * sequence. The bus decoder calls back with finished cycles, while the reset, enable, mode and
 * configuration lines arrive as direct calls. A falling reset line empties the registers and
 * starts a new record, the rising line opens the configuring stage, and bus writes are collected
 * until the configuration is selected. Once both enables are then released, the reset is proper if
 * no problem was recorded, otherwise improper.
 */
#include "xpt_chip.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace oklsim {
namespace xpt {

namespace {
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}

std::string describe(const ChipWrite &w) {
    return "page " + hex(w.page) + " register " + hex(w.addr) + " := " + hex(w.value);
}

constexpr uint8_t kTemperaturePage = 0x21;

// Page 0x21 registers 1 and 2 are the temperature sensor's; index 0 or 1, else -1.
int temperature_index(uint8_t page, uint8_t addr) {
    // Maps register 1 to index 0 and register 2 to index 1; the same numbers on other pages give
    // -1 and are plain registers.
    return page == kTemperaturePage && (addr == 1 || addr == 2) ? addr - 1 : -1;
}

// The names must stay in the order of the ResetState values, because to_json uses the state as an
// index.
const char *state_name(int s) {
    static const char *const names[] = {"none", "held", "configuring", "proper", "improper"};
    return names[s];
}
}  // namespace

// The decoder keeps a reference to this chip as its sink, so the chip must not move to another
// address while in use.
Chip::Chip(int id, std::vector<ChipWrite> expected_reset, ErrorLog log)
    : id_(id), expected_reset_(std::move(expected_reset)), log_(std::move(log)), bus_(*this) {}

// The temperature codes are left alone, so they outlast both a reset and a loss of power.
void Chip::clear() {
    regs_.clear();
    page_ = 0;
}

// One recorded problem is enough to rule out a proper verdict for this reset.
void Chip::problem(const std::string &what) {
    reset_problems_.push_back(what);
    log_("chip " + std::to_string(id_) + ": reset: " + what);
}

void Chip::bus_error(const std::string &what) { log_("chip " + std::to_string(id_) + ": " + what); }

void Chip::reset_line(uint8_t value, bool powered) {
    int level = value ? 1 : 0;
    // A fall counts from any level other than 0, including a line not yet written, but only a
    // previous 1 is accepted as a good start.
    if (level == 0 && reset_line_ != 0) {
        // Reset asserted (active low): the chip loses its registers.
        ++reset_count_;
        reset_state_ = ResetState::Held;
        // The old problems go first, so that those found below belong to the new reset.
        reset_problems_.clear();
        pulse_started_high_ = reset_line_ == 1;
        glmode_cleared_ = burst_cleared_ = configured_ = false;
        config_selected_ = outputs_released_ = inputs_released_ = false;
        reset_seen_.clear();
        clear();
        if (!pulse_started_high_)
            problem("reset pulse did not start from 1");
        if (!powered)
            problem("switch-chip power was not switched on before the reset");
    } else if (level == 1 && reset_line_ == 0 && reset_state_ == ResetState::Held) {
        // If power was lost while the line was low, the state is no longer Held and this edge
        // starts nothing; a new pulse is needed.
        reset_state_ = ResetState::Configuring;
    }
    reset_line_ = level;
}

void Chip::output_enable(uint8_t value) {
    // Kept in every state, since the check before the first cycle needs the latest value.
    output_enable_ = value;
    if (reset_state_ != ResetState::Configuring || value != 0)
        return;
    // A release that comes too early is not credited. Another 0 has to follow the configuration
    // select before a verdict can be reached.
    if (!config_selected_)
        problem("outputs disabled before the configuration was selected");
    else
        outputs_released_ = true;
    finish_reset();
}

void Chip::input_enable(uint8_t value) {
    input_enable_ = value;
    if (reset_state_ != ResetState::Configuring || value != 0)
        return;
    if (!config_selected_)
        problem("inputs disabled before the configuration was selected");
    else
        inputs_released_ = true;
    finish_reset();
}

void Chip::global_mode(uint8_t value) {
    // The last value before the first bus cycle counts; later writes no longer alter the result.
    if (reset_state_ == ResetState::Configuring && !configured_)
        glmode_cleared_ = value == 0;
}

void Chip::burst(uint8_t value) {
    if (reset_state_ == ResetState::Configuring && !configured_)
        burst_cleared_ = value == 0;
}

void Chip::config_select(uint8_t value) {
    // Only the first 0 matters, so the list of writes is judged once per reset.
    if (reset_state_ != ResetState::Configuring || value != 0 || config_selected_)
        return;
    config_selected_ = true;
    // Covers a sequence without any bus write, where the check has not run yet.
    if (!configured_)
        check_before_first_cycle();
    // Walks the common part of both lists and reports only the first difference. With 5 writes
    // expected and 3 correct ones seen, i stops at 3 and the fourth expected write is named as
    // missing.
    size_t n = std::min(reset_seen_.size(), expected_reset_.size());
    size_t i = 0;
    while (i < n && reset_seen_[i] == expected_reset_[i])
        ++i;
    if (i < reset_seen_.size())
        problem("register write " + std::to_string(i + 1) + " was " + describe(reset_seen_[i]) +
                (i < expected_reset_.size() ? ", expected " + describe(expected_reset_[i])
                                            : ", expected no more writes"));
    else if (i < expected_reset_.size())
        problem("configuration selected after " + std::to_string(i) + " register writes, missing " +
                describe(expected_reset_[i]));
}

// Called from both enables, so they may be released in either order.
void Chip::finish_reset() {
    if (config_selected_ && outputs_released_ && inputs_released_)
        reset_state_ = reset_problems_.empty() ? ResetState::Proper : ResetState::Improper;
}

// The reset count and the recorded problems stay; only the registers, the page and the state are
// lost.
void Chip::power_lost() {
    clear();
    if (reset_state_ != ResetState::None)
        reset_state_ = ResetState::None;
}

void Chip::check_before_first_cycle() {
    configured_ = true;
    // Exactly 1 is required, so another nonzero value is a problem as well.
    if (output_enable_ != 1 || input_enable_ != 1)
        problem("inputs and outputs were not enabled before the chip was configured");
    if (!glmode_cleared_)
        problem("global mode was not written 0 before the chip was configured");
    if (!burst_cleared_)
        problem("burst register was not written 0 before the chip was configured");
}

void Chip::bus_write(uint8_t addr, uint8_t value) {
    if (reset_line_ == 0) {
        bus_error("bus write to " + hex(addr) + " while the chip is held in reset; ignored");
        return;
    }
    if (reset_state_ == ResetState::Configuring && !config_selected_) {
        if (!configured_)
            check_before_first_cycle();
        // Page selects are not entries of their own; each recorded write carries the page in force
        // instead.
        if (addr != kPageSelect)
            reset_seen_.push_back({page_, addr, value});
    }
    // The page register is reached from every page. After selecting page 0x03, writing 0x1E to
    // 0x8A lands in regs_[0x03][0x8A].
    if (addr == kPageSelect)
        page_ = value;
    else if (temperature_index(page_, addr) < 0)
        regs_[page_][addr] = value;
}

uint8_t Chip::bus_read(uint8_t addr) {
    if (reset_line_ == 0) {
        bus_error("bus read of " + hex(addr) + " while the chip is held in reset; answered 0xFF");
        return 0xFF;
    }
    if (addr == kPageSelect)
        return page_;
    const int t = temperature_index(page_, addr);
    if (t >= 0)
        return temperature_[t];
    int v = reg(page_, addr);
    // Registers the controller never wrote read as 0.
    return v < 0 ? 0 : static_cast<uint8_t>(v);
}

void Chip::set_temperature(uint8_t reg1, uint8_t reg2) {
    temperature_[0] = reg1;
    temperature_[1] = reg2;
}

// Returns -1 for a register never written, which keeps it apart from one holding 0. Using find
// avoids creating empty pages.
int Chip::reg(uint8_t page, uint8_t addr) const {
    auto p = regs_.find(page);
    if (p == regs_.end())
        return -1;
    auto r = p->second.find(addr);
    return r == p->second.end() ? -1 : r->second;
}

Json::Value Chip::to_json() const {
    Json::Value j(Json::objectValue);
    j["chip"] = id_;
    j["page"] = page_;
    Json::Value reset(Json::objectValue);
    reset["count"] = reset_count_;
    reset["state"] = state_name(static_cast<int>(reset_state_));
    reset["problems"] = Json::Value(Json::arrayValue);
    for (const auto &p : reset_problems_)
        reset["problems"].append(p);
    j["reset"] = reset;
    Json::Value cycles(Json::objectValue);
    cycles["writes"] = Json::UInt64(bus_.writes());
    cycles["reads"] = Json::UInt64(bus_.reads());
    cycles["rejected"] = Json::UInt64(bus_.rejected());
    j["cycles"] = cycles;
    Json::Value pages(Json::objectValue);
    // Only pages and registers that were written appear, so a reader gets null for the rest.
    for (const auto &p : regs_) {
        Json::Value regs(Json::objectValue);
        for (const auto &r : p.second)
            regs[hex(r.first)] = r.second;
        pages[hex(p.first)] = regs;
    }
    j["registers"] = pages;
    return j;
}

}  // namespace xpt
}  // namespace oklsim
