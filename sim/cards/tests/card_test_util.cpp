/*
 * Turns hex and JSON text into the bytes and cards the tests use. A request goes from hex to
 * bytes, into the card in one write, and the reply comes back as upper-case hex with single
 * spaces, so tests can compare plain strings. Bad text or a card that cannot be built fails an
 * expectation but does not stop the test.
 */
#include "card_test_util.h"

#include <gtest/gtest.h>

namespace cardtest {

Bytes hex(const std::string &text)
{
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    // An odd digit is reported here, and the loop below then drops it.
    EXPECT_EQ(digits.size() % 2, 0u) << text;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", b[i]);
        s += buf;
    }
    return s;
}

Json::Value json(const std::string &text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << "\n" << text;
    return v;
}

std::unique_ptr<oklsim::Card> card(int slot, const std::string &json_text)
{
    std::string err;
    auto c = oklsim::make_card(slot, json(json_text), err);
    EXPECT_NE(c, nullptr) << err;
    return c;
}

Bytes ask_bytes(oklsim::Card &c, const Bytes &request, uint64_t now_ms)
{
    Bytes out;
    c.receive(request.data(), request.size(), out, now_ms);
    return out;
}

std::string ask(oklsim::Card &c, const std::string &request, uint64_t now_ms)
{
    return hex(ask_bytes(c, hex(request), now_ms));
}

Bytes with_check(const Bytes &f)
{
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        sum += f[i];
    }
    Bytes out = f;
    // 5F + 8C gives EB, which is sent as 14 so that no start byte appears at the end.
    out.push_back((sum & 0xFF) == 0xEB ? 0x14 : static_cast<uint8_t>(sum));
    return out;
}

}  // namespace cardtest
