/*
 * Pins down the text helpers with tables of inputs and expected results: hex parsing and printing,
 * character checks, in-place string edits and nibble splitting. Many of these functions accept
 * malformed input and turn it into a fixed value, so the odd results in the tables are behaviour
 * that callers may see. Where a function takes a buffer length, the tests also cover lengths that
 * are too small. Null arguments are checked against each function's own failure value.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_basetool.h"

namespace {

using Bytes = std::vector<u8>;

TEST(BasetoolHex, DigitsAndPairs)
{
    // A character that is not a hex digit, or a missing one, becomes nibble F: "G1" gives 0xF1,
    // "7" gives 0x7F and an empty string 0xFF. Only a null pointer gives 0.
    struct Case {
        const char *text;
        u8 byte;
    } pairs[] = {
        {"G1", 0xF1}, {"a5", 0xA5}, {"A5", 0xA5}, {"00", 0x00}, {"ff", 0xFF}, {"7", 0x7F}, {"", 0xFF},
    };
    for (const auto &c : pairs)
        EXPECT_EQ(okl_btool_oneByteHEXStringToByte(c.text), c.byte) << c.text;
    EXPECT_EQ(okl_btool_oneByteHEXStringToByte(nullptr), 0);

    EXPECT_EQ(okl_btool_strhex2Dec('b'), 0x0B);
    EXPECT_EQ(okl_btool_strhex2Dec('g'), 0xFF);
    EXPECT_EQ(okl_btool_oneByteHEXStringToInteger("12aB"), 0x12AB);
    // Four digits are expected here, so the two missing ones are filled with F.
    EXPECT_EQ(okl_btool_oneByteHEXStringToInteger("12"), 0x12FF);
    EXPECT_EQ(okl_btool_oneByteHEXStringToInteger(nullptr), 0);

    // This parser does not pad short text: "1F" stays 0x1F. Longer text keeps its last four
    // digits, so "12345" gives 0x2345.
    struct Word {
        const char *text;
        u16 value;
    } words[] = {{"1F", 0x1F}, {"12345", 0x2345}, {"", 0}, {"x1", 0xF1}};
    for (const auto &c : words)
        EXPECT_EQ(okl_btool_HEXStringToUINT16(c.text), c.value) << c.text;
    EXPECT_EQ(okl_btool_HEXStringToUINT16(nullptr), 0);
}

TEST(BasetoolHex, ScanefHexArray)
{
    // With a separator, an empty field yields 0xF0 and a lone digit is completed with F, so "E"
    // gives 0xEF. Without one, digits are taken in pairs and an odd last digit is dropped. An
    // empty separator acts like a null one.
    struct Case {
        const char *text;
        const char *sep;
        int buflen;
        Bytes expected;
    } cases[] = {
        {"01,02,03", ",", 8, {0x01, 0x02, 0x03}},
        {"01,,03", ",", 8, {0x01, 0xF0, 0x03}},
        {"010203", nullptr, 8, {0x01, 0x02, 0x03}},
        {"0102030", nullptr, 8, {0x01, 0x02, 0x03}},
        {"01,02,03", ",", 2, {0x01, 0x02}},
        {"010203", nullptr, 2, {0x01, 0x02}},
        {"AB--CD--E", "--", 8, {0xAB, 0xCD, 0xEF}},
        {"0102", "", 8, {0x01, 0x02}},
        {"", ",", 8, {}},
    };
    for (const auto &c : cases) {
        u8 buf[8] = {};
        int n = -1;
        EXPECT_EQ(okl_btool_scanef_hex_array(c.text, c.sep, buf, c.buflen, &n), 0);
        // max keeps the range valid if n is still -1.
        EXPECT_EQ(Bytes(buf, buf + std::max(n, 0)), c.expected) << c.text;
    }
    u8 buf[2];
    int n;
    // The return value only tells success (0) from a null argument (1); the byte count goes
    // through n.
    EXPECT_EQ(okl_btool_scanef_hex_array(nullptr, ",", buf, 2, &n), 1);
    EXPECT_EQ(okl_btool_scanef_hex_array("01", ",", nullptr, 2, &n), 1);
    EXPECT_EQ(okl_btool_scanef_hex_array("01", ",", buf, 2, nullptr), 1);
}

TEST(BasetoolHex, GetHexCmd)
{
    u8 buf[4];
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("EB 5F 00", buf, 4), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xEB, 0x5F, 0x00}));
    // Only a space separates bytes here, so parsing stops at the comma with two bytes done.
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("EB 5F,00", buf, 4), 2);
    // Five bytes are offered, but the count stops at the buffer's four.
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("EB 5F 00 01 02", buf, 4), 4);
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("E", buf, 4), 1);
    EXPECT_EQ(buf[0], 0xEF);
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("", buf, 4), 0);
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString("EB", buf, 0), -1);
    EXPECT_EQ(okl_btool_getHexCmd_fromHexString(nullptr, buf, 4), -1);
}

TEST(BasetoolHex, SprintfHexArrayWritesOnlyWhatFits)
{
    const u8 data[] = {0x01, 0xAB};
    // Output is all or nothing. Two bytes with a one-character separator need 2 * 3 + 1 = 7
    // characters, so length 7 succeeds and length 6 leaves an empty string. The return value is 0
    // in both cases.
    struct Case {
        int buflen;
        const char *sep;
        int n;
        const char *expected;
    } cases[] = {
        {8, " ", 2, "01 AB "}, {7, " ", 2, "01 AB "}, {6, " ", 2, ""}, {5, nullptr, 2, "01AB"},
        {4, nullptr, 2, ""},   {16, "--", 2, "01--AB--"}, {8, "--", 2, ""}, {8, nullptr, 0, ""},
    };
    for (const auto &c : cases) {
        char buf[20];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(okl_btool_sprintf_hex_array(buf, c.buflen, data, c.n, c.sep), 0);
        EXPECT_STREQ(buf, c.expected) << c.buflen;
        EXPECT_EQ(buf[c.buflen], 'x') << "written past " << c.buflen;
    }
    char buf[8];
    EXPECT_EQ(okl_btool_sprintf_hex_array(nullptr, 8, data, 2, nullptr), 1);
    EXPECT_EQ(okl_btool_sprintf_hex_array(buf, 8, nullptr, 2, nullptr), 1);
}

TEST(BasetoolHex, CharacterClasses)
{
    EXPECT_EQ(okl_btool_is_HEX_string("09afAF", 6), 1);
    EXPECT_EQ(okl_btool_is_HEX_string("09ag", 4), 0);
    EXPECT_EQ(okl_btool_is_HEX_string("09ag", 3), 1);
    // The length reaches past the end of the text, and the terminator counts as a character that
    // is not a digit.
    EXPECT_EQ(okl_btool_is_HEX_string("0", 5), 0);
    EXPECT_EQ(okl_btool_is_HEX_string("0", 0), 0);
    EXPECT_EQ(okl_btool_is_Number_string("0129", 4), 1);
    EXPECT_EQ(okl_btool_is_Number_string("01a9", 4), 0);
    EXPECT_EQ(okl_btool_is_Number_string(nullptr, 4), 0);
    EXPECT_EQ(okl_btool_is_valid_number_string("1>2,3", 5, ">,", 2), 1);
    EXPECT_EQ(okl_btool_is_valid_number_string("1>2,3", 5, ">", 1), 0);
    EXPECT_EQ(okl_btool_is_valid_number_string("12", 2, nullptr, 0), 1);
    EXPECT_EQ(okl_btool_is_valid_number_string("1>2", 3, "", 0), 0);
    EXPECT_EQ(okl_btool_is_valid_number_string("1>", 4, ">", 1), 0);
}

TEST(BasetoolHex, PrintBufferLayout)
{
    // 17 bytes are one more than a row holds, which forces a second row labelled with offset 10 in
    // hex.
    u8 data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<u8>(i);
    testing::internal::CaptureStdout();
    okl_btool_print_buffer(data, 17);
    // A null buffer prints nothing, not even the header.
    okl_btool_print_buffer(nullptr, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
              "00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
              "10 10\n");
}

TEST(BasetoolText, DeleteLineflag)
{
    // Line ends are stripped from the back, but the first character stays even when it is one:
    // "\r\n" becomes "\r". A newline inside the text is kept.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\r\n", "\r"}, {"ab\r\n", "ab"}, {"ab", "ab"}, {"\n", "\n"}, {"a\nb\n\n", "a\nb"}, {"", ""},
    };
    for (const auto &c : cases) {
        std::string s = c.text;
        EXPECT_EQ(okl_btool_delete_lineflag(&s[0]), static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(s.c_str(), c.expected);
    }
    EXPECT_EQ(okl_btool_delete_lineflag(nullptr), 0);
}

TEST(BasetoolText, Strcmp)
{
    // The byte 0xF0 must sort after 'A', which holds only if characters are compared as unsigned.
    struct Case {
        const char *a;
        const char *b;
        int sign;
    } cases[] = {
        {"AB", "AB", 0}, {"AB", "ABC", -1}, {"ABC", "AB", 1}, {"B", "A", 1},       {"", "", 0},
        {nullptr, nullptr, 0}, {nullptr, "A", -1}, {"A", nullptr, 1}, {"\xF0", "A", 1},
    };
    for (const auto &c : cases) {
        const int r = okl_btool_strcmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because the table fixes only its sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
    EXPECT_EQ(okl_btool_strcmp(nullptr, "A"), -1);
    EXPECT_EQ(okl_btool_strcmp("A", nullptr), 1);
    // The result is the difference of the first unequal characters, 'C' - 'A' = 2.
    EXPECT_EQ(okl_btool_strcmp("AC", "AA"), 2);
}

TEST(BasetoolText, InPlaceEdits)
{
    // In okl_btool_change_WebMark a plus sign is left alone, and an escape that is cut short or
    // not hex is copied as it stands: "%zz%41" becomes "%zzA".
    struct Case {
        void (*edit)(char *);
        const char *text;
        const char *expected;
    } cases[] = {
        {okl_btool_delete_SPChar, " a b  c ", "abc"},
        {okl_btool_del_str_0A0D, "\ra\nb\r\n", "ab"},
        {okl_btool_change_WebMark, "a%20b+c%2f", "a b+c/"},
        {okl_btool_change_WebMark, "100%", "100%"},
        {okl_btool_change_WebMark, "%4", "%4"},
        {okl_btool_change_WebMark, "%zz%41", "%zzA"},
    };
    for (const auto &c : cases) {
        std::string s = c.text;
        c.edit(&s[0]);
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
    }
    okl_btool_delete_SPChar(nullptr);
    okl_btool_del_str_0A0D(nullptr);
    okl_btool_change_WebMark(nullptr);

    char up[] = "ab-Cz{";
    // Only the first four characters are converted, so the 'z' at index 4 stays lower case.
    EXPECT_EQ(okl_btool_strB2b(up, 4), 0);
    EXPECT_STREQ(up, "AB-Cz{");

    u16 places[2];
    // Positions count from 0. The third space, at index 5, is left out because the array holds
    // two.
    EXPECT_EQ(okl_btool_get_SPChar_place("a b c d", places, 2), 2);
    EXPECT_EQ(places[0], 1);
    EXPECT_EQ(places[1], 3);
    EXPECT_EQ(okl_btool_get_SPChar_place("a b", places, 0), 0);

    u8 data[] = {1, 2, 3, 4, 5};
    // Reverses the first four bytes and leaves the fifth in place.
    okl_btool_rollback(data, 4);
    EXPECT_EQ(Bytes(data, data + 5), (Bytes{4, 3, 2, 1, 5}));
}

TEST(BasetoolText, NibbleSplit)
{
    const u8 src[] = {0xA5, 0x3C};
    u8 split[4] = {};
    // Each nibble keeps its position within the byte, 0xA5 becoming 0xA0 and 0x05, so the output
    // needs twice the input length. Three bytes of room are refused.
    EXPECT_EQ(okl_btool_split_high_and_low(src, 2, split, 4), 1);
    EXPECT_EQ(Bytes(split, split + 4), (Bytes{0xA0, 0x05, 0x30, 0x0C}));
    EXPECT_EQ(okl_btool_split_high_and_low(src, 2, split, 3), 0);
    EXPECT_EQ(okl_btool_split_high_and_low(nullptr, 2, split, 4), 0);

    const u8 odd[] = {0xA0, 0x05, 0x30, 0x0C, 0x77};
    u8 joined[2] = {};
    // Pairs are joined as 0xA0 | 0x05 = 0xA5; the fifth byte has no partner and is dropped.
    EXPECT_EQ(okl_btool_combine_high_and_low(odd, 5, joined, 2), 1);
    EXPECT_EQ(Bytes(joined, joined + 2), (Bytes{0xA5, 0x3C}));
    EXPECT_EQ(okl_btool_combine_high_and_low(odd, 4, joined, 1), 0);
    EXPECT_EQ(okl_btool_combine_high_and_low(nullptr, 4, joined, 2), 0);
}

} // namespace
