/* Attribute-driven parameter parsers: value and ability bits of a parameter reply read by
 * the parameter's attribute record, and the reverse for a set request. Exported for tools;
 * the library itself uses the table-driven codec. */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "okl_prtl_parse_para.h"

namespace {

// Decodes the bytes of a parameter reply into values and ability bits, and encodes a value into
// the bytes of a set request, with the layout chosen by id and attribute record. In the getter,
// plain 7-bit numbers leave early; the other forms pass needed_bytes first, so that the switch may
// index its bytes without further length checks. The two directions share state through the
// caller's record: for id 45 the getter stores two counts there, and the setter needs them to
// place values from 57 up.
constexpr int kPara45Bytes = 12;
// The setter marks a manufacturer or user resolution as one bit of a single byte, so a larger
// count could not be expressed.
constexpr u8 kResCountMax = 8;

// Shifting a 32-bit value by 32 or more is undefined in C++. Groups from index 32 on therefore get
// no ability bit, though their values are still copied.
u32 bit(int n)
{
    return n < 32 ? 1u << n : 0;
}

/* Splits b into 7-bit groups, most significant first. */
u32 shift7(u32 v, int groups)
{
    // Drops the lowest groups * 7 bits; the caller masks one group out of the result. From 5
    // groups on the shift would be at least 35, so the answer is 0 and long fields start with zero
    // bytes.
    return groups * 7 < 32 ? v >> (7 * groups) : 0;
}

/* Copies bufferlen bytes to values in groups of gsize, one ability bit per group. */
void groups_to_values(const u8 *in, u8 len, int gsize, u32 *value, u16 *para_len, u32 *ability)
{
    // Bytes after the last full group are dropped: 10 bytes in groups of 4 give 2 groups, 8 values
    // and ability 3.
    const int groups = len / gsize;
    *ability = 0;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < gsize; ++i)
            value[g * gsize + i] = in[g * gsize + i];
        *ability |= bit(g);
    }
    *para_len = static_cast<u16>(groups * gsize);
}

/* Bytes an id's attribute form reads; -1 for an id without a packing. */
int needed_bytes(u8 para, const OKL_XBAR_OBJ_ATTRIBUTE &attr, const u8 *in, u8 len)
{
    switch (para) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 72:
    case 36: case 40: case 41: case 90: case 91: case 93: case 94: case 95: case 96:
        return 1;
    case 10: case 75: case 11: case 12: case 71: case 13: case 42: case 43: case 89: case 44:
    case 122: case 124: case 127:
        return 2;
    case 98:
        return attr.para_occupied_byte == 1 ? 1 : 2;
    case 35: case 125: case 126: case 128:
        // The list ids have no minimum, so an empty reply decodes to zero values and ability 0.
        return 0;
    case 45:
        return kPara45Bytes;
    case 121:
        // Bit 6 of the first byte announces the second one; the decode case of 121 reads b[1]
        // under the same condition, and the two must stay in step.
        return (len >= 1 && (in[0] & 0x40)) ? 2 : 1;
    case 123:
        // Bytes 1 and 2 are read when bit 5 and bit 3 are both set, which is the vals[2] == 1
        // branch of the decode case.
        return (len >= 1 && (in[0] & 0x20) && (in[0] & 0x08)) ? 3 : 1;
    default:
        return -1;
    }
}

} // namespace

