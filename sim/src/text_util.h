// Number and byte-string helpers shared by the chassis file, the control commands and
// the diagnostics.
#ifndef OKL_SIM_TEXT_UTIL_H
#define OKL_SIM_TEXT_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

// Decimal, or hexadecimal after "0x"/"0X"; the whole text must be the number and at most max.
bool parse_uint(const std::string &text, unsigned long max, unsigned long &out);
// A JSON integer or a number text as above.
bool json_uint(const Json::Value &v, unsigned long max, unsigned long &out);

// "EB 5F 00 ..." (upper case, one blank between bytes).
std::string hex_bytes(const uint8_t *data, size_t len);
inline std::string hex_bytes(const std::vector<uint8_t> &b) { return hex_bytes(b.data(), b.size()); }
// "0x0210"
std::string hex16(unsigned v);
// "0x5A"
std::string hex8(unsigned v);

// Texts nested deeper than this are refused (the reader would run out of stack).
constexpr int kJsonMaxDepth = 1000;
bool parse_json(const std::string &text, Json::Value &out, std::string &err);
std::string json_compact(const Json::Value &v);
std::string json_pretty(const Json::Value &v);

}  // namespace oklsim

#endif
