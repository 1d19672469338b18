// Parameter scanning and text formatting shared by the handlers.
#include "okl_cmdset_text.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace oklq7 {

namespace {
// Digits are no longer added once the value reaches this, so it stays below ten times the limit
// and cannot overflow a long long.
constexpr long long kSaturate = 1000000000000LL;

// Sign and digits at p; advances p past them. False (p unchanged) without a digit.
bool read_number(const char *&p, long long &v)
{
    const char *q = p;
    bool neg = false;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
    }
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        if (n < kSaturate)
            n = n * 10 + (*q - '0');
        // The pointer moves on even when the digit is not added, so a saturated number is still
        // consumed whole and the scan goes on at its terminator.
        ++q;
    }
    v = neg ? -n : n;
    p = q;
    return true;
}
}  // namespace

bool Scan::num(long long &v) { return read_number(p_, v); }

bool Scan::lit(char c)
{
    if (*p_ != c)
        return false;
    ++p_;
    return true;
}

bool Scan::word(const char *w)
{
    const char *q = p_;
    while (*w != '\0') {
        // A text that ends early differs here at its zero byte, so the comparison never runs past
        // the end. The position moves only after a full match.
        if (*q != *w)
            return false;
        ++q;
        ++w;
    }
    p_ = q;
    return true;
}

long long lead_num(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    long long v = 0;
    return read_number(p, v) ? v : 0;
}

std::string vfmt(const char *format, va_list ap)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves ap for the
    // real one.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error gives an empty string, the same as an empty result.
    if (n <= 0)
        return std::string();
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, ap);
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string fmt(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = vfmt(format, ap);
    va_end(ap);
    return s;
}

std::string bare(const char *params)
{
    std::string s = params ? params : "";
    // One blank at most is removed.
    if (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

}  // namespace oklq7
