// The text rules of portName.json and the request parser, called directly.
#include <gtest/gtest.h>

#include <string>

#include "okl_labelweb.h"
#include "okl_labelweb_text.h"
#include "okl_labelweb_wellformed.h"

namespace {

using labelweb::name_field;

// The expected fields show the packing rule: the name is escaped, cut before a piece that would
// pass 32 bytes, and filled up with spaces. With 31 x and a quote, the two-byte escape finds one
// byte left, so a space takes its place and no lone backslash ends the field.
TEST(LabelWebText, NameFieldIsAlwaysThirtyTwoBytesOfWholeEscapes)
{
    struct Case {
        std::string name;
        std::string field;
    };
    // A control byte without a short escape takes six bytes, so 27 x and 0x01 would need 33 and
    // the escape is left out whole. Bytes that are not valid UTF-8 turn into U+FFFD one by one: ED
    // A0 80, an encoded surrogate, gives three of them, 9 bytes, and 23 spaces follow. A NUL is
    // dropped; its row passes the length 3 because the literal would otherwise end at the NUL.
    const Case cases[] = {
        {"", std::string(32, ' ')},
        {"OUT1", "OUT1" + std::string(28, ' ')},
        {"a\"b", "a\\\"b" + std::string(28, ' ')},
        {"\\", "\\\\" + std::string(30, ' ')},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f" + std::string(22, ' ')},
        {"\x1F", "\\u001F" + std::string(26, ' ')},
        {std::string(31, 'x') + "\"", std::string(31, 'x') + " "},
        {std::string(27, 'x') + "\x01", std::string(27, 'x') + "     "},
        {std::string(30, 'x') + "\xE4\xB8\xAD", std::string(30, 'x') + "  "},
        {"\xFF", "\xEF\xBF\xBD" + std::string(29, ' ')},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(26, ' ')},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(23, ' ')},
        {std::string("a\0b", 3), "ab" + std::string(30, ' ')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.field, name_field(c.name));
        // Checked apart from the table, so a row whose expected field has the wrong length fails
        // too.
        EXPECT_EQ(32u, name_field(c.name).size());
    }
}

TEST(LabelWebText, JsonStringsAreDecoded)
{
    // The text begins after the opening quote. The pair d83d de00 joins into one character of four
    // UTF-8 bytes, while the lone surrogate d800 and the NUL leave nothing behind, so x and y end
    // up side by side.
    const std::string body = "a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\\ud800x\\u0000y\"rest";
    const char *stop = nullptr;
    EXPECT_EQ("a\"b\\c/\xC3\xA9\xF0\x9F\x98\x80xy",
              labelweb::read_json_string(body.c_str(), body.c_str() + body.size(), &stop, 100));
    // stop is left on the closing quote itself, not behind it.
    EXPECT_EQ('"', *stop);
    // The limit counts decoded bytes: a, quote, b are 3 bytes although they take 4 in the source.
    EXPECT_EQ("a\"b", labelweb::read_json_string(body.c_str(), body.c_str() + body.size(), &stop, 3));
    // The backslash is the last byte of the range, so there is nothing after it to decode; the
    // text before it is still returned.
    const std::string open = "abc\\";
    EXPECT_EQ("abc", labelweb::read_json_string(open.c_str(), open.c_str() + open.size(), &stop, 100));
}

TEST(LabelWebWellFormed, TheJsonGrammar)
{
    struct Case {
        std::string text;
        bool ok;
    };
    // In the first false row the backslash escapes the last quote, so the name string swallows the
    // braces and never ends. The rows with a NUL pass their length, as "[1]" would otherwise be
    // the valid text without its trailing NUL. A raw tab is accepted between tokens but not inside
    // a string.
    const Case cases[] = {
        {R"({"cmd":"SetPortName","cmd_info":{"dir":"Out","index":3,"name":"x"}})", true},
        {" \t\r\n{ \"a\" : [ 1 , -2.5e+3 , 0 , true , false , null , \"\\u00e9\\n\\/\" , { } , [ ] ] } \n", true},
        {"[]", true},
        {"3", true},
        {"\"text\"", true},
        {std::string(1000, '[') + std::string(1000, ']'), true},
        {R"({"cmd":"SetPortName","cmd_info":{"dir":"Out","index":3,"name":"x\"}})", false},
        {"", false},
        {"   ", false},
        {"{", false},
        {"{}}", false},
        {"{} {}", false},
        {"{\"a\"}", false},
        {"{\"a\":}", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"[,1]", false},
        {"{1:2}", false},
        {"{'a':1}", false},
        {"[01]", false},
        {"[+1]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[1e]", false},
        {"[-]", false},
        {"[tru]", false},
        {"[nul]", false},
        {"[\"a\\x\"]", false},
        {"[\"\\u12g4\"]", false},
        {"[\"\\u12\"]", false},
        {"[\"tab\there\"]", false},
        {std::string("[\"nul\0\"]", 8), false},
        {std::string("[1]\0", 4), false},
        {std::string(1000, '[') + std::string(999, ']'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ok, labelweb::json_well_formed(c.text)) << c.text;
}

TEST(LabelWebParse, ColonsInsideStringsDoNotCount)
{
    OBJ_CGI_CMD_INFOR r;
    okl_cgi_webtocgi_cmd_parse("{\"c:m:d\":\"SetPortName\",\"i:n\":{\"d\":\"In\",\"i\":12,\"n\":\"a:b:c\"}}", &r);
    // The body holds ten colons: five separate a key from its value and five stand inside strings.
    EXPECT_EQ(5u, r.cgi_colon_num);
    EXPECT_STREQ("SetPortName", r.cgi_cmd);
    EXPECT_STREQ("In", r.cgi_dir);
    EXPECT_EQ(12u, r.cgi_index);
    EXPECT_STREQ("a:b:c", r.cgi_name);
    EXPECT_EQ(0, okl_cgi_webtocgi_cmd_valid(&r));
    EXPECT_EQ(-1, okl_cgi_webtocgi_cmd_valid(nullptr));
}

TEST(LabelWebParse, TextsAreBoundedAndTerminated)
{
    const std::string body = "{\"cmd\":\"SetPortName" + std::string(100, 'x') + "\",\"i\":{\"d\":\"Output" +
                             std::string(100, 'y') + "\",\"i\":34,\"n\":\"" + std::string(100, 'z') + "\"}}";
    OBJ_CGI_CMD_INFOR r;
    okl_cgi_webtocgi_cmd_parse(body.c_str(), &r);
    // Reading the array as a C string stops at its terminator, so 32 here also shows that the cut
    // text is terminated.
    EXPECT_EQ(32u, std::string(r.cgi_cmd).size());
    EXPECT_EQ(12u, std::string(r.cgi_dir).size());
    EXPECT_EQ(32u, std::string(r.cgi_name).size());
    // The number after the cut dir text is still found, so cutting a text does not lose the place
    // in the body.
    EXPECT_EQ(34u, r.cgi_index);
    EXPECT_EQ(0, okl_cgi_webtocgi_cmd_valid(&r));
}

}  // namespace
