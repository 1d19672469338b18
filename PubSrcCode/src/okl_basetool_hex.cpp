/* Hex dumps and hex text of the tool unit. A character that is not a hex digit counts as
 * the digit F (the converter's failure value 0xFF kept to four bits); a pair is never read
 * past the terminator of its text. */
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "okl_basetool.h"

namespace {

u8 nibble(char c)
{
    return okl_btool_strhex2Dec(c) & 0x0F;
}

/* The byte of the two characters at s; a pair cut by the terminator reads it as a digit
 * that is not hex, and nothing after it. */
u8 pair_at(const char *s)
{
    const char hi = s[0];
    // The second character is looked at only when the first is not the terminator, so "A" gives
    // 0xAF and an empty text gives 0xFF.
    const char lo = hi ? s[1] : '\0';
    return static_cast<u8>((nibble(hi) << 4) | nibble(lo));
}

} // namespace

void okl_btool_print_buffer(const u8 *buffer, int buflen)
{
    if (!buffer || buflen < 1)
        return;
    printf("\n   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n");
    for (int i = 0; i < buflen; ++i) {
        // The row label is the offset cut to eight bits, so it starts again at 00 after 256 bytes.
        if (i % 16 == 0)
            printf("%02X", i & 0xFF);
        printf(" %02X", buffer[i]);
        if (i % 16 == 15)
            printf(" \n");
    }
    // When the length is a multiple of 16 the last row is already ended, and this adds an empty
    // line.
    printf("\n");
}

void okl_btool_print_buffer_noCaption(const u8 *buffer, int buflen)
{
    if (!buffer)
        return;
    // Each byte becomes a syslog message of its own; a zero or negative length logs nothing.
    for (int i = 0; i < buflen; ++i)
        syslog(LOG_DEBUG, "func=[%s]%02X ", __func__, buffer[i]);
}

void okl_btool_fprint_buffer_noCaption(FILE *fp, const u8 *buffer, int buflen)
{
    if (!fp || !buffer)
        return;
    for (int i = 0; i < buflen; ++i)
        fprintf(fp, "%02X ", buffer[i]);
    // The line end is written even when there are no bytes to print.
    fprintf(fp, "\n");
}

// Digits give 0 to 15, so the failure value 0xFF cannot be mistaken for one;
// okl_btool_is_HEX_string depends on that difference, while nibble() masks it away.
u8 okl_btool_strhex2Dec(char strhex)
{
    if (strhex >= '0' && strhex <= '9')
        return static_cast<u8>(strhex - '0');
    if (strhex >= 'a' && strhex <= 'f')
        return static_cast<u8>(strhex - 'a' + 10);
    if (strhex >= 'A' && strhex <= 'F')
        return static_cast<u8>(strhex - 'A' + 10);
    return 0xFF;
}

u8 okl_btool_oneByteHEXStringToByte(const char *hex_string)
{
    if (!hex_string)
        return 0;
    return pair_at(hex_string);
}

// Reads up to four characters, high byte first: "1A2B" gives 0x1A2B. Missing digits count as F, so
// "1A" gives 0x1AFF, but a null pointer gives 0.
u16 okl_btool_oneByteHEXStringToInteger(const char *hex_string)
{
    if (!hex_string)
        return 0;
    const u8 hi = pair_at(hex_string);
    // Stepping two characters on is allowed only when both exist; otherwise the low byte is taken
    // from an empty text.
    const bool more = hex_string[0] && hex_string[1];
    const u8 lo = pair_at(more ? hex_string + 2 : "");
    return static_cast<u16>((hi << 8) | lo);
}

u16 okl_btool_HEXStringToUINT16(const char *hex_string)
{
    if (!hex_string)
        return 0;
    u16 value = 0;
    // Each character pushes the earlier ones up four bits and the cast drops what leaves the top,
    // so only the last four count: "12345" gives 0x2345.
    for (const char *p = hex_string; *p; ++p)
        value = static_cast<u16>((value << 4) | nibble(*p));
    return value;
}

int okl_btool_getHexCmd_fromHexString(const char *strbuffer, u8 *get_cmd_buffer, int cmdbufferLen)
{
    if (!strbuffer || !get_cmd_buffer || cmdbufferLen < 1)
        return -1;
    int count = 0;
    const char *p = strbuffer;
    while (count < cmdbufferLen && *p) {
        get_cmd_buffer[count++] = pair_at(p);
        // Another pair is read only after exactly one space following two characters: "1A 2B"
        // gives two bytes, "1A2B" only the first. Testing p[1] first keeps p[2] from being read
        // beyond the terminator.
        if (!p[1] || p[2] != ' ')
            break;
        p += 3;
    }
    return count;
}

