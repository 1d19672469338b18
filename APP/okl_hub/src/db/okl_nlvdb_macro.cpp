// tabmacro: the stored presets (read only here; the device-information interface writes).
#include <cstring>
#include <string>

#include "okl_nlv_dbtable_intra.h"

namespace {
const char *table() { return okl_nelvordb_c_table_name[em_nlv_table_macro]; }
const char *field(int f) { return okl_nelvordb_c_field_tabmacro[f]; }

// Accepts both letter cases; -1 lets the caller spot a character that isn't hexadecimal.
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
}  // namespace

int okl_nlvdb_macro_class_get_version(void) { return 0x10000; }

// A preset without a row gives -1, which keeps it distinct from -2 for a number out of range.
int okl_nlvdb_macro_is_used(int preset)
{
    if (preset < 1 || preset > OKL_NLV_MACRO_MAX)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::query_int(nlvdb::compose("select %s from %s where %s=%d;", field(em_field_nlv_macro_used), table(),
                                           field(em_field_nlv_macro_tabid), preset),
                            -1, -8);
}

// The stored text holds two hex digits per entry. The result is the number of entries written to
// buf, which may be fewer than stored when buflen is smaller.
int okl_nlvdb_macro_get_value(int preset, int medium, s32 *buf, int buflen)
{
    if (preset < 1 || preset > OKL_NLV_MACRO_MAX || buf == nullptr || buflen < 1)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    char text[192] = {0};
    // A medium other than 1 reads the video column.
    const int col = medium == 1 ? em_field_nlv_macro_aud : em_field_nlv_macro_vid;
    const std::string sql = nlvdb::compose("select %s from %s where %s=%d;", field(col), table(),
                                           field(em_field_nlv_macro_tabid), preset);
    if (okl_exbdb_opt_query(&g_nelvor_dbobj, sql.c_str(), okl_nlvdb_macro_backcall_Query_string, text) != 1)
        return -8;
    const size_t len = strnlen(text, sizeof text);
    // Less than one full digit pair holds no entry, so it is reported as -9 instead of a count of
    // 0.
    if (len < 2)
        return -9;
    // Integer division drops an odd last digit: seven characters make three entries.
    int count = static_cast<int>(len / 2);
    if (count > buflen)
        count = buflen;
    for (int i = 0; i < count; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        // FF and FE are reserved and become -1 and -2, so plain values run from 0 to 253. The text
        // 0AFFFE gives 10, -1, -2. A pair with a bad digit is turned into FF and so also yields
        // -1.
        const int v = (hi < 0 || lo < 0) ? 0xFF : hi * 16 + lo;
        buf[i] = v == 0xFF ? -1 : v == 0xFE ? -2 : v;
    }
    return count;
}

int okl_nlvdb_macro_get_audio(int preset, s32 *buf, int buflen) { return okl_nlvdb_macro_get_value(preset, 1, buf, buflen); }
int okl_nlvdb_macro_get_video(int preset, s32 *buf, int buflen) { return okl_nlvdb_macro_get_value(preset, 0, buf, buflen); }
