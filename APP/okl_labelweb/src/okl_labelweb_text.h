/* Text rules of portName.json: JSON strings read from a request body, names kept as whole
 * UTF-8 characters, and the fixed-width escaped name field. */
#ifndef OKL_LABELWEB_TEXT_H
#define OKL_LABELWEB_TEXT_H

#include <cstddef>
#include <string>

namespace labelweb {

/* Width of a name field in portName.json, in bytes of JSON string content. */
constexpr size_t kNameField = 32;

/* Reads the JSON string whose content starts at p (just after its opening quote) and ends
 * at the first unescaped quote or at end. Escapes are decoded (\uXXXX to UTF-8, lone
 * surrogates and NUL dropped); *stop gets the position of the closing quote (end when
 * there is none). Decoded bytes beyond limit are read but not kept. */
std::string read_json_string(const char *p, const char *end, const char **stop, size_t limit);

/* The text with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD and NUL
 * bytes dropped. */
std::string utf8_clean(const std::string &text);

/* The longest prefix of a well-formed UTF-8 text of at most max bytes that does not split a
 * character. */
std::string utf8_cut(const std::string &text, size_t max);

/* The name as a name field: JSON-escaped (quote, backslash, control characters), cut so
 * that no escape and no character is split, blanks up to kNameField bytes. */
std::string name_field(const std::string &name);

/* A text for a log line: control characters shown as '?'. */
std::string log_text(const char *text);

}  // namespace labelweb

#endif
