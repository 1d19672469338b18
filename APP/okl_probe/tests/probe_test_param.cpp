// The parameter check of okl_probe: number forms, limits and the command-line shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "okl_probe.h"

namespace {

TEST(ProbeParam, NumberForms)
{
    struct Case {
        const char *text;
        int rc;
        u16 value;
    };
    // The refusals have different causes: 65536 and 70000 have five digits but exceed the range,
    // 123456 and 0x12345 have a digit too many, and "0x" has none. Signs and leading blanks, which
    // strtol alone would accept, are refused by the digit test before it.
    const Case cases[] = {
        {"0", 0, 0},          {"65535", 0, 65535},  {"00042", 0, 42},     {"0x0", 0, 0},
        {"0xFF0", 0, 0xFF0},  {"0Xffff", 0, 0xFFFF}, {"0xaB", 0, 0xAB},   {"65536", -1, 0},
        {"70000", -1, 0},     {"123456", -1, 0},    {"0x12345", -1, 0},   {"0x", -1, 0},
        {"0xG", -1, 0},       {"-1", -1, 0},        {"1x5", -1, 0},       {"+5", -1, 0},
        {"12a", -1, 0},       {"0x-1", -1, 0},      {" 1", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 0xBEEF, so a parser that returned 0 without storing a number would be
        // noticed.
        u16 v = 0xBEEF;
        EXPECT_EQ(c.rc, okl_lpt_get_parameter_uint16_value(c.text, static_cast<int>(std::strlen(c.text)), &v));
        if (c.rc == 0) {
            EXPECT_EQ(c.value, v);
        }
    }
    u16 v = 0;
    EXPECT_EQ(-1, okl_lpt_get_parameter_uint16_value("", 0, &v));
    EXPECT_EQ(-1, okl_lpt_get_parameter_uint16_value(nullptr, 3, &v));
    // Only len characters count.
    EXPECT_EQ(0, okl_lpt_get_parameter_uint16_value("12 junk", 2, &v));
    EXPECT_EQ(12, v);
}

TEST(ProbeParam, CommandLines)
{
    struct Case {
        const char *line;
        int rc;
        char op;
        u16 base, offset;
        u8 value;
    };
    // "r  0 00" and "r 0 00 " have the minimum 7 characters and three blanks, so they pass the
    // shape check and fail on an empty first or last number. "r 0 0 " also has three blanks but
    // only 6 characters, a format error. "r0 0 0 0" fails because its second character is not a
    // blank.
    const Case cases[] = {
        {"r 0 0xFF0 0", OKL_PROBE_OK, 'r', 0, 0xFF0, 0},
        {"W 0x100 0x50 1", OKL_PROBE_OK, 'W', 0x100, 0x50, 1},
        {"w 0 0 255", OKL_PROBE_OK, 'w', 0, 0, 255},
        {"R 65535 2 0xFF", OKL_PROBE_OK, 'R', 65535, 2, 255},
        {"w 0 0x30 256", OKL_PROBE_VALUE_ERROR, 0, 0, 0, 0},
        {"r 0 70000 0", OKL_PROBE_VALUE_ERROR, 0, 0, 0, 0},
        {"r 0 0x12345 0", OKL_PROBE_VALUE_ERROR, 0, 0, 0, 0},
        {"r  0 00", OKL_PROBE_VALUE_ERROR, 0, 0, 0, 0},
        {"r 0 00 ", OKL_PROBE_VALUE_ERROR, 0, 0, 0, 0},
        {"r 0 0 ", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"read 0 0 0", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"x 0 0 0", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"r 0 0", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"r 0 0 0 0", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"r0 0 0 0", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
        {"", OKL_PROBE_FORMAT_ERROR, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        char op = 0;
        // The ones are there to be overwritten: a success that left base or offset unset would not
        // match the expected zeros.
        OKL_STU_REG_OBJECT reg = {1, 1, 1};
        EXPECT_EQ(c.rc, okl_lpt_check_paramter(c.line, &op, &reg));
        if (c.rc == OKL_PROBE_OK) {
            // The letter is expected in the case it was typed, so users of the result have to
            // accept both r and R.
            EXPECT_EQ(c.op, op);
            EXPECT_EQ(c.base, reg.reg_addr_base);
            EXPECT_EQ(c.offset, reg.reg_addr_offset);
            EXPECT_EQ(c.value, reg.reg_value);
        }
    }
}

}  // namespace
