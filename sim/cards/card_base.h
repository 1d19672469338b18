// What every simulated card and board shares: frame reassembly, the record of what it
// heard, power, and the orders that any card answers (board attributes 0x00, firmware
// update 0x20, second-generation services 0x22, parameter service 0x80).
#ifndef OKL_SIM_CARD_BASE_H
#define OKL_SIM_CARD_BASE_H

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "card_config.h"
#include "card_model.h"
#include "firmware_update.h"
#include "link_frame.h"

namespace oklsim {

class CardBase : public Card {
public:
    explicit CardBase(const CardConfig &cfg);

    void receive(const uint8_t *data, size_t len, Bytes &out, uint64_t now_ms) override;
    void receive_broadcast(const uint8_t *data, size_t len, uint64_t now_ms) override;
    void tick(uint64_t now_ms, Bytes &out) override;
    void power(bool on, uint64_t now_ms) override;
    Json::Value status() const override;
    Json::Value heard() const override;
    bool set_signal(int port_index, bool on, const Json::Value &fields, std::string &err) override;
    bool set_display(int port_index, bool on, const Json::Value &fields, std::string &err) override;
    bool change(const Json::Value &fields, std::string &err) override;

protected:
    // The kind's share of a run-time change: its fans now, and applying what it owns.
    virtual std::vector<FanDef> current_fans() const { return {}; }
    virtual void apply_kind_change(const CardChange &c) { (void)c; }
    // Orders of the card's own kind; false when the card does not know the order (it
    // then answers "not supported"). Called with the card's lock held.
    virtual bool on_order(const LinkFrame &f, Bytes &reply, uint64_t now_ms);
    virtual void add_status(Json::Value &j) const;
    virtual bool change_signal(int port, bool on, const Json::Value &fields, std::string &err);
    virtual bool change_display(int port, bool on, const Json::Value &fields, std::string &err);

    // Parameter hooks. param_port maps the port byte of a request to the card port whose
    // value is meant (-1: refused).
    virtual int param_port(uint8_t wire_port, int id, bool set) const;
    // Board-level values: true when the id is handled here; an empty `value` refuses.
    virtual bool param_get_special(int id, int port, Bytes &value) const;
    // -1 when not handled here, else the reply status.
    virtual int param_set_special(int id, int port, const uint8_t *v, size_t n);
    // Parameter 36 (card port reset) with value 1 or 2.
    virtual void port_reset(int port, uint32_t how);
    // Restores what the factory reset order restores.
    virtual void factory_reset();
    // Power loss: the card's RAM is gone.
    virtual void forget_volatile() {}
    // Parameter ids reported in the board attributes and the parameter list.
    virtual std::vector<uint8_t> listed_ids() const;

    Bytes refuse(uint8_t order, uint8_t status = kStNotSupported) const { return make_frame(order, {status}); }
    ParamDef *find_param(int id);
    const ParamDef *find_param(int id) const;
    // Marks a port change for the interrupt query.
    void note_change(int bit) { irq_pending_ |= static_cast<uint8_t>(1u << bit); }
    bool in_broadcast() const { return broadcast_; }

    CardConfig cfg_;
    std::vector<ParamDef> params_;
    int factory_resets_ = 0;
    int factory_mode_ = -1;

private:
    void feed(const uint8_t *data, size_t len, Bytes *out, uint64_t now_ms, bool broadcast);
    void dispatch(const LinkFrame &f, Bytes &reply, uint64_t now_ms);
    void record(const Bytes &bytes, size_t shown, uint64_t now_ms, bool broadcast, Json::Value extra);
    Bytes board_attributes() const;
    void on_params(const LinkFrame &f, Bytes &reply);
    void on_gen2(const LinkFrame &f, Bytes &reply);
    Bytes param_value_bytes(const ParamDef &p, int port) const;
    int set_param_value(ParamDef &p, int port, const uint8_t *v, size_t n);

    mutable std::mutex mu_;
    FrameReader reader_;
    FirmwareUpdate fw_;
    std::deque<Json::Value> heard_;
    uint64_t heard_total_ = 0;
    bool powered_ = true;
    bool broadcast_ = false;
    uint64_t boot_until_ = 0;
    uint8_t irq_pending_ = 0;
    NetDef net_;
    bool net_port_open_ = true;
    int net_resets_ = 0;
    std::array<int, 2> port_resets_{0, 0};
};

// Two bytes for a temperature or voltage: whole units and hundredths.
void split_hundredths(double v, uint8_t &whole, uint8_t &hundredths);

}  // namespace oklsim

#endif
