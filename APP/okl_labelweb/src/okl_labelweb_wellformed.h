/* Whether a request body is well-formed JSON before its colons are counted: a body cut
 * short or broken would otherwise still yield a name. */
#ifndef OKL_LABELWEB_WELLFORMED_H
#define OKL_LABELWEB_WELLFORMED_H

#include <string>

namespace labelweb {

/* True when text is exactly one JSON value (the grammar of RFC 8259), with only JSON
 * blanks around it. Bytes of strings are not checked as UTF-8 (names are cleaned later). */
bool json_well_formed(const std::string &text);

}  // namespace labelweb

#endif
