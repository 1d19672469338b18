// The cards of the simulated chassis as the card UART sees them.
//
// The chassis core (sim/src) owns the EPLD and the card UART: it decides which slots hear
// the controller (present, powered and routed), cuts the byte stream into what each card
// hears, applies fault injection to what cards send back, and paces the line. A Card only
// models the card's own firmware: it hears bytes, answers with bytes, and keeps the state
// that orders change (parameters, EDIDs, signals, update progress).
#ifndef OKL_SIM_CARD_MODEL_H
#define OKL_SIM_CARD_MODEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

using Bytes = std::vector<uint8_t>;

class Card {
public:
    virtual ~Card() = default;

    // Bytes the controller sent while this card was routed, present and powered. The
    // card appends what it answers to `out` (possibly nothing). now_ms: the simulator's
    // monotonic clock.
    virtual void receive(const uint8_t *data, size_t len, Bytes &out, uint64_t now_ms) = 0;
    // Bytes of a broadcast (several slots routed at once): heard, never answered.
    virtual void receive_broadcast(const uint8_t *data, size_t len, uint64_t now_ms) = 0;
    // Called about every 10 ms; a card that sends on its own (restart and completion
    // frames of a firmware update) appends those bytes to `out`. The core delivers them
    // only while the card is routed; otherwise they are lost, as on the line.
    virtual void tick(uint64_t now_ms, Bytes &out) { (void)now_ms; (void)out; }
    // Slot power switched; a card that loses power forgets its volatile state.
    virtual void power(bool on, uint64_t now_ms) { (void)on; (void)now_ms; }

    // okl_simctl: what the card is and holds (kind, type, version, parameters, signals,
    // displays, EDIDs, last switch-ready per output, update state ...).
    virtual Json::Value status() const = 0;
    // okl_simctl frames SLOT: the frames this card heard, oldest first, each
    // {"t_ms": time, "hex": "EB 5F ...", "broadcast": bool}.
    virtual Json::Value heard() const = 0;
    // okl_simctl signal/display PORT on|off [fields]: port_index 0 or 1 (first or second
    // port of the card). Returns false with a message when the card has no such port or
    // the fields are malformed.
    virtual bool set_signal(int port_index, bool on, const Json::Value &fields, std::string &err) = 0;
    virtual bool set_display(int port_index, bool on, const Json::Value &fields, std::string &err) = 0;
    // okl_simctl card SLOT FIELDS-JSON: changes measurements and settings of the running
    // card (fans, temperature, voltages, parameter values ...). False with a message, and
    // nothing changed, when a member is malformed or the card's kind lacks it.
    virtual bool change(const Json::Value &fields, std::string &err)
    {
        (void)fields;
        err = "this card cannot be changed at run time";
        return false;
    }
};

// Builds the card described by one slot entry of the chassis file. Returns null with a
// message in err when the description is malformed.
std::unique_ptr<Card> make_card(int slot, const Json::Value &cfg, std::string &err);

}  // namespace oklsim

#endif
