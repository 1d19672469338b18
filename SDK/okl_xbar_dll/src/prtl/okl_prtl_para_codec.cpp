/* Parameter codec: value bytes of parameter replies and set requests <-> numbers, by the
 * parameter table; ids 151 and above are two 7-bit bytes. */
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "okl_prtl_parse_para.h"

namespace {

// Converts between the value bytes of card parameters and 32-bit numbers, guided by the rows of
// the parameter table. Both directions choose one of three paths: ids from 151 use a fixed
// two-byte form without a table lookup, rows with a byte count use that count and their mask, and
// rows with a count of 0 go to the special functions by row index. Those special functions switch
// on the id and handle reset, resolution, fan, temperature and voltage. The special path needs a
// non-null length pointer, while the other two accept null.
constexpr u32 kTwo7BitHalves = 0x7F7F;
constexpr u8 kAudioBass = 87;
constexpr u8 kAudioTreble = 88;
constexpr u8 kFanStatus = 35;
constexpr u8 kReset = 36;
constexpr u8 kOutResolution = 45;
constexpr u8 kTemperature = 125;
constexpr u8 kVoltage = 126;
constexpr u32 kOutResolutionMax = 56;
constexpr u16 kFanMax = 16;
// Status flags are packed above the data of special values: the fan, temperature and voltage
// fields end below bit 24, so bits 30 and 31 cannot collide with them.
constexpr u32 kFlagBit31 = 0x80000000u;
constexpr u32 kFlagBit30 = 0x40000000u;

/* Row of an id, or -1 (id 0 never matches: it closes the table). */
int find_row(u8 id)
{
    if (id == 0)
        return -1;
    for (int i = 0; i < OKL_SUBFUN_INFO_ROWS; ++i)
        if (m_okl_pobj_subfun_info_tag[i].subfun_id == id)
            return i;
    return -1;
}

bool valid_row(int row)
{
    return row >= 0 && row < OKL_SUBFUN_INFO_ROWS;
}

} // namespace

s32 okl_inner_prtl_sfun_get_subfun_name(u8 subfun_id, char *buffer, int buflen)
{
    if (subfun_id == 0 || !buffer || buflen < OKL_SUBFUN_NAME_MIN)
        return -1;
    memset(buffer, 0, static_cast<size_t>(buflen));
    const int row = find_row(subfun_id);
    // The fallback text is at most 8 characters ("SFUN_255"), so the 32-byte minimum always holds
    // it and the snprintf result is the true length.
    if (row < 0)
        return snprintf(buffer, static_cast<size_t>(buflen), "SFUN_%d", subfun_id);
    snprintf(buffer, static_cast<size_t>(buflen), "%s", m_okl_pobj_subfun_info_tag[row].subfun_name);
    // snprintf returns the length the full name would have had, so the stored text is measured
    // instead in case it was cut.
    return static_cast<s32>(strlen(buffer));
}

s32 okl_inner_prtl_sfun_format_get_parameter(u8 sfun_id, const u8 *inbuffer, u8 bufferlen, u32 *get_param_value,
                                             u16 param_value_len, u16 *get_param_len)
{
    // Cleared before the argument checks, so a caller that ignores the error code still sees no
    // values.
    if (get_param_len)
        *get_param_len = 0;
    if (sfun_id == 0 || !get_param_value || param_value_len == 0)
        return em_err_inparam;
    if (!inbuffer && bufferlen > 0)
        return em_err_inparam;
    if (sfun_id >= OKL_SUBFUN_GEN2_FIRST) {
        // The length must match exactly; longer input is refused too, although the log text speaks
        // of a short one.
        if (bufferlen != 2) {
            syslog(LOG_ERR, "func=[%s]sfun_%d value buffer is too short, value_buffer_len = %d; \n", __func__,
                   sfun_id, bufferlen);
            return em_err_inparam;
        }
        // 0x02 0x2C gives 2 * 128 + 44 = 300; bit 7 of both bytes is ignored.
        get_param_value[0] = static_cast<u32>(inbuffer[0] & 0x7F) * 128 + (inbuffer[1] & 0x7F);
        if (get_param_len)
            *get_param_len = 1;
        return em_success;
    }
    const int row = find_row(sfun_id);
    if (row < 0) {
        syslog(LOG_ERR, "func=[%s]Don't get sfun_%d value bytes; \n", __func__, sfun_id);
        return em_err_inparam;
    }
    const OKL_STRUCT_SUBFUN_INFO &info = m_okl_pobj_subfun_info_tag[row];
    if (info.subfun_value_bytes == 0)
        return okl_inner_prtl_sfun_format_value_special(row, inbuffer, bufferlen, get_param_value, param_value_len,
                                                        get_param_len);
    // Extra bytes are accepted and ignored; the loop below reads just the count from the table.
    if (bufferlen < info.subfun_value_bytes) {
        syslog(LOG_ERR, "func=[%s]sfun_%d value buffer is too short, value_buffer_len = %d; define_len = %d; \n",
               __func__, sfun_id, bufferlen, info.subfun_value_bytes);
        return em_err_inparam;
    }
    u32 v = 0;
    // Bytes are joined most significant first at 8 bits each. The shift and mask of the row apply
    // to this joined number, so their order matters: shift first, then mask.
    for (int i = 0; i < info.subfun_value_bytes; ++i)
        v = v << 8 | inbuffer[i];
    v >>= info.subfun_value_offset;
    // The joined number still has a gap at bit 7. For 0x022C a plain mask would give 556, while
    // closing the gap gives 300.
    if (info.subfun_value_mask == kTwo7BitHalves)
        v = ((v >> 8) & 0x7F) * 128 + (v & 0x7F);
    else
        v &= info.subfun_value_mask;
    /* Bass and treble above 15 are signed steps sent with an offset of 43. */
    if ((sfun_id == kAudioBass || sfun_id == kAudioTreble) && v > 15)
        v -= 43;
    get_param_value[0] = v;
    if (get_param_len)
        *get_param_len = 1;
    return em_success;
}

