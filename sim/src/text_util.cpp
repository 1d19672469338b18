/*
 * Converts between text and numbers, bytes and JSON values for the rest of the simulator. The
 * parsing functions return false on bad input and leave out untouched in that case, so a caller
 * can keep a default there.
 */
#include "text_util.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

namespace oklsim {

bool parse_uint(const std::string &text, unsigned long max, unsigned long &out)
{
    if (text.empty())
        return false;
    int base = 10;
    size_t pos = 0;
    // A bare "0x" is too short for this test and then fails as decimal at the x. A leading zero
    // alone does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    unsigned long v = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
        // Checked after each digit, so a long number is refused early: with max 255, "0x1FF" goes
        // 1, 31, 511 and fails.
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

bool json_uint(const Json::Value &v, unsigned long max, unsigned long &out)
{
    if (v.isString())
        return parse_uint(v.asString(), max, out);
    // Booleans are excluded explicitly. Strings took the branch above, so "0x10" and 16 are both
    // accepted.
    if (v.isIntegral() && !v.isBool()) {
        // The sign is tested first because asUInt64() throws on a negative value.
        if (v.isInt64() && v.asInt64() < 0)
            return false;
        Json::UInt64 u = v.asUInt64();
        if (u > max)
            return false;
        out = static_cast<unsigned long>(u);
        return true;
    }
    return false;
}

std::string hex_bytes(const uint8_t *data, size_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits and a space per byte; 0xEB 0x05 gives "EB 05".
    s.reserve(len * 3);
    for (size_t i = 0; i < len; ++i) {
        if (i)
            s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 0x0F];
    }
    return s;
}

std::string hex16(unsigned v)
{
    char buf[16];
    // Higher bits are masked off, so the result has exactly four digits: 0x12345 gives "0x2345".
    snprintf(buf, sizeof(buf), "0x%04X", v & 0xFFFFu);
    return buf;
}

std::string hex8(unsigned v)
{
    char buf[8];
    snprintf(buf, sizeof(buf), "0x%02X", v & 0xFFu);
    return buf;
}

bool parse_json(const std::string &text, Json::Value &out, std::string &err)
{
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    // Text after the first complete value is an error instead of being ignored.
    b["failIfExtra"] = true;
    b["rejectDupKeys"] = true;
    b["stackLimit"] = kJsonMaxDepth;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string errs;
    bool parsed;
    // jsoncpp throws instead of reporting when the nesting passes its stack limit.
    try {
        parsed = r->parse(text.data(), text.data() + text.size(), &v, &errs);
    } catch (const std::exception &) {
        err = "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
        return false;
    }
    if (!parsed) {
        // jsoncpp reports "* Line 1, Column 6\n  message\n": one line is easier to read.
        std::string line;
        // Turns line breaks and stars into spaces and keeps one space of each run, none at the
        // start.
        for (char ch : errs) {
            if (ch == '\n' || ch == '*')
                ch = ' ';
            if (ch == ' ' && (line.empty() || line.back() == ' '))
                continue;
            line += ch;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        err = line.empty() ? "malformed JSON" : line;
        return false;
    }
    err.clear();
    out = std::move(v);
    return true;
}

std::string json_compact(const Json::Value &v)
{
    Json::StreamWriterBuilder b;
    // An empty indentation makes jsoncpp write everything on one line.
    b["indentation"] = "";
    return Json::writeString(b, v);
}

std::string json_pretty(const Json::Value &v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "  ";
    return Json::writeString(b, v);
}

}  // namespace oklsim
