/* In-place text edits and the nibble split of card-link payloads. */
#include <algorithm>
#include <cstring>

#include "okl_basetool.h"

namespace {

bool is_hex_digit(char c)
{
    // A hex digit converts to 0 to 15, so 0xFF can serve as the mark for every other character.
    return okl_btool_strhex2Dec(c) != 0xFF;
}

// Compacts the string in place: out never gets ahead of in, so no kept character is overwritten
// before it is read.
template <typename Pred>
void remove_chars(char *str, Pred drop)
{
    if (!str)
        return;
    char *out = str;
    for (const char *in = str; *in; ++in)
        if (!drop(*in))
            *out++ = *in;
    *out = '\0';
}

} // namespace

// Decodes percent escapes in place, so "%41" becomes "A" (4 << 4 | 1 = 0x41). A plus sign stays a
// plus sign, and "%00" writes a zero byte that ends the string for later readers.
void okl_btool_change_WebMark(char *str)
{
    if (!str)
        return;
    char *out = str;
    for (const char *in = str; *in; ++in) {
        /* Only a complete escape is decoded: a percent sign near the end or before
         * characters that are not hex digits stays as it is. */
        if (in[0] == '%' && is_hex_digit(in[1]) && is_hex_digit(in[2])) {
            *out++ = static_cast<char>((okl_btool_strhex2Dec(in[1]) << 4) | okl_btool_strhex2Dec(in[2]));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// Changes ASCII a to z only and returns 0 in every case. It does not stop at a terminator, so len
// must lie within the buffer.
int okl_btool_strB2b(char *str, int len)
{
    if (!str)
        return 0;
    for (int i = 0; i < len; ++i)
        if (str[i] >= 'a' && str[i] <= 'z')
            str[i] = static_cast<char>(str[i] - 'a' + 'A');
    return 0;
}

int okl_btool_delete_lineflag(char *strLine)
{
    if (!strLine)
        return 0;
    size_t n = strlen(strLine);
    // The first character is never removed: "ab\r\n" becomes "ab" and returns 2, while a lone "\n"
    // stays and returns 1.
    while (n > 1 && (strLine[n - 1] == '\r' || strLine[n - 1] == '\n'))
        strLine[--n] = '\0';
    return static_cast<int>(n);
}

void okl_btool_delete_SPChar(char *str)
{
    remove_chars(str, [](char c) { return c == ' '; });
}

void okl_btool_del_str_0A0D(char *str)
{
    remove_chars(str, [](char c) { return c == '\r' || c == '\n'; });
}

// Stores the offsets of the blanks and returns how many it stored: "a b c" gives 1 and 3. Blanks
// beyond buflen entries are not counted.
int okl_btool_get_SPChar_place(const char *str, u16 *spchar_place_buffer, int buflen)
{
    if (!str || !spchar_place_buffer || buflen < 1)
        return 0;
    int count = 0;
    for (size_t i = 0; str[i] && count < buflen; ++i)
        if (str[i] == ' ')
            spchar_place_buffer[count++] = static_cast<u16>(i);
    return count;
}

void okl_btool_rollback(u8 *buffer, int datalen)
{
    if (!buffer || datalen < 2)
        return;
    std::reverse(buffer, buffer + datalen);
}

int okl_btool_strcmp(const char *st1, const char *st2)
{
    // A null pointer sorts before any string, and two null pointers are equal.
    if (!st1 || !st2) {
        if (st1 == st2)
            return 0;
        return st1 ? 1 : -1;
    }
    // Compared as unsigned bytes, so that values from 0x80 up sort after ASCII even where char is
    // signed.
    const unsigned char *a = reinterpret_cast<const unsigned char *>(st1);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(st2);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int okl_btool_split_high_and_low(const u8 *src_str, int src_len, u8 *dest_str, int dest_buf_len)
{
    // Each source byte needs two destination bytes; the product is taken in 64 bits so that a
    // large src_len cannot overflow it.
    if (!src_str || !dest_str || src_len < 0 || static_cast<long long>(dest_buf_len) < 2LL * src_len)
        return 0;
    for (int i = 0; i < src_len; ++i) {
        // The high nibble keeps its position instead of being shifted down: 0xA5 becomes 0xA0 and
        // 0x05. The combine function relies on this, as it joins each pair with a plain OR.
        dest_str[2 * i] = src_str[i] & 0xF0;
        dest_str[2 * i + 1] = src_str[i] & 0x0F;
    }
    return 1;
}

int okl_btool_combine_high_and_low(const u8 *src_str, int src_len, u8 *dest_str, int dest_buf_len)
{
    if (!src_str || !dest_str || src_len < 0 || dest_buf_len < src_len / 2)
        return 0;
    // The odd last byte of a source is ignored: 5 bytes give 2.
    for (int i = 0; i < src_len / 2; ++i)
        dest_str[i] = static_cast<u8>(src_str[2 * i] | src_str[2 * i + 1]);
    return 1;
}