s32 okl_inner_prtl_sfun_format_set_parameter(u8 sfun_id, const u32 *set_param_value, u16 param_value_len,
                                             u8 *outbuffer, u8 bufferlen, u16 *set_buffer_len)
{
    if (set_buffer_len)
        *set_buffer_len = 0;
    if (sfun_id == 0 || !set_param_value || param_value_len == 0 || !outbuffer || bufferlen == 0)
        return em_err_inparam;
    const u32 v = set_param_value[0];
    if (sfun_id >= OKL_SUBFUN_GEN2_FIRST) {
        if (bufferlen < 2) {
            syslog(LOG_ERR, "func=[%s]sfun_%d out buffer is too short, out_buffer_len = %d; \n", __func__, sfun_id,
                   bufferlen);
            return em_err_inparam;
        }
        // Only the low 14 bits of the value are sent; 300 becomes 0x02 0x2C, the form the getter
        // reads back.
        outbuffer[0] = static_cast<u8>((v >> 7) & 0x7F);
        outbuffer[1] = static_cast<u8>(v & 0x7F);
        if (set_buffer_len)
            *set_buffer_len = 2;
        return em_success;
    }
    const int row = find_row(sfun_id);
    if (row < 0) {
        syslog(LOG_ERR, "func=[%s]Don't get sfun_%d value bytes; \n", __func__, sfun_id);
        return em_err_inparam;
    }
    const OKL_STRUCT_SUBFUN_INFO &info = m_okl_pobj_subfun_info_tag[row];
    const int n = info.subfun_value_bytes;
    if (n == 0)
        return okl_inner_prtl_sfun_format_buffer_special(row, set_param_value, param_value_len, outbuffer, bufferlen,
                                                         set_buffer_len);
    if (bufferlen < n) {
        syslog(LOG_ERR, "func=[%s]sfun_%d out buffer is too short, out_buffer_len = %d, need %dBYTE; \n", __func__,
               sfun_id, bufferlen, n);
        return em_err_inparam;
    }
    /* 7 value bits per byte, least significant last; no decode shift is applied here. */
    for (int k = 0; k < n; ++k)
        outbuffer[n - 1 - k] = static_cast<u8>(((v >> (7 * k)) & 0x7F) & ((info.subfun_value_mask >> (8 * k)) & 0xFF));
    if (set_buffer_len)
        *set_buffer_len = static_cast<u16>(n);
    return em_success;
}

