// Helpers for the card tests: build a card from a JSON text and talk to it in hex.
#ifndef OKL_SIM_CARD_TEST_UTIL_H
#define OKL_SIM_CARD_TEST_UTIL_H

#include <cstdint>
#include <memory>
#include <string>

#include "card_model.h"

namespace cardtest {

using oklsim::Bytes;

Bytes hex(const std::string &text);
std::string hex(const Bytes &b);
Json::Value json(const std::string &text);

// Builds a card; a failure is a test failure and yields null.
std::unique_ptr<oklsim::Card> card(int slot, const std::string &json_text);

// Sends the frame (hex) in one write and returns the reply in hex ("" when silent).
std::string ask(oklsim::Card &c, const std::string &request, uint64_t now_ms = 1000);
Bytes ask_bytes(oklsim::Card &c, const Bytes &request, uint64_t now_ms = 1000);

// A frame with its check byte: 8-bit sum of everything after the start byte, 0xEB
// sent as 0x14.
Bytes with_check(const Bytes &frame_without_check);

}  // namespace cardtest

#endif
