/*
 * Builds the simulated card for a slot from its JSON description: parse_card_config fills a
 * CardConfig, whose kind selects the class to create.
 */
#include "card_config.h"
#include "card_model.h"
#include "fixed_boards.h"
#include "io_cards.h"

namespace oklsim {

std::unique_ptr<Card> make_card(int slot, const Json::Value &cfg, std::string &err)
{
    CardConfig c;
    if (!parse_card_config(slot, cfg, c, err)) {
        return nullptr;
    }
    switch (c.kind) {
    case CardKind::Input:
        return std::make_unique<InputCard>(c);
    case CardKind::Output:
        return std::make_unique<OutputCard>(c);
    case CardKind::NetSwitch:
        return std::make_unique<NetSwitchBoard>(c);
    case CardKind::Controller:
        return std::make_unique<ControllerBoard>(c);
    case CardKind::Monitor:
        return std::make_unique<MonitorBoard>(c);
    }
    // Covers a kind matching none of the cases, so this null result also comes with a message.
    err = "unknown card kind";
    return nullptr;
}

}  // namespace oklsim
