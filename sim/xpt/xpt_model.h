// The crosspoint switch chips of the simulated chassis, behind the bus that the
// controller bit-bangs through EPLD registers.
//
// The EPLD model (sim/src) passes every register access through this model first; the
// model keeps each chip's registers per page, answers reads on the read-back register and
// decodes what is written into routes (per output: input port and lanes) and lane power.
#ifndef OKL_SIM_XPT_MODEL_H
#define OKL_SIM_XPT_MODEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

class XptModel {
public:
    // ports: 34 or 16 (the chassis size); board_class: 12 when bit 0x80 of the back-board
    // version register is set, else 6.
    XptModel(int ports, int board_class);
    ~XptModel();
    XptModel(const XptModel &) = delete;
    XptModel &operator=(const XptModel &) = delete;

    // Every EPLD register write; true when the register belongs to the bus (the EPLD
    // model then still stores the value as a plain register).
    bool on_write(uint16_t addr, uint8_t value);
    // Every EPLD register read; true with *value set when the bus answers this register.
    bool on_read(uint16_t addr, uint8_t *value);

    // Per output port, in port order: {"output": p, "input": q (0 none), "lanes": [...],
    // "power": ...}; the exact members are documented in sim/xpt/README.md.
    Json::Value routes() const;
    // Chip registers per chip and page (debugging).
    Json::Value chips() const;
    // Chassis temperature codes every chip answers on page 0x21, registers 1 and 2 (two
    // 4-bit codes c each, c x 10 - 40 degrees); 0x00 until set. Writes do not change them.
    void set_temperature(uint8_t reg1, uint8_t reg2);
    // {"page": "0x21", "registers": {"1": reg1, "2": reg2}}
    Json::Value temperature() const;
    // Malformed bus cycles seen (logged and ignored), newest last.
    const std::vector<std::string> &errors() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace oklsim

#endif
