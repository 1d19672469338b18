// The JSON grammar over a request body, without building values. Nesting is kept on the
// heap, so a deeply nested body cannot exhaust the stack.
#include "okl_labelweb_wellformed.h"

#include <cstring>
#include <vector>

namespace {

class Checker {
public:
    explicit Checker(const std::string &text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool run()
    {
        std::vector<char> open;  // '{' or '[' of each container around the next value
        blanks();
        for (;;) {
            if (!value_start(open))
                return false;
            // After a complete value: closers, then a comma and the next member, or the end.
            for (;;) {
                blanks();
                if (open.empty())
                    return p_ == end_;
                if (p_ == end_)
                    return false;
                const char top = open.back();
                if (*p_ == closer(top)) {
                    ++p_;
                    open.pop_back();
                    continue;
                }
                if (*p_ != ',')
                    return false;
                ++p_;
                blanks();
                if (top == '{' && !member_key())
                    return false;
                break;
            }
        }
    }

private:
    static char closer(char c) { return c == '{' ? '}' : ']'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void blanks()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    // One value, or the opening of a container (then its first member is due). A complete
    // scalar or empty container leaves p_ after it.
    bool value_start(std::vector<char> &open)
    {
        for (;;) {
            if (p_ == end_)
                return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                blanks();
                if (p_ < end_ && *p_ == closer(c)) {
                    ++p_;
                    return true;
                }
                open.push_back(c);
                if (c == '{' && !member_key())
                    return false;
                continue;
            }
            if (c == '"')
                return string();
            if (c == 't')
                return literal("true");
            if (c == 'f')
                return literal("false");
            if (c == 'n')
                return literal("null");
            if (c == '-' || digit(c))
                return number();
            return false;
        }
    }

    // A member's key and its colon, blanks after them skipped.
    bool member_key()
    {
        if (p_ == end_ || *p_ != '"' || !string())
            return false;
        blanks();
        if (p_ == end_ || *p_ != ':')
            return false;
        ++p_;
        blanks();
        return true;
    }

    bool string()
    {
        ++p_;  // the opening quote
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (p_ == end_)
                return false;
            const char e = *p_++;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++p_)
                    if (p_ == end_ || !hex(*p_))
                        return false;
            } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
                return false;
            }
        }
        return false;
    }

    bool digits()
    {
        const char *from = p_;
        while (p_ < end_ && digit(*p_))
            ++p_;
        return p_ != from;
    }

    bool number()
    {
        if (*p_ == '-')
            ++p_;
        if (p_ == end_)
            return false;
        if (*p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        return true;
    }

    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    const char *p_;
    const char *end_;
};

}  // namespace

namespace labelweb {

bool json_well_formed(const std::string &text) { return Checker(text).run(); }

}  // namespace labelweb
