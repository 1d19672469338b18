// The boards in the fixed slots: 18 network switch (per-port VLAN), 19 controller,
// 20 fan and environment monitor (fans, temperatures, supplies, 48 V, buzzer, type version).
#ifndef OKL_SIM_FIXED_BOARDS_H
#define OKL_SIM_FIXED_BOARDS_H

#include <map>
#include <vector>

#include "card_base.h"

namespace oklsim {

// Pseudo-ports 405/406 and 409/410 reach a board as port bytes 149/150 and 153/154 when
// a value is set and as 0/1 otherwise; both name the board's first and second port.
int board_port(uint8_t wire_port);

class ControllerBoard : public CardBase {
public:
    using CardBase::CardBase;

protected:
    int param_port(uint8_t wire_port, int id, bool set) const override { return board_port(wire_port); }
};

class NetSwitchBoard : public CardBase {
public:
    explicit NetSwitchBoard(const CardConfig &cfg);

protected:
    int param_port(uint8_t wire_port, int id, bool set) const override;
    bool param_get_special(int id, int port, Bytes &value) const override;
    int param_set_special(int id, int port, const uint8_t *v, size_t n) override;
    std::vector<uint8_t> listed_ids() const override;
    void add_status(Json::Value &j) const override;
    void factory_reset() override;

private:
    std::map<int, int> vlan_;  // switch port -> value
};

class MonitorBoard : public CardBase {
public:
    explicit MonitorBoard(const CardConfig &cfg);

protected:
    int param_port(uint8_t wire_port, int id, bool set) const override { return board_port(wire_port); }
    bool param_get_special(int id, int port, Bytes &value) const override;
    int param_set_special(int id, int port, const uint8_t *v, size_t n) override;
    std::vector<uint8_t> listed_ids() const override;
    void add_status(Json::Value &j) const override;
    void forget_volatile() override;
    std::vector<FanDef> current_fans() const override { return fans_; }
    void apply_kind_change(const CardChange &c) override;

private:
    std::vector<FanDef> fans_;
    bool power_48v_;
    bool buzzer_;
};

}  // namespace oklsim

#endif
