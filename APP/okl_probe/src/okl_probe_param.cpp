/*
 * Turns the joined command line into an operation letter and three 16-bit numbers. The shape is
 * checked first; then the text between the blanks is cut into pieces, and each goes with its
 * length to the number parser. A wrong shape gives a format error and a bad number a value error.
 * The register is filled only when all three numbers pass, but the letter is already stored when a
 * value error is returned.
 */
#include <cstdlib>
#include <string>

#include "okl_basetool.h"
#include "okl_probe.h"

namespace {

constexpr int kHexDigitsMax = 4;
constexpr int kDecDigitsMax = 5;
constexpr long kU16Max = 65535;
constexpr int kBlanks = 3;
/* "r 0 0 0": the shortest command line. */
constexpr size_t kShortest = 7;

}  // namespace

int okl_lpt_get_parameter_uint16_value(const char *text, int len, u16 *value)
{
    if (text == nullptr || value == nullptr || len < 1)
        return -1;
    const std::string t(text, static_cast<size_t>(len));
    // A bare "0x" is too short for this branch and fails below as a decimal number.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const std::string digits = t.substr(2);
        if (digits.size() > kHexDigitsMax || !okl_btool_is_HEX_string(digits.c_str(), static_cast<int>(digits.size())))
            return -1;
        *value = okl_btool_HEXStringToUINT16(digits.c_str());
        return 0;
    }
    if (t.size() > kDecDigitsMax || !okl_btool_is_Number_string(t.c_str(), static_cast<int>(t.size())))
        return -1;
    const long v = std::strtol(t.c_str(), nullptr, 10);
    if (v > kU16Max)
        return -1;
    *value = static_cast<u16>(v);
    return 0;
}

int okl_lpt_check_paramter(const char *cmdline, char *op, OKL_STU_REG_OBJECT *reg)
{
    if (cmdline == nullptr || op == nullptr || reg == nullptr)
        return OKL_PROBE_FORMAT_ERROR;
    const std::string text(cmdline);
    if (text.size() < kShortest || text[1] != ' ')
        return OKL_PROBE_FORMAT_ERROR;
    const char c = text[0];
    if (c != 'r' && c != 'R' && c != 'w' && c != 'W')
        return OKL_PROBE_FORMAT_ERROR;
    u16 blanks[kBlanks + 1];
    // The array has room for one blank more than allowed, so a fourth blank shows up as a wrong
    // count.
    if (okl_btool_get_SPChar_place(cmdline, blanks, kBlanks + 1) != kBlanks)
        return OKL_PROBE_FORMAT_ERROR;
    *op = c;
    u16 numbers[kBlanks];
    for (int i = 0; i < kBlanks; ++i) {
        const size_t from = blanks[i] + 1u;
        // In "r 0 0xFF0 0" the blanks are at 1, 3 and 9, so the second number spans 4 to 9. Two
        // blanks in a row give length 0, a value error.
        const size_t to = i + 1 < kBlanks ? blanks[i + 1] : text.size();
        if (okl_lpt_get_parameter_uint16_value(cmdline + from, static_cast<int>(to - from), &numbers[i]) != 0)
            return OKL_PROBE_VALUE_ERROR;
    }
    if (numbers[2] > 0xFF)
        return OKL_PROBE_VALUE_ERROR;
    reg->reg_addr_base = numbers[0];
    reg->reg_addr_offset = numbers[1];
    reg->reg_value = static_cast<u8>(numbers[2]);
    return OKL_PROBE_OK;
}
