// What the chassis needs of the switch-chip model behind the bit-banged bus. okl_sim
// adapts oklsim::XptModel to it; the core and its tests do not depend on that model.
#ifndef OKL_SIM_XPT_BUS_H
#define OKL_SIM_XPT_BUS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

class XptBus {
public:
    virtual ~XptBus() = default;
    virtual bool on_write(uint16_t addr, uint8_t value) = 0;
    virtual bool on_read(uint16_t addr, uint8_t *value) = 0;
    virtual Json::Value routes() const = 0;
    virtual Json::Value chips() const = 0;
    virtual std::vector<std::string> errors() const = 0;
    // Chassis temperature codes of the switch chips (page 0x21, registers 1 and 2); a
    // model without a sensor ignores them and reports null.
    virtual void set_temperature(uint8_t, uint8_t) {}
    virtual Json::Value temperature() const { return Json::Value(); }
};

}  // namespace oklsim

#endif
