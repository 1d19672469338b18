/*
 * Carries a name from the escaped JSON of a request to the fixed-width field of portName.json. The
 * request parser decodes with read_json_string, then repairs with utf8_clean and shortens with
 * utf8_cut; the file update later passes the stored name to name_field, which escapes and pads it.
 * utf8_len decides what one character is for the last three, so they agree on where text may be
 * cut. No state is kept between calls.
 */
#include "okl_labelweb_text.h"

#include <cstdint>
#include <cstdio>

namespace labelweb {
namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// The lead byte gives the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void put_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Four hex digits at p (before end); -1 when there are not four. */
long hex4(const char *p, const char *end)
{
    if (end - p < 4)
        return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0)
            return -1;
        v = (v << 4) | d;
    }
    return v;
}

/* Length of the well-formed UTF-8 character at s[i], 0 when there is none. */
size_t utf8_len(const std::string &s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto cont = [&](size_t k, unsigned char lo, unsigned char hi) {
        return k < s.size() && b(k) >= lo && b(k) <= hi;
    };
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // The same idea for four bytes: F0 needs 90 or more to avoid overlong forms, and F4 stops
        // at 8F, which is U+10FFFF.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string read_json_string(const char *p, const char *end, const char **stop, size_t limit)
{
    std::string out;
    // Bytes past limit are dropped while the scan runs on, so *stop still lands on the closing
    // quote. The cut is by bytes and can split a character; utf8_clean turns such a remainder into
    // U+FFFD.
    const auto keep = [&](const std::string &piece) {
        if (out.size() < limit)
            out += piece.substr(0, limit - out.size());
    };
    while (p < end && *p != '"') {
        if (*p != '\\') {
            keep(std::string(1, *p));
            ++p;
            continue;
        }
        if (end - p < 2) {
            ++p;
            break;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
        case 'b': keep("\b"); break;
        case 'f': keep("\f"); break;
        case 'n': keep("\n"); break;
        case 'r': keep("\r"); break;
        case 't': keep("\t"); break;
        case 'u': {
            long cp = hex4(p, end);
            if (cp < 0)
                break;
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                /* A high surrogate counts only with its low half. */
                const long lo = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? hex4(p + 2, end) : -1;
                // p still stands just after the high half, so whatever follows it is decoded on
                // its own.
                if (lo < 0xDC00 || lo > 0xDFFF)
                    break;
                p += 6;
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                break;
            }
            if (cp != 0) {
                std::string piece;
                put_utf8(piece, static_cast<uint32_t>(cp));
                keep(piece);
            }
            break;
        }
        default:
            /* \" \\ \/ and anything else stand for the character itself. */
            keep(std::string(1, e));
            break;
        }
    }
    if (stop)
        *stop = p;
    return out;
}

std::string utf8_clean(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\0') {
            ++i;
            continue;
        }
        const size_t n = utf8_len(text, i);
        if (n == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found.
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

std::string utf8_cut(const std::string &text, size_t max)
{
    size_t used = 0;
    while (used < text.size()) {
        size_t n = utf8_len(text, used);
        if (n == 0)
            n = 1;
        // With max 4, two letters and a three-byte character stop at 2 bytes, since 2 + 3 is over.
        if (used + n > max)
            break;
        used += n;
    }
    return text.substr(0, used);
}

std::string name_field(const std::string &name)
{
    // Cleaning first means utf8_len below never returns 0, which would stall the loop.
    const std::string clean = utf8_clean(name);
    std::string field;
    for (size_t i = 0; i < clean.size();) {
        const size_t n = utf8_len(clean, i);
        std::string piece;
        const unsigned char c = static_cast<unsigned char>(clean[i]);
        if (c == '"') {
            piece = "\\\"";
        } else if (c == '\\') {
            piece = "\\\\";
        } else if (c < 0x20) {
            switch (c) {
            case '\b': piece = "\\b"; break;
            case '\f': piece = "\\f"; break;
            case '\n': piece = "\\n"; break;
            case '\r': piece = "\\r"; break;
            case '\t': piece = "\\t"; break;
            default: {
                char u[8];
                std::snprintf(u, sizeof(u), "\\u%04X", c);
                piece = u;
            }
            }
        } else {
            piece = clean.substr(i, n);
        }
        // An escape counts with its full width: at 31 bytes a quote needs 2, so the loop ends and
        // one blank fills the field. Stopping here, not trying shorter later characters, keeps the
        // result a prefix of the name.
        if (field.size() + piece.size() > kNameField)
            break;
        field += piece;
        i += n;
    }
    // The check above keeps the size within kNameField, so this subtraction cannot wrap. The exact
    // width is what lets the update overwrite a field in place.
    field.append(kNameField - field.size(), ' ');
    return field;
}

std::string log_text(const char *text)
{
    std::string out = text ? text : "";
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

}  // namespace labelweb
