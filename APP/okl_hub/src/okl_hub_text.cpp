// Text helpers of okl_hub.
#include "okl_hub_text.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Turns outside values and format strings into text that keeps the structure of JSON and protocol
// lines intact. The functions share no state and do not call each other. Escaping rewrites the
// offending characters, the line check only judges and logs, and a text that is not an integer
// comes back as "0".
std::string okl_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The measuring pass uses up its argument list, so it runs on a copy and leaves ap for the
    // pass that writes.
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        vsnprintf(buf.data(), buf.size(), fmt, ap);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}

std::string okl_json_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c == ',' || c == ']' || c == '}' || c == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool okl_hub_line_value_ok(const std::string &value, const char *func, const char *what)
{
    if (value.find_first_of("#|@\r\n") == std::string::npos)
        return true;
    syslog(LOG_WARNING, "func=[%s]%s holds a protocol character; line not written", func ? func : "", what);
    return false;
}

std::string okl_json_int_text(const std::string &text)
{
    size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    size_t e = text.size();
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n'))
        --e;
    const std::string t = text.substr(b, e - b);
    // The limit of ten characters includes a sign. Within it " 007\n" becomes "7", while "12a" and
    // an eleven-digit number become "0".
    if (t.empty() || t.size() > 10)
        return "0";
    char *end = nullptr;
    const long v = strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0')
        return "0";
    return std::to_string(v);
}
