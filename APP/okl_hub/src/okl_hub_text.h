// Text helpers of okl_hub: printf-style composing into std::string, JSON string escaping
// and the check that keeps outside values from breaking a protocol line.
#ifndef OKL_HUB_TEXT_H
#define OKL_HUB_TEXT_H

#include <string>

std::string okl_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The text as the inside of a JSON string: quote, backslash, control characters and the
// characters ",", "]" and "}" (which end a value for the segment locators) as \u escapes.
std::string okl_json_escape(const std::string &text);

// Whether a value copied from outside (a name, a tool's output, a script's text, a file)
// may become part of a protocol line: no "#", "|", "@", CR or LF. A refused value is
// logged at warning with the caller's name and what the value is.
bool okl_hub_line_value_ok(const std::string &value, const char *func, const char *what);

// A decimal integer as JSON writes it: the tool's text when it is one, else "0".
std::string okl_json_int_text(const std::string &text);

#endif
