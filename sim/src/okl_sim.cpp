// okl_sim: the simulated chassis with the card models and the switch-chip model.
#include "card_model.h"
#include "sim_main.h"
#include "xpt_model.h"

namespace {

// Puts an XptModel behind the XptBus interface by forwarding each call unchanged; the adapter owns
// the model and holds no other state.
class XptAdapter : public oklsim::XptBus {
public:
    XptAdapter(int ports, int board_class) : model_(ports, board_class) {}
    bool on_write(uint16_t addr, uint8_t value) override { return model_.on_write(addr, value); }
    bool on_read(uint16_t addr, uint8_t *value) override { return model_.on_read(addr, value); }
    Json::Value routes() const override { return model_.routes(); }
    Json::Value chips() const override { return model_.chips(); }
    std::vector<std::string> errors() const override { return model_.errors(); }
    void set_temperature(uint8_t reg1, uint8_t reg2) override { model_.set_temperature(reg1, reg2); }
    Json::Value temperature() const override { return model_.temperature(); }

private:
    oklsim::XptModel model_;
};

}  // namespace

int main(int argc, char **argv)
{
    // sim_main gets its models through these factories, so this is the place where the concrete
    // types are chosen.
    oklsim::Factories f;
    f.card = oklsim::make_card;
    // Each call builds a separate adapter with its own model, and the unique_ptr passes ownership
    // to the caller.
    f.xpt = [](int ports, int board_class) -> std::unique_ptr<oklsim::XptBus> {
        return std::make_unique<XptAdapter>(ports, board_class);
    };
    return oklsim::sim_main(argc, argv, f);
}