// Returns 0 on success and 1 for a null text, output buffer or count pointer; the number of bytes
// stored goes to get_des_data_len, and input beyond des_data_buf_len is left unread.
int okl_btool_scanef_hex_array(const char *sor_char_buffer, const char *interval_flag, u8 *des_data_buffer,
                               int des_data_buf_len, int *get_des_data_len)
{
    if (!sor_char_buffer || !des_data_buffer || !get_des_data_len)
        return 1;
    int count = 0;
    // Halving the length drops an odd last character here: "1A2" yields only 0x1A.
    if (!interval_flag || !interval_flag[0]) {
        /* An empty separator would find itself at every position: read back to back. */
        const int pairs = static_cast<int>(strlen(sor_char_buffer) / 2);
        for (; count < pairs && count < des_data_buf_len; ++count)
            des_data_buffer[count] = pair_at(sor_char_buffer + 2 * count);
    } else {
        const size_t seplen = strlen(interval_flag);
        const char *p = sor_char_buffer;
        while (count < des_data_buf_len && *p) {
            des_data_buffer[count++] = pair_at(p);
            // The search starts at the pair itself, so a short field still ends at its own
            // separator: "1,2B" split at "," gives 0x1F and 0x2B. Extra characters before the
            // separator are skipped, and a trailing separator adds no byte.
            const char *sep = strstr(p, interval_flag);
            if (!sep)
                break;
            p = sep + seplen;
        }
    }
    *get_des_data_len = count;
    return 0;
}

int okl_btool_sprintf_hex_array(char *des_char_buffer, int char_buf_len, const u8 *sor_data_buffer,
                                int sor_data_len, const char *interval_flag)
{
    if (!des_char_buffer || (!sor_data_buffer && sor_data_len > 0))
        return 1;
    if (char_buf_len < 1)
        return 0;
    memset(des_char_buffer, 0, static_cast<size_t>(char_buf_len));
    if (sor_data_len < 1)
        return 0;
    const long long seplen = interval_flag ? static_cast<long long>(strlen(interval_flag)) : 0;
    // The separator follows the last byte too, so three bytes with "," need 3 * (2 + 1) + 1 = 10
    // characters. The sum is done in long long so that large lengths do not overflow an int.
    const long long need = static_cast<long long>(sor_data_len) * (2 + seplen) + 1;
    // Nothing is written in part: a buffer that is too small is left as an empty text, and the
    // return value is still 0.
    if (need > char_buf_len)
        return 0;
    char *out = des_char_buffer;
    for (int i = 0; i < sor_data_len; ++i) {
        static const char digits[] = "0123456789ABCDEF";
        *out++ = digits[sor_data_buffer[i] >> 4];
        *out++ = digits[sor_data_buffer[i] & 0x0F];
        if (seplen) {
            memcpy(out, interval_flag, static_cast<size_t>(seplen));
            out += seplen;
        }
    }
    *out = '\0';
    return 0;
}

int okl_btool_is_HEX_string(const char *pstrbuffer, int strlen)
{
    if (!pstrbuffer || strlen < 1)
        return 0;
    // The parameter strlen hides the library function in this body. A terminator inside the given
    // length is not a hex digit and makes the result 0.
    for (int i = 0; i < strlen; ++i)
        if (okl_btool_strhex2Dec(pstrbuffer[i]) == 0xFF)
            return 0;
    return 1;
}

int okl_btool_is_Number_string(const char *pstrbuffer, int strlen)
{
    if (!pstrbuffer || strlen < 1)
        return 0;
    for (int i = 0; i < strlen; ++i)
        if (pstrbuffer[i] < '0' || pstrbuffer[i] > '9')
            return 0;
    return 1;
}

// Accepts digits plus the characters in special_char_buffer, at any position and in any number:
// "1.5" passes with ".". Without such a set only digits pass.
int okl_btool_is_valid_number_string(const char *pstrbuffer, int strlen, const char *special_char_buffer,
                                     int specharlen)
{
    if (!pstrbuffer || strlen < 1)
        return 0;
    for (int i = 0; i < strlen; ++i) {
        const char c = pstrbuffer[i];
        if (c >= '0' && c <= '9')
            continue;
        /* The terminator ends the text even when the length says more. */
        if (c == '\0' || !special_char_buffer || specharlen < 1 ||
            !memchr(special_char_buffer, c, static_cast<size_t>(specharlen)))
            return 0;
    }
    return 1;
}