s32 okl_inner_prtl_sfun_format_value_special(int row_index, const u8 *inbuffer, u8 bufferlen, u32 *get_param_value,
                                             u16 param_value_len, u16 *get_param_len)
{
    if (!valid_row(row_index) || !get_param_value || !get_param_len || (!inbuffer && bufferlen > 0))
        return em_err_inparam;
    // All ones marks a value the reply did not mention. The fan case also relies on it to
    // recognise a first report, which works because a fan value is at most 0x80000007.
    std::fill(get_param_value, get_param_value + param_value_len, 0xFFFFFFFFu);
    *get_param_len = 0;
    const u8 id = m_okl_pobj_subfun_info_tag[row_index].subfun_id;
    switch (id) {
    case kReset:
        if (param_value_len < 1)
            return em_err_inparam;
        get_param_value[0] = 0;
        *get_param_len = 1;
        return em_success;
    case kOutResolution:
        // The current resolution is in byte 9, so ten bytes must be present; the earlier bytes are
        // not decoded here.
        if (param_value_len < 1 || bufferlen < 10)
            return em_err_inparam;
        get_param_value[0] = inbuffer[9] & 0x7F;
        *get_param_len = 1;
        return em_success;
    case kFanStatus:
        /* One group per fan, led by the fan's index. A fan reported twice counts once: the
         * count never exceeds the values there is room for. */
        for (int g = 0; g + 4 <= bufferlen; g += 4) {
            // Values are stored at the fan's own index, not in arrival order. Reports from fans 0
            // and 5 give a count of 2 with the second value at index 5, and the entries between
            // stay all ones.
            const u8 idx = inbuffer[g] & 0x0F;
            if (idx >= param_value_len)
                continue;
            if (get_param_value[idx] == 0xFFFFFFFFu)
                ++*get_param_len;
            // A group 0x00 0x00 0x05 0x01 is stored as 0x80000005: level in the low three bits,
            // flag in bit 31.
            get_param_value[idx] = (inbuffer[g + 2] & 7u) | ((inbuffer[g + 3] & 1) ? kFlagBit31 : 0);
        }
        return em_success;
    case kTemperature: {
        // Limited by both the caller's room and the number of complete groups; a partial last
        // group is ignored. Unlike fans, entries are stored by position.
        const int k = std::min<int>(param_value_len, bufferlen / 4);
        for (int i = 0; i < k; ++i) {
            const u8 *g = inbuffer + 4 * i;
            // The two data bytes go to separate halves: 0x00 0x2D 0x05 0x00 gives 0x002D0005.
            get_param_value[i] = static_cast<u32>(g[1]) << 16 | g[2] | ((g[3] & 3) ? kFlagBit31 : 0);
        }
        *get_param_len = static_cast<u16>(k);
        return em_success;
    }
    case kVoltage: {
        const int k = std::min<int>(param_value_len, bufferlen / 6);
        for (int i = 0; i < k; ++i) {
            const u8 *g = inbuffer + 6 * i;
            // 0x01 0x00 0x00 0x0C 0x05 0x00 gives 0x400C0005; a nonzero first byte sets bit 30,
            // and either low bit of the last byte sets bit 31.
            get_param_value[i] = static_cast<u32>(g[3]) << 16 | g[4] | (g[0] ? kFlagBit30 : 0) |
                                 ((g[5] & 3) ? kFlagBit31 : 0);
        }
        *get_param_len = static_cast<u16>(k);
        return em_success;
    }
    default:
        syslog(LOG_ERR, "func=[%s]sfun_%d don't support; \n", __func__, id);
        return em_err_inparam;
    }
}

s32 okl_inner_prtl_sfun_format_buffer_special(int row_index, const u32 *set_param_value, u16 param_value_len,
                                              u8 *outbuffer, u8 bufferlen, u16 *set_buffer_len)
{
    if (!valid_row(row_index) || !set_param_value || param_value_len == 0 || !outbuffer || !set_buffer_len)
        return em_err_inparam;
    // The whole buffer is overwritten before the id and value are checked, so its old content is
    // gone even when an error is returned.
    memset(outbuffer, 0xFF, bufferlen);
    *set_buffer_len = 0;
    const u8 id = m_okl_pobj_subfun_info_tag[row_index].subfun_id;
    switch (id) {
    case kFanStatus:
        if (param_value_len > kFanMax)
            return em_err_inparam;
        if (bufferlen < 4 * param_value_len) {
            syslog(LOG_ERR, "func=[%s]sfun_35 out buffer is too short, out_buffer_len = %d; need %dBYTE;\n", __func__,
                   bufferlen, 4 * param_value_len);
            return em_err_inparam;
        }
        for (int i = 0; i < param_value_len; ++i) {
            const u32 v = set_param_value[i];
            // The first byte comes from bits 16 to 23 of the value, not from the loop index:
            // 0x00010005 is sent as 0x01 0x00 0x05 0x00. The getter takes the fan index from this
            // byte but does not return it in the value, so a value read back cannot be sent
            // unchanged for a fan other than 0.
            outbuffer[4 * i] = static_cast<u8>((v >> 16) & 0xFF);
            outbuffer[4 * i + 1] = 0;
            outbuffer[4 * i + 2] = static_cast<u8>(v & 7);
            outbuffer[4 * i + 3] = 0;
        }
        *set_buffer_len = static_cast<u16>(4 * param_value_len);
        return em_success;
    case kReset: {
        const u32 v = set_param_value[0];
        // Only 1 and 2 are accepted; the 0 that the getter reports for this id is refused.
        if (v == 0 || v > 2 || bufferlen < 1)
            return em_err_inparam;
        outbuffer[0] = static_cast<u8>(v & 3);
        *set_buffer_len = 1;
        return em_success;
    }
    case kOutResolution: {
        // Replaces the 0xFF fill, because each set bit would otherwise select a resolution.
        memset(outbuffer, 0, bufferlen);
        const u32 v = set_param_value[0];
        if (v > kOutResolutionMax || v / 7 >= bufferlen)
            return em_err_inparam;
        // Value 45 sets bit 3 of byte 6 and gives a length of 7: the request ends at the byte with
        // the set bit, unlike the fixed 12 bytes of the attribute-driven setter.
        outbuffer[v / 7] = static_cast<u8>(1u << (v % 7));
        *set_buffer_len = static_cast<u16>(v / 7 + 1);
        return em_success;
    }
    default:
        syslog(LOG_ERR, "func=[%s]sfun_%d don't support; \n", __func__, id);
        return em_err_inparam;
    }
}
