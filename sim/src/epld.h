// The EPLD register map of the main board: slot presence and power, card-UART routing,
// interrupt requests and masks, SYNC freeze, device type, versions, lamps, test register
// and the audio crosspoint. Registers that nothing answers read 0xFF.
#ifndef OKL_SIM_EPLD_H
#define OKL_SIM_EPLD_H

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include <json/json.h>

#include "audio_routes.h"

namespace oklsim {

namespace reg {
constexpr uint16_t kPipe[3] = {0x30, 0x50, 0x60};
constexpr uint16_t kUartMode = 0x70;
constexpr uint16_t kPower[3] = {0x110, 0x120, 0x130};
constexpr uint16_t kSwitchPower = 0x140;
constexpr uint16_t kNetPower = 0x150;
constexpr uint16_t kPresence[3] = {0x210, 0x220, 0x230};
constexpr uint16_t kRequest[3] = {0x300, 0x310, 0x320};
constexpr uint16_t kSyncShift = 0xB00;
constexpr uint16_t kSyncLatch = 0xB10;
constexpr uint16_t kRequestMask[3] = {0xB30, 0xB40, 0xB50};
constexpr uint16_t kSyncReady0 = 0xC00;  // six registers, 0x10 apart
constexpr uint16_t kNetPulse = 0xE50;
constexpr uint16_t kDeviceType = 0xE30;
constexpr uint16_t kLampA = 0xE40;
constexpr uint16_t kControllerVersion = 0xF90;
constexpr uint16_t kLampB = 0xFD0;
constexpr uint16_t kTest = 0xFE0;
constexpr uint16_t kBackboardVersion = 0xFF0;
}  // namespace reg

struct RegWrite {
    uint64_t t_us;
    uint16_t addr;
    uint8_t value;
};

struct EpldConfig {
    uint8_t device_type_code = 1;
    uint8_t backboard_version = 0;
    uint8_t controller_version = 1;
    std::map<uint16_t, uint8_t> initial;  // extra initial values; on a computed register a fixed value
};

class Epld {
public:
    static constexpr int kSlots = 24;
    static constexpr size_t kWriteLogMax = 50000;

    explicit Epld(const EpldConfig &cfg);

    // value of a register; *answered false when nothing answers it (the value is then 0xFF)
    uint8_t read(uint16_t addr, bool *answered = nullptr) const;
    void write(uint16_t addr, uint8_t value, uint64_t now_us);

    static bool is_routing_register(uint16_t addr);

    // Slots 1..24.
    void set_present(int slot, bool present);
    bool present(int slot) const;
    bool powered(int slot) const;
    // Slots whose pipe is open, by the pipe registers and the mode register (slot 19 is
    // reached only in mode 1, every other slot only in mode 0).
    std::vector<int> routed_slots() const;

    void raise_request(int slot);
    void clear_request(int slot);
    bool request_raised(int slot) const;
    bool request_enabled(int slot) const;

    std::vector<int> frozen_outputs() const;
    bool frozen(int port) const;
    const AudioRoutes &audio() const { return audio_; }

    const std::deque<RegWrite> &writes() const { return writes_; }
    uint64_t writes_dropped() const { return writes_dropped_; }
    void clear_writes();

    // Every register that answers, "0x0210": value.
    Json::Value registers_json() const;

private:
    bool computed(uint16_t addr) const;
    uint8_t stored(uint16_t addr, uint8_t dflt) const;
    static bool bit(uint32_t map, int slot) { return (map >> (slot - 1)) & 1u; }

    EpldConfig cfg_;
    std::map<uint16_t, uint8_t> store_;  // plain registers: last value written
    std::map<uint16_t, uint8_t> fixed_;  // computed registers pinned by the chassis file
    uint32_t present_ = 0;               // bit s-1: slot s holds a card
    uint32_t requests_ = 0;              // bit s-1: slot s raised an interrupt request
    uint64_t shift_ = 0;                 // SYNC freeze shift register, 40 bits
    int shift_count_ = 0;
    uint64_t latched_ = 0;
    AudioRoutes audio_;
    std::deque<RegWrite> writes_;
    uint64_t writes_dropped_ = 0;
};

}  // namespace oklsim

#endif
