// A card for the simulator's own tests: it answers every whole frame it hears with
// EB 5F <order> 02 FA <slot> <check>, keeps what it heard, and can be told to send on its
// own at the next tick.
#ifndef OKL_SIM_TEST_FAKE_CARD_H
#define OKL_SIM_TEST_FAKE_CARD_H

#include <memory>
#include <string>
#include <vector>

#include "card_model.h"

namespace oklsimtest {

class FakeCard : public oklsim::Card {
public:
    explicit FakeCard(int slot, const Json::Value &cfg);

    void receive(const uint8_t *data, size_t len, oklsim::Bytes &out, uint64_t now_ms) override;
    void receive_broadcast(const uint8_t *data, size_t len, uint64_t now_ms) override;
    void tick(uint64_t now_ms, oklsim::Bytes &out) override;
    void power(bool on, uint64_t now_ms) override;
    Json::Value status() const override;
    Json::Value heard() const override;
    bool set_signal(int port_index, bool on, const Json::Value &fields, std::string &err) override;
    bool set_display(int port_index, bool on, const Json::Value &fields, std::string &err) override;

    struct Heard {
        uint64_t t_ms;
        oklsim::Bytes bytes;
        bool broadcast;
    };
    std::vector<Heard> frames;  // whole frames, in order
    oklsim::Bytes raw;          // every byte heard (unicast)
    bool powered = false;
    int power_events = 0;
    oklsim::Bytes send_on_tick;  // sent once at the next tick
    bool signal[2] = {false, false};

    static oklsim::Bytes reply_to(uint8_t order, int slot);

private:
    void scan(bool broadcast, uint64_t now_ms, oklsim::Bytes *out);
    int slot_;
    oklsim::Bytes pending_;
};

// Factory for chassis files: {"kind": "fake"} (anything else is refused).
std::unique_ptr<oklsim::Card> make_fake_card(int slot, const Json::Value &cfg, std::string &err);

}  // namespace oklsimtest

#endif
