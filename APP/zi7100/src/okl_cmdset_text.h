// Parameter scanning and text formatting shared by the handlers (inside the library).
#ifndef OKL_CMDSET_TEXT_H
#define OKL_CMDSET_TEXT_H

#include <cstdarg>
#include <string>

namespace oklq7 {

// Reads a parameter text the way the handlers' scan formats do ("%d,%d%c" and the like),
// left to right. Numbers are an optional sign and decimal digits; a number too large for
// any range saturates instead of wrapping, so "4294967297" is out of range, never 1.
class Scan {
public:
    explicit Scan(const char *text) : p_(text ? text : "") {}
    // "%d": optional sign and at least one digit.
    bool num(long long &v);
    // A literal character.
    bool lit(char c);
    // A literal word.
    bool word(const char *w);
    // "%c" that must be the parameters' trailing blank.
    bool end() const { return *p_ == ' '; }
    const char *rest() const { return p_; }

private:
    const char *p_;
};

// atoi-like reading at the start of a text (leading blanks, sign, digits; 0 without
// digits), saturating.
long long lead_num(const char *text);

inline bool in_range(long long v, long long lo, long long hi) { return v >= lo && v <= hi; }

// printf into a string, without a length limit of its own.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string vfmt(const char *format, va_list ap);

// The parameters without their trailing blank.
std::string bare(const char *params);

}  // namespace oklq7

#endif
