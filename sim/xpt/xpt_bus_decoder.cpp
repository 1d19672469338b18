/*
 * Turns changes of the bus lines into whole register cycles. Chip select low opens a cycle, rising
 * clock edges latch the address and then the data or start a read, and chip select high closes it.
 * A write reaches the sink only at that close, while a read asks the sink at its second strobe.
 * The first fault marks the cycle bad, and the rest of it is ignored until chip select falls
 * again. Line levels are tracked outside a cycle too.
 */
#include "xpt_bus_decoder.h"

#include <cstdio>

namespace oklsim {
namespace xpt {

namespace {
std::string hex(uint8_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}
}  // namespace

// The address is named only in phases where this cycle has latched one; in Address, addr_ still
// holds the previous cycle's.
std::string BusDecoder::where() const {
    switch (phase_) {
    case Phase::Data:
    case Phase::WriteDone:
    case Phase::ReadDriven:
        return " (cycle on register " + hex(addr_) + ")";
    default:
        return "";
    }
}

// Reports the first fault of a cycle only. The text depends on phase_, so call this before
// changing the phase.
void BusDecoder::fail(const std::string &what) {
    if (bad_)
        return;
    bad_ = true;
    ++rejected_;
    sink_.bus_error(what + where() + "; cycle ignored");
}

void BusDecoder::begin() {
    phase_ = Phase::Address;
    bad_ = false;
    activity_ = false;
    fresh_ = false;
    driven_ = 0xFF;
}

void BusDecoder::end() {
    if (!bad_) {
        switch (phase_) {
        case Phase::Address:
            // Selecting and deselecting with nothing in between is not an error.
            if (activity_)
                fail("chip select raised before the address strobe");
            break;
        case Phase::Data:
            fail("chip select raised before the data strobe");
            break;
        case Phase::WriteDone:
            ++writes_;
            sink_.bus_write(addr_, data_);
            break;
        case Phase::ReadDriven:
            ++reads_;
            break;
        case Phase::Idle:
            break;
        }
    }
    phase_ = Phase::Idle;
    driven_ = 0xFF;
}

void BusDecoder::chip_select(uint8_t level) {
    if (level == 0) {
        if (cs_ == 0) {
            // Selecting again is harmless only before anything happened.
            if (!activity_)
                return;
            if (!bad_ && phase_ != Phase::WriteDone && phase_ != Phase::ReadDriven)
                fail("chip selected again inside an unfinished cycle");
            else if (!bad_)
                fail("chip selected again before chip select was raised");
        }
        cs_ = 0;
        // Starts afresh even when the previous cycle was complete but not closed; its pending
        // write is lost, since end() was not run.
        begin();
        return;
    }
    if (cs_ == 0)
        end();
    cs_ = 1;
}

void BusDecoder::write_select(uint8_t level) {
    uint8_t before = wr_;
    wr_ = level;
    // Rewriting the same level is not a change and does not count as activity.
    if (cs_ != 0 || level == before || bad_)
        return;
    activity_ = true;
    if (phase_ == Phase::WriteDone)
        fail("write select changed after the data strobe");
    else if (phase_ == Phase::ReadDriven)
        fail("write select changed while the chip drives its data");
}

void BusDecoder::clock(uint8_t level) {
    // The level is stored even while deselected, so an edge is always judged against the true
    // previous level.
    bool rising = clk_ == 0 && level == 1;
    clk_ = level;
    if (!rising || cs_ != 0 || bad_)
        return;
    activity_ = true;
    switch (phase_) {
    case Phase::Address:
        if (wr_ != 0)
            return fail("address strobe with write select high");
        if (!fresh_)
            return fail("address strobe without an address on the data lines");
        addr_ = lines_;
        fresh_ = false;
        phase_ = Phase::Data;
        return;
    case Phase::Data:
        if (wr_ == 0) {
            if (!fresh_)
                return fail("data strobe without data on the data lines");
            data_ = lines_;
            fresh_ = false;
            phase_ = Phase::WriteDone;
            return;
        }
        if (fresh_)
            return fail("data lines written inside a read cycle");
        // Fetched once and kept, so repeated data_in calls in this cycle return the same byte.
        driven_ = sink_.bus_read(addr_);
        phase_ = Phase::ReadDriven;
        return;
    case Phase::WriteDone:
    case Phase::ReadDriven:
        return fail("clock strobe after the end of the cycle");
    case Phase::Idle:
        return;
    }
}

void BusDecoder::data_out(uint8_t value) {
    // The lines are only sampled while the chip is selected.
    lines_ = value;
    if (cs_ != 0 || bad_)
        return;
    activity_ = true;
    if (phase_ == Phase::WriteDone || phase_ == Phase::ReadDriven)
        return fail("data lines written after the end of the cycle");
    // Each strobe uses up the byte on the lines, so a second byte before it would overwrite one
    // the chip never sampled.
    if (fresh_)
        return fail("data lines written twice without a strobe");
    fresh_ = true;
}

uint8_t BusDecoder::data_in() {
    if (cs_ == 0 && !bad_ && phase_ == Phase::ReadDriven)
        return driven_;
    if (cs_ == 0 && !bad_) {
        activity_ = true;
        fail("read-back register read before the chip drives its data");
    } else if (cs_ != 0) {
        // No cycle is open that could be marked bad, so fail() is bypassed and each such read is
        // counted.
        ++rejected_;
        sink_.bus_error("read-back register read without chip select; answered 0xFF");
    }
    return 0xFF;
}

}  // namespace xpt
}  // namespace oklsim
