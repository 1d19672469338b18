// Card parameter table and codec.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "okl_inner_prtl_form.h"

namespace {

using Bytes = std::vector<u8>;
using Values = std::vector<u32>;

TEST(ParaTable, RowsAreUniqueAndCloseWithUnName)
{
    std::set<int> ids;
    // Leaves out the last row, which closes the table with id 0 and the name UnName and would
    // break the check that ids are above 0.
    for (int i = 0; i < OKL_SUBFUN_INFO_ROWS - 1; ++i) {
        const auto &r = m_okl_pobj_subfun_info_tag[i];
        EXPECT_GT(r.subfun_id, 0);
        // insert() reports false in second when the id is already in the set, which is how a
        // duplicate row shows up.
        EXPECT_TRUE(ids.insert(r.subfun_id).second) << "duplicate id " << int(r.subfun_id);
    }
    EXPECT_EQ(ids.size(), 105u);
    for (int missing : {16, 17, 18, 19, 37, 76, 77, 78, 79, 80, 107, 108, 109, 111, 120})
        EXPECT_EQ(ids.count(missing), 0u) << missing;
    EXPECT_EQ(m_okl_pobj_subfun_info_tag[OKL_SUBFUN_INFO_ROWS - 1].subfun_id, 0);
    EXPECT_STREQ(m_okl_pobj_subfun_info_tag[OKL_SUBFUN_INFO_ROWS - 1].subfun_name, "UnName");
}

TEST(ParaTable, Names)
{
    char buf[32];
    // Ids without a name of their own, such as 16 and 200, get SFUN_ and the number. The result is
    // the name's length without its terminator.
    struct {
        u8 id;
        const char *name;
    } cases[] = {{25, "ColorTemperatiure"}, {1, "ResolutionDetect"}, {128, "BUSStatus"}, {200, "SFUN_200"},
                 {16, "SFUN_16"}};
    for (const auto &c : cases) {
        EXPECT_EQ(okl_inner_prtl_sfun_get_subfun_name(c.id, buf, sizeof(buf)), int(strlen(c.name)));
        EXPECT_STREQ(buf, c.name);
    }
    // The name needs only 18 bytes with its terminator, yet 31 are refused and 32 accepted, so the
    // size is checked against a fixed minimum and not against the name.
    char small[31];
    EXPECT_EQ(okl_inner_prtl_sfun_get_subfun_name(25, small, sizeof(small)), -1);
    EXPECT_EQ(okl_inner_prtl_sfun_get_subfun_name(0, buf, sizeof(buf)), -1);
    EXPECT_EQ(okl_inner_prtl_sfun_get_subfun_name(1, nullptr, 32), -1);
}

struct DecodeCase {
    u8 id;
    Bytes in;
    u16 room;
    int result;
    Values values; // expected values when result is 0
};

// Bytes received from a card are turned into u32 values. Negative results are stored in two's
// complement: for id 87 a raw 20 gives -23, for id 88 a raw 16 gives -27, both raw minus 43, while
// 12 stays 12. Two-byte values carry seven bits a byte, so 05 10 is 5 * 128 + 16 = 656.
TEST(ParaCodec, Decode)
{
    const DecodeCase cases[] = {
        {1, {0x25}, 1, 0, {2}},
        {46, {0x05, 0x10}, 1, 0, {656}},
        {87, {20}, 1, 0, {static_cast<u32>(-23)}},
        {87, {12}, 1, 0, {12}},
        {88, {16}, 1, 0, {static_cast<u32>(-27)}},
        {10, {0x03}, 1, em_err_inparam, {}},
        {10, {0x00, 0x07}, 1, 0, {3}},
        {160, {0x01, 0x7F}, 1, 0, {255}},
        {160, {0x01, 0x7F, 0x00}, 1, em_err_inparam, {}},
        {160, {0x01}, 1, em_err_inparam, {}},
        {38, {0x01, 0x02, 0xFF}, 1, 0, {0x7F}},
        {42, {0x00, 0x78}, 1, 0, {0x78}},
        {16, {0x01}, 1, em_err_inparam, {}},   // no row
        {0, {0x01}, 1, em_err_inparam, {}},
        {36, {}, 2, 0, {0, 0xFFFFFFFF}},
        {45, Bytes(10, 0) , 1, 0, {0}},
        {45, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x85}, 1, 0, {5}},
        {45, Bytes(9, 0x7F), 1, em_err_inparam, {}}, // the resolution byte is not in the reply
        {35, {0x01, 0x00, 0x05, 0x01, 0x00, 0x00, 0x03, 0x00}, 2, 0, {3, 5 | 0x80000000u}},
        {35, {0x07, 0x00, 0x05, 0x01}, 2, 0, {0xFFFFFFFF, 0xFFFFFFFF}}, // fan index beyond the room
        {125, {0x00, 0x01, 0x20, 0x01, 0x00, 0x02, 0x30}, 4, 0, {0x10020 | 0x80000000u}},
        {126, {0x01, 0x00, 0x00, 0x0C, 0x20, 0x02}, 1, 0, {(12u << 16 | 0x20) | 0xC0000000u}},
        {126, {0x00, 0x00, 0x00, 0x0C, 0x20, 0x00, 0x01}, 3, 0, {12u << 16 | 0x20}},
        {62, {0x01, 0x02}, 1, em_err_inparam, {}},
        {121, {0x01}, 1, em_err_inparam, {}},
    };
    for (const auto &c : cases) {
        // The 0xAA pattern makes an untouched value visible. Entries without data must be reset,
        // as with id 36, where an empty reply gives 0 and 0xFFFFFFFF.
        Values out(c.room, 0xAAAAAAAA);
        // Starts at a value that no case expects, so the zero checked after an error must have
        // been written by the call.
        u16 count = 77;
        const int r = okl_inner_prtl_sfun_format_get_parameter(c.id, c.in.data(), static_cast<u8>(c.in.size()),
                                                               out.data(), c.room, &count);
        EXPECT_EQ(r, c.result) << "id " << int(c.id);
        if (r == 0 && !c.values.empty()) {
            // Only the listed leading values are compared; whatever lies behind them is cut off
            // unchecked.
            out.resize(c.values.size());
            EXPECT_EQ(out, c.values) << "id " << int(c.id);
        }
        if (r != 0) {
            EXPECT_EQ(count, 0) << "id " << int(c.id);
        }
    }
    u32 v;
    u16 count;
    const u8 one = 1;
    EXPECT_EQ(okl_inner_prtl_sfun_format_get_parameter(1, &one, 1, nullptr, 1, &count), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_sfun_format_get_parameter(1, &one, 1, &v, 0, &count), em_err_inparam);
    // The count pointer is optional here, unlike the value buffer and its room, which are refused
    // when null or zero.
    EXPECT_EQ(okl_inner_prtl_sfun_format_get_parameter(1, &one, 1, &v, 1, nullptr), 0);
}

