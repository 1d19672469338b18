/*
 * Models the register map as a store of last written bytes plus registers worked out on reading.
 * The chassis side reports cards and requests through set_present and raise_request; the
 * controller side sees them through read, as active-low bytes of eight slots each. Writes are
 * logged first, then offered to the audio crosspoint, and otherwise stored, with the two SYNC
 * registers also driving a shift register and its latch. Power, routing and request enables are
 * not kept separately but decoded from the store when asked.
 */
#include "epld.h"

#include "sim_log.h"
#include "text_util.h"

namespace oklsim {

namespace {

constexpr uint64_t kShiftMask = (uint64_t{1} << 40) - 1;

// The position found is also the byte number in a slot map: index 1 covers slots 9 to 16.
int index_of(const uint16_t (&table)[3], uint16_t addr)
{
    for (int i = 0; i < 3; ++i)
        if (table[i] == addr)
            return i;
    return -1;
}

int sync_ready_index(uint16_t addr)
{
    // Only addresses on a 0x10 step count: 0xC20 gives 2, 0xC21 gives -1.
    if (addr >= reg::kSyncReady0 && addr <= reg::kSyncReady0 + 0x50 && (addr & 0x0F) == 0)
        return (addr - reg::kSyncReady0) / 0x10;
    return -1;
}

}  // namespace

Epld::Epld(const EpldConfig &cfg) : cfg_(cfg)
{
    // All pipes start closed, since a clear bit is what opens one.
    for (uint16_t a : reg::kPipe)
        store_[a] = 0xFF;
    store_[reg::kUartMode] = 0;
    // Only the network-switch board is powered until the controller switches slots on.
    store_[reg::kPower[0]] = 0x00;
    store_[reg::kPower[1]] = 0x00;
    // Bit 1 of the third byte is slot 16 + 2 = 18.
    store_[reg::kPower[2]] = 0x02;
    for (uint16_t a : reg::kRequestMask)
        store_[a] = 0xFF;
    store_[reg::kTest] = 0x5A;
    for (const auto &kv : cfg.initial) {
        // A computed register would ignore a stored value, so it is pinned in fixed_, which read
        // consults first.
        if (computed(kv.first))
            fixed_[kv.first] = kv.second;
        else
            store_[kv.first] = kv.second;
    }
}

bool Epld::computed(uint16_t addr) const
{
    return index_of(reg::kPresence, addr) >= 0 || index_of(reg::kRequest, addr) >= 0 ||
           sync_ready_index(addr) >= 0 || addr == reg::kDeviceType || addr == reg::kControllerVersion ||
           addr == reg::kBackboardVersion;
}

uint8_t Epld::stored(uint16_t addr, uint8_t dflt) const
{
    auto it = store_.find(addr);
    return it == store_.end() ? dflt : it->second;
}

bool Epld::is_routing_register(uint16_t addr)
{
    return addr == reg::kUartMode || index_of(reg::kPipe, addr) >= 0;
}

uint8_t Epld::read(uint16_t addr, bool *answered) const
{
    if (answered)
        *answered = true;
    auto f = fixed_.find(addr);
    if (f != fixed_.end())
        return f->second;
    int i;
    // Inverted, so a present card reads as 0: with slot 10 alone occupied, 0x220 reads 0xFD.
    if ((i = index_of(reg::kPresence, addr)) >= 0)
        return static_cast<uint8_t>(~(present_ >> (8 * i)));
    if ((i = index_of(reg::kRequest, addr)) >= 0) {
        uint32_t enabled = 0;
        for (int k = 0; k < 3; ++k)
            enabled |= static_cast<uint32_t>(stored(reg::kRequestMask[k], 0xFF)) << (8 * k);
        // A request shows, as a 0 bit, only while its mask bit is set. Slot 3 alone, raised and
        // enabled, makes 0x300 read 0xFB.
        return static_cast<uint8_t>(~((requests_ & enabled) >> (8 * i)));
    }
    if ((i = sync_ready_index(addr)) >= 0) {
        uint8_t v = 0;
        // Register i covers ports 8i+1 to 8i+8; those beyond 34 read as 0 because frozen rejects
        // them.
        for (int b = 0; b < 8; ++b)
            if (frozen(8 * i + b + 1))
                v |= static_cast<uint8_t>(1u << b);
        return v;
    }
    if (addr == reg::kDeviceType)
        return cfg_.device_type_code;
    if (addr == reg::kControllerVersion)
        return cfg_.controller_version;
    if (addr == reg::kBackboardVersion)
        return cfg_.backboard_version;
    auto it = store_.find(addr);
    if (it != store_.end())
        return it->second;
    if (answered)
        *answered = false;
    return 0xFF;
}

void Epld::write(uint16_t addr, uint8_t value, uint64_t now_us)
{
    // The log drops its oldest entry when full and counts it. Ignored writes are logged as well,
    // since this comes before the checks.
    if (writes_.size() >= kWriteLogMax) {
        writes_.pop_front();
        ++writes_dropped_;
    }
    writes_.push_back({now_us, addr, value});

    if (audio_.on_write(addr, value, now_us)) {
        store_[addr] = value;
        return;
    }
    if (computed(addr)) {
        logf("write of 0x%02X to read-only register %s ignored", value, hex16(addr).c_str());
        return;
    }
    if (addr == reg::kSyncShift) {
        shift_ = ((shift_ << 8) | value) & kShiftMask;
        ++shift_count_;
    } else if (addr == reg::kSyncLatch) {
        uint8_t before = stored(reg::kSyncLatch, 0xFF);
        // Latches only on the change to 1, so writing 1 again has no effect until another value
        // comes between. The old value must be read before the store at the end overwrites it.
        if (value == 1 && before != 1) {
            if (shift_count_ != 5)
                logf("SYNC freeze latched after %d shifted bytes (5 expected)", shift_count_);
            latched_ = shift_;
        }
        if (value == 0)
            shift_count_ = 0;
    }
    store_[addr] = value;
}

void Epld::set_present(int slot, bool present)
{
    if (slot < 1 || slot > kSlots)
        return;
    uint32_t b = 1u << (slot - 1);
    present_ = present ? (present_ | b) : (present_ & ~b);
}

bool Epld::present(int slot) const { return slot >= 1 && slot <= kSlots && bit(present_, slot); }

bool Epld::powered(int slot) const
{
    if (slot < 1 || slot > kSlots)
        return false;
    if (slot == 19 || slot == 20)
        return true;  // the controller board and the fan board have no slot power switch
    int w = (slot - 1) >> 3;
    bool on = (stored(reg::kPower[w], 0) >> ((slot - 1) & 7)) & 1u;
    // Slot 18 needs its slot bit and the network power register; the latter counts as on until
    // written.
    if (slot == 18)
        on = on && stored(reg::kNetPower, 1) != 0;
    return on;
}

std::vector<int> Epld::routed_slots() const
{
    std::vector<int> out;
    bool mode19 = stored(reg::kUartMode, 0) & 1u;
    for (int slot = 1; slot <= kSlots; ++slot) {
        // Slot 19 and the other slots exclude each other: mode bit 0 selects which group may
        // appear.
        if ((slot == 19) != mode19)
            continue;
        int w = (slot - 1) >> 3;
        if (!((stored(reg::kPipe[w], 0xFF) >> ((slot - 1) & 7)) & 1u))
            out.push_back(slot);
    }
    return out;
}

void Epld::raise_request(int slot)
{
    if (slot >= 1 && slot <= 17)
        requests_ |= 1u << (slot - 1);
}

void Epld::clear_request(int slot)
{
    if (slot >= 1 && slot <= kSlots)
        requests_ &= ~(1u << (slot - 1));
}

bool Epld::request_raised(int slot) const { return slot >= 1 && slot <= kSlots && bit(requests_, slot); }

bool Epld::request_enabled(int slot) const
{
    if (slot < 1 || slot > kSlots)
        return false;
    int w = (slot - 1) >> 3;
    return (stored(reg::kRequestMask[w], 0xFF) >> ((slot - 1) & 7)) & 1u;
}

bool Epld::frozen(int port) const
{
    // Shifted in most significant byte first: port p is bit p+5 (port 34 is bit 39).
    if (port < 1 || port > 34)
        return false;
    // Five bytes fill bits 39 to 0. A first byte of 0x80 freezes port 34, a last byte of 0x40 sets
    // bit 6 and freezes port 1; bits 0 to 5 belong to no port.
    return (latched_ >> (port + 5)) & 1u;
}

std::vector<int> Epld::frozen_outputs() const
{
    std::vector<int> out;
    for (int p = 1; p <= 34; ++p)
        if (frozen(p))
            out.push_back(p);
    return out;
}

void Epld::clear_writes()
{
    writes_.clear();
    writes_dropped_ = 0;
}

Json::Value Epld::registers_json() const
{
    // Serves as a sorted set of addresses: the zeros put in below are placeholders, and the values
    // shown come from read.
    std::map<uint16_t, uint8_t> all(store_);
    for (uint16_t a : reg::kPresence)
        all[a] = 0;
    for (uint16_t a : reg::kRequest)
        all[a] = 0;
    for (int i = 0; i < 6; ++i)
        all[static_cast<uint16_t>(reg::kSyncReady0 + 0x10 * i)] = 0;
    all[reg::kDeviceType] = 0;
    all[reg::kControllerVersion] = 0;
    all[reg::kBackboardVersion] = 0;
    for (const auto &kv : fixed_)
        all[kv.first] = 0;
    Json::Value out(Json::objectValue);
    for (const auto &kv : all)
        out[hex16(kv.first)] = read(kv.first);
    return out;
}

}  // namespace oklsim