s32 okl_inner_prtl_para_parse_for_get(u8 para, OKL_XBAR_OBJ_ATTRIBUTE *para_attr, const u8 *inbuffer, u8 bufferlen,
                                      u32 *para_value, u16 *para_len, u32 *ability_bitmap, u8 *ability_len)
{
    if (!para_attr || !inbuffer || !para_value || !para_len || !ability_bitmap || !ability_len)
        return em_err_inparam;
    if (bufferlen > para_attr->para_occupied_byte)
        return em_err_inparam;
    const u8 *b = inbuffer;
    // Ids 125 and 126 are decoded as groups even if their record marks them as a plain number.
    if (para_attr->para_func_type == 1 && para != 125 && para != 126) {
        u32 v = 0;
        // Base-128 number, most significant byte first: 0x02 0x2C gives 2 * 128 + 44 = 300. The
        // bytes are not masked, so the result relies on each being below 128.
        for (int i = 0; i < bufferlen; ++i)
            v = v * 128 + b[i];
        para_value[0] = v;
        *para_len = 1;
        *ability_len = 0;
        return em_success;
    }
    const int need = needed_bytes(para, *para_attr, b, bufferlen);
    if (need < 0)
        return em_err_inprtl_com_nosup;
    if (bufferlen < need)
        return em_err_inparam;

    u32 &v0 = para_value[0];
    u32 &ab = ability_bitmap[0];
    *para_len = 1;
    *ability_len = 1;
    switch (para) {
    case 1: case 2: case 3:
        // 0x12 gives value 1 and ability 6: the low two bits are reported, and ability bit 2 is
        // set whatever the card sends.
        v0 = (b[0] >> 4) & 1;
        ab = 4 | (b[0] & 3);
        break;
    case 4: case 5: case 6:
        // The sense is inverted here: bit 4 set reads as 0, so 0x11 gives value 0 with ability 1.
        v0 = (b[0] & 0x10) ? 0 : 1;
        ab = b[0] & 3;
        break;
    case 7: case 8: case 9: case 72:
        v0 = (b[0] >> 4) & 3;
        ab = b[0] & 7;
        break;
    case 10: case 75:
        v0 = b[1] & 3;
        ab = b[0] & 15;
        break;
    case 11: case 12: case 71:
        v0 = b[1] & 7;
        ab = b[0] & 31;
        break;
    case 13:
        v0 = b[1] & 3;
        ab = b[0] & 7;
        break;
    case 36:
        // The reply holds no current value for this id, only which choices exist.
        v0 = 0;
        ab = b[0] & 3;
        break;
    case 40:
        v0 = (b[0] >> 4) & 1;
        ab = b[0] & 3;
        break;
    case 41: case 90:
        v0 = (b[0] >> 4) & 3;
        ab = b[0] & 15;
        break;
    case 42:
        // The second byte is shared: bits 3 to 6 are the value, bits 0 and 1 extend the ability
        // mask to 9 bits. The setter's v * 8 puts the value back in the same place.
        v0 = (b[1] >> 3) & 15;
        ab = (b[0] & 127) | (b[1] & 3u) << 7;
        break;
    case 43: case 89:
        v0 = b[1] & 7;
        ab = b[0] & 127;
        break;
    case 44:
        v0 = b[1] & 7;
        ab = b[0] & 63;
        break;
    case 91: case 93: case 94: case 95: case 96:
        v0 = b[0] & 1;
        ab = 3;
        break;
    case 98:
        v0 = para_attr->para_occupied_byte == 1 ? (b[0] & 3) : (b[1] & 7);
        ab = (b[0] >> 2) & 15;
        break;
    case 35: case 125:
        groups_to_values(b, bufferlen, 4, para_value, para_len, ability_bitmap);
        break;
    case 126:
        groups_to_values(b, bufferlen, 6, para_value, para_len, ability_bitmap);
        break;
    case 128:
        groups_to_values(b, bufferlen, 1, para_value, para_len, ability_bitmap);
        break;
    case 45: {
        v0 = bufferlen > b[9] ? (b[9] & 127) : 0;
        const u8 manu = b[10] & 127;
        const u8 user = b[11] & 127;
        // Bit n of the two ability words stands for value n. Seven bits per byte fill the words,
        // so byte 4 straddles them: its low four bits become 28 to 31, the next three become 32 to
        // 34.
        ability_bitmap[0] = (b[0] & 127u) | (b[1] & 127u) << 7 | (b[2] & 127u) << 14 | (b[3] & 127u) << 21 |
                            static_cast<u32>(b[4]) << 28;
        // Byte 7 supplies values 49 to 52 (bits 17 to 20 here). Bit 24, value 56, is set
        // unconditionally; bits 25 and 26 tell whether the manufacturer and user counts are
        // nonzero.
        ability_bitmap[1] = ((b[4] >> 4) & 7u) | (b[5] & 127u) << 3 | (b[6] & 127u) << 10 | (b[7] & 15u) << 17 |
                            0x1000000u | (manu ? 0x2000000u : 0) | (user ? 0x4000000u : 0);
        para_attr->para_45_manu_facture_res_num = manu;
        para_attr->para_45_user_res_num = user;
        *ability_len = 2;
        break;
    }
    case 121:
        if (!(b[0] & 0x40)) {
            v0 = 0;
            ab = 1;
            break;
        }
        {
            // 0x51 0x2A decodes to 1, 1, 0, 0, 1, 1, 1, 2.
            const u32 vals[] = {1u, (b[0] >> 4) & 3u, (b[0] >> 3) & 1u, (b[0] >> 2) & 1u, b[0] & 3u,
                                (b[1] >> 5) & 3u, (b[1] >> 3) & 3u, b[1] & 7u};
            std::copy(std::begin(vals), std::end(vals), para_value);
            *para_len = 8;
            ab = 0x7F;
        }
        break;
    case 122: {
        // Values come in pairs, the same bit taken from byte 0 and then byte 1, with one ability
        // bit per pair.
        const u32 vals[] = {(b[0] >> 2) & 1u, (b[1] >> 2) & 1u, (b[0] >> 1) & 1u, (b[1] >> 1) & 1u, b[0] & 1u, b[1] & 1u};
        std::copy(std::begin(vals), std::end(vals), para_value);
        *para_len = 6;
        ab = 7;
        break;
    }
    case 123:
        if (!(b[0] & 0x20)) {
            v0 = 0;
            ab = 1;
            break;
        }
        {
            const u32 vals[] = {1u, (b[0] >> 4) & 1u, (b[0] >> 3) & 1u, (b[0] >> 2) & 1u, (b[0] >> 1) & 1u, b[0] & 1u};
            std::copy(std::begin(vals), std::end(vals), para_value);
            *para_len = 6;
            ab = 63;
            if (vals[2] == 1) {
                const u32 more[] = {(b[1] >> 2) & 1u, (b[1] >> 1) & 1u, b[1] & 1u, (b[2] >> 2) & 3u, b[2] & 3u};
                std::copy(std::begin(more), std::end(more), para_value + 6);
                *para_len = 11;
                ab = 0x7FF;
            }
        }
        break;
    case 124: {
        const u32 vals[] = {(b[0] >> 4) & 1u, (b[1] >> 4) & 1u, (b[0] >> 3) & 1u, (b[1] >> 3) & 1u,
                            (b[0] >> 2) & 1u, (b[1] >> 2) & 1u, (b[0] >> 1) & 1u, (b[1] >> 1) & 1u,
                            b[0] & 1u,        b[1] & 1u,        0u};
        std::copy(std::begin(vals), std::end(vals), para_value);
        *para_len = 11;
        ab = 31;
        break;
    }
    case 127:
        // Bit 0 of the second byte overrides the first byte: a single value 1 is returned.
        // Otherwise the list starts with 0, so value 0 tells the caller which form it got.
        if (b[1] & 1) {
            v0 = 1;
            ab = 1;
            break;
        }
        {
            const u32 vals[] = {0u, b[0] & 1u, (b[0] >> 1) & 1u, (b[0] >> 2) & 3u, (b[0] >> 4) & 1u, (b[0] >> 5) & 1u,
                                (b[0] >> 6) & 1u};
            std::copy(std::begin(vals), std::end(vals), para_value);
            *para_len = 7;
            ab = 63;
        }
        break;
    default:
        return em_err_inprtl_com_nosup;
    }
    return em_success;
}

