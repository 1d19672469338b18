// One switch chip: its bus, its registers per page and what it saw of its reset.
#ifndef OKL_SIM_XPT_CHIP_H
#define OKL_SIM_XPT_CHIP_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "xpt_bus_decoder.h"
#include "xpt_lane_maps.h"

namespace oklsim {
namespace xpt {

class Chip : public BusSink {
public:
    using ErrorLog = std::function<void(const std::string &)>;

    Chip(int id, std::vector<ChipWrite> expected_reset, ErrorLog log);

    BusDecoder &bus() { return bus_; }

    // Control lines of the chip, as written to the EPLD.
    void reset_line(uint8_t value, bool powered);
    void output_enable(uint8_t value);
    void input_enable(uint8_t value);
    void config_select(uint8_t value);
    void global_mode(uint8_t value);
    void burst(uint8_t value);
    // Switch-chip power went off: the chip forgets everything, its reset included.
    void power_lost();

    // Register value, or -1 when never written since the last reset.
    int reg(uint8_t page, uint8_t addr) const;

    // The chip's temperature sensor: what page 0x21, registers 1 and 2 read (two 4-bit
    // codes each). Not chip registers: writes, resets and power loss leave them alone.
    void set_temperature(uint8_t reg1, uint8_t reg2);

    Json::Value to_json() const;

    void bus_write(uint8_t addr, uint8_t value) override;
    uint8_t bus_read(uint8_t addr) override;
    void bus_error(const std::string &what) override;

private:
    enum class ResetState { None, Held, Configuring, Proper, Improper };

    void clear();
    void problem(const std::string &what);
    void check_before_first_cycle();
    void finish_reset();

    int id_;
    std::vector<ChipWrite> expected_reset_;
    ErrorLog log_;
    BusDecoder bus_;

    uint8_t page_ = 0;
    std::map<uint8_t, std::map<uint8_t, uint8_t>> regs_;
    uint8_t temperature_[2] = {0, 0};

    // Last levels written to the control lines (-1: never written).
    int reset_line_ = -1;
    int output_enable_ = -1;
    int input_enable_ = -1;

    ResetState reset_state_ = ResetState::None;
    unsigned reset_count_ = 0;
    std::vector<std::string> reset_problems_;
    bool pulse_started_high_ = false;
    bool glmode_cleared_ = false;
    bool burst_cleared_ = false;
    bool configured_ = false;  // first bus cycle after the pulse seen
    bool config_selected_ = false;
    bool outputs_released_ = false;
    bool inputs_released_ = false;
    std::vector<ChipWrite> reset_seen_;
};

}  // namespace xpt
}  // namespace oklsim

#endif