TEST(ParaCodec, FanStatusCountsEachFanGroup)
{
    // Each group has four bytes: fan index, two value bytes and a status. The index picks the
    // slot, so fan 1 lands in out[1] although it is reported first, and its status of 1 sets bit
    // 31.
    const Bytes in = {0x01, 0x00, 0x05, 0x01, 0x00, 0x00, 0x03, 0x00};
    Values out(2);
    u16 count = 0;
    ASSERT_EQ(okl_inner_prtl_sfun_format_get_parameter(35, in.data(), 8, out.data(), 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[1], 5u | 0x80000000u);
    EXPECT_EQ(out[0], 3u);
}

TEST(ParaCodec, FanReportedTwiceCountsOnce)
{
    // A card repeating a fan index must not claim more values than the caller has room for.
    const Bytes in = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x03, 0x00, 0x05, 0x00, 0x04, 0x00};
    Values out(1);
    u16 count = 0;
    ASSERT_EQ(okl_inner_prtl_sfun_format_get_parameter(35, in.data(), 16, out.data(), 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], 3u) << "the last report of fan 0";
}

struct EncodeCase {
    u8 id;
    Values values;
    u8 room;
    int result;
    Bytes out;
};

// Values are turned into the bytes for a card. Id 31 keeps seven bits, so 200 (0xC8) becomes 0x48.
// Id 45 sets one bit in a map of seven bits a byte: 20 is 2 * 7 + 6, giving byte 2 bit 6 (0x40)
// and a length of 3. Value 56 needs a ninth byte, so a room of 8 is refused.
TEST(ParaCodec, Encode)
{
    const EncodeCase cases[] = {
        {46, {656}, 8, 0, {0x05, 0x10}},
        {31, {200}, 8, 0, {0x48}},
        {1, {2}, 8, 0, {0x02}},          // no decode shift on the way out
        {10, {3}, 8, 0, {0x00, 0x03}},
        {10, {3}, 1, em_err_inparam, {}},
        {160, {255}, 8, 0, {0x01, 0x7F}},
        {160, {255}, 1, em_err_inparam, {}},
        {45, {20}, 8, 0, {0x00, 0x00, 0x40}},
        {45, {56}, 9, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {45, {56}, 8, em_err_inparam, {}},
        {45, {57}, 8, em_err_inparam, {}},
        {36, {1}, 4, 0, {0x01}},
        {36, {0}, 4, em_err_inparam, {}},
        {36, {3}, 4, em_err_inparam, {}},
        {35, {0x020005, 0x000003}, 8, 0, {0x02, 0, 0x05, 0, 0x00, 0, 0x03, 0}},
        {35, {1, 2}, 7, em_err_inparam, {}},
        {35, Values(17, 1), 255, em_err_inparam, {}},
        {121, {1}, 8, em_err_inparam, {}},
        {17, {1}, 8, em_err_inparam, {}},
    };
    for (const auto &c : cases) {
        // The buffer has exactly the room passed in, and len starts at 77 so that the zero
        // expected after a failure must come from the call. Seventeen fans are refused even with
        // 255 bytes of room, although they would need only 68.
        Bytes out(c.room, 0xAA);
        u16 len = 77;
        const int r = okl_inner_prtl_sfun_format_set_parameter(c.id, c.values.data(),
                                                               static_cast<u16>(c.values.size()), out.data(),
                                                               c.room, &len);
        EXPECT_EQ(r, c.result) << "id " << int(c.id) << " value " << c.values[0];
        if (r == 0) {
            EXPECT_EQ(len, c.out.size()) << "id " << int(c.id);
            out.resize(c.out.size());
            EXPECT_EQ(out, c.out) << "id " << int(c.id);
        } else {
            EXPECT_EQ(len, 0) << "id " << int(c.id);
        }
    }
}

TEST(ParaCodec, SevenBitValuesRoundTrip)
{
    for (u8 id : {46, 64, 160, 200}) {
        // 127 and 128 sit on either side of the carry into the high byte, and 16383 (7F 7F) is the
        // largest value two seven-bit bytes can hold.
        for (u32 v : {0u, 1u, 127u, 128u, 656u, 16383u}) {
            u8 out[2];
            u16 len = 0;
            ASSERT_EQ(okl_inner_prtl_sfun_format_set_parameter(id, &v, 1, out, 2, &len), 0);
            u32 back = 0;
            ASSERT_EQ(okl_inner_prtl_sfun_format_get_parameter(id, out, static_cast<u8>(len), &back, 1, nullptr), 0);
            EXPECT_EQ(back, v) << "id " << int(id);
        }
    }
}

TEST(ParaCodec, SpecialFormsCheckTheirRow)
{
    u32 v[2];
    u16 n;
    const u8 in[4] = {};
    // The first argument is a row index into the table and not a parameter id, so -1 and the row
    // count itself are just outside it.
    EXPECT_EQ(okl_inner_prtl_sfun_format_value_special(-1, in, 4, v, 2, &n), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_sfun_format_value_special(OKL_SUBFUN_INFO_ROWS, in, 4, v, 2, &n), em_err_inparam);
    // The special form insists on a count pointer, while the general getter accepts null.
    EXPECT_EQ(okl_inner_prtl_sfun_format_value_special(30, in, 4, v, 2, nullptr), em_err_inparam);
    u8 out[4];
    EXPECT_EQ(okl_inner_prtl_sfun_format_buffer_special(OKL_SUBFUN_INFO_ROWS, v, 1, out, 4, &n), em_err_inparam);
}

// Attribute-driven parsers.

OKL_XBAR_OBJ_ATTRIBUTE attr(u32 func_type, u8 occupied, u16 min = 0, u16 max = 0xFFFF)
{
    OKL_XBAR_OBJ_ATTRIBUTE a{};
    a.para_func_type = func_type;
    a.para_occupied_byte = occupied;
    a.para_min = min;
    a.para_max = max;
    return a;
}

struct AttrGetCase {
    u8 id;
    u32 func_type;
    Bytes in;
    int result;
    Values values;
    u32 ability;
};

// Each reply yields the current value and a mask of what the card supports. For id 42, 0x7B gives
// 15 after a shift by three, whereas the table codec hands back its second byte 0x78 unshifted.
TEST(ParaAttr, ParseForGet)
{
    const AttrGetCase cases[] = {
        {20, 1, {0x05, 0x10}, 0, {656}, 0},
        {1, 0, {0x13}, 0, {1}, 7},
        {4, 0, {0x12}, 0, {0}, 2},
        {10, 0, {0x0F, 0x02}, 0, {2}, 15},
        {10, 0, {0x0F}, em_err_inparam, {}, 0},           // second byte missing
        {42, 0, {0x7F, 0x7B}, 0, {15}, 0x1FF},
        {121, 0, {0x00}, 0, {0}, 1},
        {121, 0, {0x40}, em_err_inparam, {}, 0},           // signal form needs two bytes
        {121, 0, {0x7D, 0xEB}, 0, {1, 3, 1, 1, 1, 3, 1, 3}, 0x7F},
        {123, 0, {0x28}, em_err_inparam, {}, 0},           // extended monitor form needs three bytes
        {123, 0, {0x20}, 0, {1, 0, 0, 0, 0, 0}, 63},
        {128, 0, {1, 2, 3}, 0, {1, 2, 3}, 7},
        {125, 0, {1, 2, 3, 4, 5}, 0, {1, 2, 3, 4}, 1},
        {45, 0, Bytes(11, 0), em_err_inparam, {}, 0},
        {99, 0, {0}, em_err_inprtl_com_nosup, {}, 0},
    };
    for (const auto &c : cases) {
        // An occupied size of 12 covers the replies listed, so the refusals in the table come from
        // the reply itself. The call after the loop repeats id 10 with a size of 1 and is refused.
        OKL_XBAR_OBJ_ATTRIBUTE a = attr(c.func_type, 12);
        Values out(16, 0xAAAAAAAA);
        u32 ability[2] = {0, 0};
        u16 len = 0;
        u8 alen = 0;
        const int r = okl_inner_prtl_para_parse_for_get(c.id, &a, c.in.data(), static_cast<u8>(c.in.size()),
                                                        out.data(), &len, ability, &alen);
        EXPECT_EQ(r, c.result) << "id " << int(c.id);
        if (r != 0)
            continue;
        EXPECT_EQ(len, c.values.size()) << "id " << int(c.id);
        out.resize(c.values.size());
        EXPECT_EQ(out, c.values) << "id " << int(c.id);
        EXPECT_EQ(ability[0], c.ability) << "id " << int(c.id);
    }
    OKL_XBAR_OBJ_ATTRIBUTE a = attr(0, 1);
    u8 two[2] = {0, 0};
    u32 v[16];
    u32 ab[2];
    u16 len;
    u8 alen;
    EXPECT_EQ(okl_inner_prtl_para_parse_for_get(10, &a, two, 2, v, &len, ab, &alen), em_err_inparam);
}

TEST(ParaAttr, ParseForGetResolutionAbilities)
{
    OKL_XBAR_OBJ_ATTRIBUTE a = attr(0, 12);
    const Bytes in = {0x01, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x03, 0x02, 0x00};
    u32 v[16];
    u32 ab[2];
    u16 len;
    u8 alen;
    ASSERT_EQ(okl_inner_prtl_para_parse_for_get(45, &a, in.data(), 12, v, &len, ab, &alen), 0);
    EXPECT_EQ(v[0], 3u);
    // Seven bits a byte put bit 4 of byte 4 at 4 * 7 + 4 = 32. The shift by 28 therefore pushes it
    // out of the first word, and it shows up as bit 0 of ab[1].
    EXPECT_EQ(ab[0], 0x01u | 0x10u << 28);
    // Bits 24 and 25 stand for the two manufacture resolutions announced by byte 10.
    EXPECT_EQ(ab[1], 0x1u | 0x1000000u | 0x2000000u);
    // The call also writes to the attribute, storing the two resolution counts taken from bytes 10
    // and 11.
    EXPECT_EQ(a.para_45_manu_facture_res_num, 2);
    EXPECT_EQ(a.para_45_user_res_num, 0);
}

struct AttrSetCase {
    u8 id;
    OKL_XBAR_OBJ_ATTRIBUTE a;
    u32 value;
    u8 room;
    int result;
    Bytes out;
};

// The attribute decides width and limits. With six bytes, 0xFFFF is spread as 3 * 16384 + 127 *
// 128 + 127, padded with zeros in front. Ids 35 and 45 succeed with both limits at 0, so the range
// does not apply to them.
TEST(ParaAttr, ParseForSet)
{
    OKL_XBAR_OBJ_ATTRIBUTE res = attr(0, 12, 0, 0);
    // With 2 and 3 extra resolutions, 58 sets bit 1 of byte 10 and 61 sets bit 2 of byte 11, the
    // last of each group; 62 is past both and unsupported.
    res.para_45_manu_facture_res_num = 2;
    res.para_45_user_res_num = 3;
    OKL_XBAR_OBJ_ATTRIBUTE wide = attr(1, 6);
    const AttrSetCase cases[] = {
        {20, attr(1, 2), 656, 12, 0, {0x05, 0x10}},
        {20, attr(1, 2, 0, 100), 656, 12, em_err_inparam, {}},
        {20, attr(1, 2), 656, 1, em_err_inparam, {}},
        {20, wide, 0xFFFF, 12, 0, {0, 0, 0, 0x03, 0x7F, 0x7F}},
        {1, attr(0, 1), 2, 12, 0, {0x02}},
        {10, attr(0, 2), 3, 12, 0, {0x00, 0x03}},
        {98, attr(0, 2), 3, 12, 0, {0x00, 0x03}},
        {98, attr(0, 1), 3, 12, 0, {0x03}},
        {35, attr(0, 4, 0, 0), 0x01020304, 12, 0, {1, 2, 3, 4}},
        {36, attr(0, 1), 5, 12, 0, {0x20}},
        {36, attr(0, 1), 8, 12, em_err_inparam, {}},
        {42, attr(0, 2), 5, 12, 0, {0x00, 40}},
        {45, res, 20, 12, 0, {0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {45, res, 50, 12, 0, {0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0}},
        {45, res, 56, 12, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}},
        {45, res, 58, 12, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0}},
        {45, res, 61, 12, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04}},
        {45, res, 62, 12, em_err_inprtl_com_nosup, {}},
        {45, res, 54, 12, em_err_inprtl_com_nosup, {}},
        {45, res, 20, 11, em_err_inparam, {}},
        {99, attr(0, 1), 1, 12, em_err_inprtl_com_nosup, {}},
    };
    for (const auto &c : cases) {
        OKL_XBAR_OBJ_ATTRIBUTE a = c.a;
        Bytes out(c.room, 0xAA);
        // len is both input and output: it carries the room in and the number of bytes written
        // out, so it must be set again for each case.
        u8 len = c.room;
        const int r = okl_inner_prtl_para_parse_for_set(c.id, &a, &c.value, out.data(), &len);
        EXPECT_EQ(r, c.result) << "id " << int(c.id) << " value " << c.value;
        if (r != 0)
            continue;
        out.resize(len);
        EXPECT_EQ(out, c.out) << "id " << int(c.id) << " value " << c.value;
    }
}

} // namespace