s32 okl_inner_prtl_para_parse_for_set(u8 para, OKL_XBAR_OBJ_ATTRIBUTE *para_attr, const u32 *para_value,
                                      u8 *outbuffer, u8 *bufferlen)
{
    if (!para_attr || !para_value || !outbuffer || !bufferlen)
        return em_err_inparam;
    const u8 room = *bufferlen;
    const u32 v = para_value[0];
    // Ids 35 and 45 skip the record's range: 35 carries a full 32-bit word, and 45 is checked
    // against its own index map below.
    if (para != 35 && para != 45 && (v < para_attr->para_min || v > para_attr->para_max))
        return em_err_inparam;

    u8 out[kPara45Bytes] = {};
    int n = 0;
    if (para_attr->para_func_type == 1) {
        n = para_attr->para_occupied_byte;
        if (n > room)
            return em_err_inparam;
        // With n = 2, 300 becomes 0x02 0x2C. Bits above the 7 * n that fit are lost without an
        // error.
        for (int i = 0; i < n; ++i)
            outbuffer[i] = static_cast<u8>(shift7(v, n - 1 - i) & 0x7F);
        *bufferlen = static_cast<u8>(n);
        return em_success;
    }
    switch (para) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
    case 40: case 41: case 72: case 90: case 91: case 93: case 94: case 95: case 96:
        out[n++] = static_cast<u8>(v);
        break;
    case 10: case 11: case 12: case 13: case 43: case 44: case 71: case 75: case 89:
        // The first byte, which holds ability bits in a reply, is sent as 0; the value goes in the
        // second, where the getter looks for it.
        out[n++] = 0;
        out[n++] = static_cast<u8>(v);
        break;
    case 98:
        if (para_attr->para_occupied_byte == 2)
            out[n++] = 0;
        out[n++] = static_cast<u8>(v);
        break;
    case 35:
        for (int i = 3; i >= 0; --i)
            out[n++] = static_cast<u8>(v >> (8 * i));
        break;
    case 36:
        // The table has 8 entries, so this bound is needed even when the record's range allows
        // more.
        if (v > 7)
            return em_err_inparam;
        out[n++] = bit_chartab[v];
        break;
    case 42:
        out[n++] = 0;
        out[n++] = static_cast<u8>(v * 8);
        break;
    case 45: {
        const u32 manu = para_attr->para_45_manu_facture_res_num;
        const u32 user = para_attr->para_45_user_res_num;
        if (manu > kResCountMax || user > kResCountMax)
            return em_err_inparam;
        n = kPara45Bytes;
        // One bit selects the resolution. Value 17 sets bit 3 of byte 2; with 3 manufacturer and 2
        // user entries, 59 sets bit 2 of byte 10 and 61 sets bit 1 of byte 11. Values 53 to 55
        // have no place and are refused.
        if (v < 49)
            out[v / 7] = static_cast<u8>(1u << (v % 7));
        else if (v <= 52)
            out[7] = static_cast<u8>(1u << (v - 49));
        else if (v == 56)
            out[8] = 1;
        else if (v >= 57 && v < 57 + manu)
            out[10] = static_cast<u8>(1u << (v - 57));
        else if (v >= 57 + manu && v < 57 + manu + user)
            out[11] = static_cast<u8>(1u << (v - 57 - manu));
        else
            return em_err_inprtl_com_nosup;
        break;
    }
    default:
        return em_err_inprtl_com_nosup;
    }
    // The room is checked before the copy, so a refused request leaves outbuffer and *bufferlen as
    // they were.
    if (n > room)
        return em_err_inparam;
    memcpy(outbuffer, out, n);
    *bufferlen = static_cast<u8>(n);
    return em_success;
}
