// Input cards (signal report, input EDIDs, factory reset) and output cards (display
// report, display EDIDs, factory reset, output delay, switch-ready, seamless buffers).
#ifndef OKL_SIM_IO_CARDS_H
#define OKL_SIM_IO_CARDS_H

#include <array>

#include "card_base.h"
#include "edid_blocks.h"
#include "port_status.h"

namespace oklsim {

class InputCard : public CardBase {
public:
    explicit InputCard(const CardConfig &cfg);

protected:
    bool on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms) override;
    void add_status(Json::Value &j) const override;
    bool change_signal(int port, bool on, const Json::Value &fields, std::string &err) override;
    void port_reset(int port, uint32_t how) override;
    void factory_reset() override;
    void forget_volatile() override;

private:
    std::array<InputSignal, 2> signals_;
    std::array<Bytes, 2> edid_;
    std::array<EdidWriter, 2> writers_;
    int edid_writes_ = 0;
};

struct SwitchReady {
    bool valid = false;
    uint64_t t_ms = 0;
    bool broadcast = false;
    bool extended = false;
    int hdcp_mode = -1;     // standard form
    int hdcp_version = -1;  // extended form
    Bytes scdc;
    int seamless_signal = -1;
    int seamless_position = -1;
    std::string hex;
};

class OutputCard : public CardBase {
public:
    explicit OutputCard(const CardConfig &cfg);

protected:
    bool on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms) override;
    void add_status(Json::Value &j) const override;
    bool change_display(int port, bool on, const Json::Value &fields, std::string &err) override;
    void factory_reset() override;
    void forget_volatile() override;

private:
    bool on_switch_ready(const LinkFrame &f, uint64_t now_ms);

    std::array<OutputDisplay, 2> displays_;
    std::array<int, 2> delays_{0, 0};
    std::array<SwitchReady, 2> swready_;
    int showing_ = -1;          // seamless: buffer (card port) shown on the seamless output
    int showing_signal_ = -1;
};

}  // namespace oklsim

#endif
