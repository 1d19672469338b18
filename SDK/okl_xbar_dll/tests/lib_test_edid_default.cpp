// The built-in default EDIDs: block checksums, the fields they must carry, the default
// chosen for each card type, and the monitor-name field the device name is written into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "okl_xbar_edid_intra.h"

namespace {

using Edid = std::vector<u8>;

Edid copy(const u8 *e) { return Edid(e, e + OKL_XBAR_EDID_LEN); }

// The last byte of an EDID block is chosen so that all 128 bytes add up to 0 modulo 256; the u8
// sum wraps accordingly.
u8 block_sum(const u8 *e, int block)
{
    u8 s = 0;
    for (int i = 0; i < OKL_XBAR_EDID_BLOCK_LEN; ++i)
        s = static_cast<u8>(s + e[block * OKL_XBAR_EDID_BLOCK_LEN + i]);
    return s;
}

// Three letters of five bits each, A being 1, in a big-endian word. "NLV" is 14, 12, 22: 14 * 1024
// + 12 * 32 + 22 = 0x3996, stored as 0x39, 0x96.
std::string manufacturer(const u8 *e)
{
    const unsigned v = e[8] << 8 | e[9];
    std::string s;
    for (int shift = 10; shift >= 0; shift -= 5)
        s.push_back(static_cast<char>('A' - 1 + ((v >> shift) & 0x1F)));
    return s;
}

Edid bytes(const u8 *e, int from, int n) { return Edid(e + from, e + from + n); }

// Text of a display descriptor (tag at +3), up to its line feed.
std::string descriptor_text(const u8 *e, int at)
{
    std::string s;
    // The text area is 13 bytes, from +5 to +17. A text that fills it has no line feed, so the
    // upper bound ends the loop.
    for (int i = at + 5; i < at + 18 && e[i] != 0x0A; ++i)
        s.push_back(static_cast<char>(e[i]));
    return s;
}

struct Timing {
    int clock_10khz, h_active, v_active;
};
// Active sizes are 12 bits: the low eight in one byte, the top four in the high nibble of another.
// 1920 is 0x780, read as 0x80 plus 7 << 8.
Timing dtd(const u8 *e, int at)
{
    return {e[at] | e[at + 1] << 8, e[at + 2] | (e[at + 4] >> 4) << 8, e[at + 5] | (e[at + 7] >> 4) << 8};
}

struct Range {
    int vmin, vmax, hmin, hmax, clock_mhz;
};
// Vertical limits are in Hz, horizontal ones in kHz. The clock is stored in units of 10 MHz, so 17
// reads as 170.
Range range(const u8 *e, int at) { return {e[at + 5], e[at + 6], e[at + 7], e[at + 8], e[at + 9] * 10}; }

struct DefaultCase {
    const char *name;
    const u8 *edid;
};

class EveryDefault : public ::testing::TestWithParam<DefaultCase> {};

// The four 18-byte descriptors start at 54, 72, 90 and 108. The name patch writes at fixed
// offsets, so each default has to keep its name descriptor at 90.
TEST_P(EveryDefault, BothBlocksSumToZeroAndTheHeaderIsComplete)
{
    const u8 *e = GetParam().edid;
    EXPECT_EQ(0, block_sum(e, 0));
    EXPECT_EQ(0, block_sum(e, 1));
    EXPECT_EQ((Edid{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), bytes(e, 0, 8));
    EXPECT_EQ("NLV", manufacturer(e));
    EXPECT_EQ(1, e[18]) << "EDID version 1";
    // The third descriptor is the monitor name, the fourth the range limits.
    EXPECT_EQ((Edid{0, 0, 0, 0xFC, 0}), bytes(e, 90, 5));
    EXPECT_EQ((Edid{0, 0, 0, 0xFD, 0}), bytes(e, 108, 5));
}

INSTANTIATE_TEST_SUITE_P(Defaults, EveryDefault,
                         ::testing::Values(DefaultCase{"DVI", NLV_EDID_DEF_DVI}, DefaultCase{"DP", NLV_EDID_DEF_DP},
                                           DefaultCase{"HDMI", NLV_EDID_DEF_HDMI}),
                         [](const ::testing::TestParamInfo<DefaultCase> &i) { return std::string(i.param.name); });

TEST(EdidDefault, DviFields)
{
    const u8 *e = NLV_EDID_DEF_DVI;
    EXPECT_EQ(3, e[19]);
    EXPECT_EQ(0x81, e[20]);
    EXPECT_EQ((Edid{0x00, 0x02}), bytes(e, 10, 2)) << "product code 0x0200";
    EXPECT_EQ(12, e[16]);
    EXPECT_EQ(2006, 1990 + e[17]);
    EXPECT_EQ((Edid{70, 39}), bytes(e, 21, 2));
    EXPECT_EQ((Edid{0xFF, 0xFF, 0x80}), bytes(e, 35, 3)) << "all established timings";
    // Standard timings are byte pairs: width is (first + 31) * 8, and the second holds aspect
    // ratio and rate. 0xB3, 0x00 is (179 + 31) * 8 = 1680 wide, 16:10 at 60 Hz.
    EXPECT_EQ((Edid{0x8B, 0xC0, 0x81, 0x00, 0x95, 0x00, 0x81, 0x40, 0x81, 0x80, 0x90, 0x40, 0xB3, 0x00, 0xA9, 0x40}),
              bytes(e, 38, 16));
    const Timing t1 = dtd(e, 54), t2 = dtd(e, 72);
    EXPECT_EQ(6500, t1.clock_10khz);
    EXPECT_EQ(1024, t1.h_active);
    EXPECT_EQ(768, t1.v_active);
    EXPECT_EQ(15400, t2.clock_10khz);
    EXPECT_EQ(1920, t2.h_active);
    EXPECT_EQ(1200, t2.v_active);
    EXPECT_EQ("Nelvo Device", descriptor_text(e, 90));
    // The twelve-character name fills bytes 95 to 106, so its line feed takes the last byte of the
    // field.
    EXPECT_EQ(0x0A, e[107]);
    const Range r = range(e, 108);
    EXPECT_EQ(50, r.vmin);
    EXPECT_EQ(85, r.vmax);
    EXPECT_EQ(31, r.hmin);
    EXPECT_EQ(94, r.hmax);
    EXPECT_EQ(170, r.clock_mhz);
    EXPECT_EQ(0, e[126]) << "no extension";
    // Bytes 128 to 254 are compared; 255 is left to the checksum test because it can't be 0xFF
    // too. 127 * 255 is 129 modulo 256, which makes it 127.
    EXPECT_EQ(Edid(127, 0xFF), bytes(e, 128, 127)) << "block 1 empty but for its checksum";
}

TEST(EdidDefault, DpFields)
{
    const u8 *e = NLV_EDID_DEF_DP;
    EXPECT_EQ(4, e[19]);
    EXPECT_EQ(0xA5, e[20]);
    EXPECT_EQ((Edid{0x00, 0x00}), bytes(e, 10, 2));
    EXPECT_EQ((Edid{160, 90}), bytes(e, 21, 2));
    EXPECT_EQ((Edid{0xA5, 0x4B, 0x80}), bytes(e, 35, 3));
    // Pairs of 1, 1 mark unused standard timings; only the first three pairs are in use.
    EXPECT_EQ((Edid{0x71, 0x4F, 0x81, 0x80, 0xB3, 0x00, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), bytes(e, 38, 16));
    EXPECT_EQ(7425, dtd(e, 54).clock_10khz);
    EXPECT_EQ(1280, dtd(e, 54).h_active);
    EXPECT_EQ(720, dtd(e, 54).v_active);
    EXPECT_EQ(14850, dtd(e, 72).clock_10khz);
    EXPECT_EQ(1080, dtd(e, 72).v_active);
    EXPECT_EQ((Edid{'Q', 'J', '1', '6', '/', '3', '2', '-', 'D', 'P', 0x0A, 0x20, 0x20}), bytes(e, 95, 13));
    const Range r = range(e, 108);
    EXPECT_EQ(56, r.vmin);
    EXPECT_EQ(75, r.vmax);
    EXPECT_EQ(30, r.hmin);
    EXPECT_EQ(83, r.hmax);
    EXPECT_EQ(160, r.clock_mhz);
    EXPECT_EQ(1, e[126]);
    // CEA-861 revision 3, flags 0x41; LPCM 2 channels 32-192 kHz 16/20/24 bit; FL/FR; no DTD.
    EXPECT_EQ((Edid{0x02, 0x03}), bytes(e, 128, 2));
    EXPECT_EQ(0x41, e[131]);
    EXPECT_EQ((Edid{0x23, 0x09, 0x7F, 0x07, 0x83, 0x01, 0x00, 0x00}), bytes(e, 132, 8));
    // The four header bytes plus two data blocks of four bytes each give 12.
    EXPECT_EQ(12, e[130]) << "detailed timings would start right after the data blocks";
    // Covers bytes 140 to 254, stopping short of the checksum at 255.
    EXPECT_EQ(Edid(115, 0x00), bytes(e, 140, 115));
}

TEST(EdidDefault, HdmiFields)
{
    const u8 *e = NLV_EDID_DEF_HDMI;
    EXPECT_EQ(3, e[19]);
    EXPECT_EQ(0x80, e[20]);
    EXPECT_EQ((Edid{0x00, 0x12}), bytes(e, 10, 2));
    // With 0xFF in the week byte, the next byte gives the model year instead of the year of
    // manufacture.
    EXPECT_EQ(0xFF, e[16]) << "model year";
    EXPECT_EQ(2014, 1990 + e[17]);
    EXPECT_EQ((Edid{52, 32}), bytes(e, 21, 2));
    EXPECT_EQ((Edid{0xFF, 0xFF, 0x80}), bytes(e, 35, 3));
    EXPECT_EQ((Edid{0x81, 0x8F, 0x81, 0x99, 0xA9, 0x40, 0x61, 0x59, 0x45, 0x59, 0x31, 0x59, 0x71, 0x4A, 0x81, 0x40}),
              bytes(e, 38, 16));
    EXPECT_EQ(14850, dtd(e, 54).clock_10khz);
    EXPECT_EQ(1920, dtd(e, 54).h_active);
    EXPECT_EQ((Edid{0, 0, 0, 0xFF, 0}), bytes(e, 72, 5)) << "serial-number descriptor";
    EXPECT_EQ((Edid{'Q', 'J', '-', '8', '8', 'R', 'W', 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20}), bytes(e, 95, 13));
    const Range r = range(e, 108);
    EXPECT_EQ(56, r.vmin);
    EXPECT_EQ(76, r.vmax);
    EXPECT_EQ(30, r.hmin);
    EXPECT_EQ(83, r.hmax);
    EXPECT_EQ(170, r.clock_mhz);
    EXPECT_EQ(1, e[126]);
    EXPECT_EQ((Edid{0x02, 0x03}), bytes(e, 128, 2));
    EXPECT_EQ(0xC1, e[131]);
    // Video block: VIC 16 native, then 5, 4, 3, 2, 7, 22, 1.
    EXPECT_EQ((Edid{0x48, 0x90, 5, 4, 3, 2, 7, 22, 1}), bytes(e, 132, 9));
    EXPECT_EQ((Edid{0x23, 0x09, 0x07, 0x07}), bytes(e, 141, 4)) << "LPCM 2 ch, 32/44.1/48 kHz, 16/20/24 bit";
    EXPECT_EQ((Edid{0x65, 0x03, 0x0C, 0x00, 0x10, 0x00}), bytes(e, 145, 6)) << "HDMI block, address 1.0.0.0";
    EXPECT_EQ((Edid{0x83, 0x01, 0x00, 0x00}), bytes(e, 151, 4));
    // Byte 130 is an offset from the start of the extension block, hence the 128 added. Reading it
    // keeps the timing checks right if the data blocks change length.
    const int dtd_at = 128 + e[130];
    // The second entry is 1080i: an interlaced timing stores the lines of one field, so 540 stands
    // for 1080.
    const Timing want[] = {{14850, 1920, 1080}, {7425, 1920, 540}, {7425, 1280, 720}, {2700, 720, 480}};
    for (int i = 0; i < 4; ++i) {
        const Timing t = dtd(e, dtd_at + 18 * i);
        EXPECT_EQ(want[i].clock_10khz, t.clock_10khz) << i;
        EXPECT_EQ(want[i].h_active, t.h_active) << i;
        EXPECT_EQ(want[i].v_active, t.v_active) << i;
    }
    // Byte 17 of the second timing holds its flags, and the top bit marks interlace.
    EXPECT_EQ(0x9E, e[dtd_at + 18 + 17]) << "1080i is interlaced";
}

// Compares addresses, so the function must return the shared arrays and not copies. Types without
// an entry of their own, -1 and 70 included, fall back to HDMI. The single-block types are exactly
// those with the DVI default, and file types cut across this: 0x20 and 0x21 use DVI, 0x16 uses
// HDMI.
TEST(EdidDefault, DefaultForEachCardType)
{
    for (int type = -1; type <= 70; ++type) {
        const u8 *want = NLV_EDID_DEF_HDMI;
        if (type == 0 || type == 0x10 || type == 0x11 || type == 0x12 || type == 0x20 || type == 0x21)
            want = NLV_EDID_DEF_DVI;
        else if (type == 7)
            want = NLV_EDID_DEF_DP;
        EXPECT_EQ(want, okl_xbar::edid::default_for_type(type)) << type;
        EXPECT_EQ(want == NLV_EDID_DEF_DVI, okl_xbar::edid::single_block_type(type)) << type;
        EXPECT_EQ(type == 0x16 || type == 0x20 || type == 0x21, okl_xbar::edid::file_type(type)) << type;
    }
}

TEST(EdidChecksum, OnlyBlocksZeroAndOne)
{
    Edid e(OKL_XBAR_EDID_LEN, 0x11);
    EXPECT_EQ(0, okl_xbar_edid_CountEDIDCRC(e.data(), 0));
    EXPECT_EQ(0, block_sum(e.data(), 0));
    // Computing block 0 must not touch the checksum byte of block 1. For block 0, 127 * 0x11 is
    // 111 modulo 256, so its own last byte becomes 145.
    EXPECT_EQ(0x11, e[255]);
    EXPECT_EQ(0, okl_xbar_edid_CountEDIDCRC(e.data(), 1));
    EXPECT_EQ(0, block_sum(e.data(), 1));
    // The snapshot shows that a refused block number writes nothing.
    const Edid before = e;
    EXPECT_EQ(-1, okl_xbar_edid_CountEDIDCRC(e.data(), 2));
    EXPECT_EQ(-1, okl_xbar_edid_CountEDIDCRC(e.data(), -1));
    EXPECT_EQ(-1, okl_xbar_edid_CountEDIDCRC(nullptr, 0));
    EXPECT_EQ(before, e);
}

// Device and card name are joined without a separator and cut to 12 characters, which leaves one
// byte of the 13-byte field for the line feed.
TEST(MonitorName, CardDefaultNames)
{
    struct Case {
        std::string device, card, name;
    } cases[] = {
        {"QJ-34", "VGA_SAUDIO", "QJ-34VGA_SAU"},  // 5 + 7: the line feed lands on byte 107
        {"MX", "HDMI", "MXHDMI"},
        {"", "DUAL_FIBER_NoHDCP", "DUAL_FIBER_N"},  // no device name: the card name cut to 12
        {"ABCD", "", "ABCD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.name, okl_xbar::edid::card_monitor_name(c.device, c.card)) << c.device << "+" << c.card;
}

TEST(MonitorName, PatchWritesTextLineFeedAndBlanks)
{
    for (const u8 *base : {NLV_EDID_DEF_DVI, NLV_EDID_DEF_DP, NLV_EDID_DEF_HDMI}) {
        // Works on a copy, since patching writes in place and the defaults are shared by the other
        // tests.
        Edid e = copy(base);
        okl_xbar::edid::patch_monitor_name(e.data(), "QJ-34VGA_SAU");
        EXPECT_EQ("QJ-34VGA_SAU", std::string(e.begin() + 95, e.begin() + 107));
        EXPECT_EQ(0x0A, e[107]) << "twelve characters: no blank";
        // The name lies inside block 0, so the patch has to recompute that checksum or the block
        // would no longer add up to zero.
        EXPECT_EQ(0, block_sum(e.data(), 0));
        EXPECT_EQ(bytes(base, 128, 128), bytes(e.data(), 128, 128)) << "block 1 untouched";
        EXPECT_EQ(bytes(base, 0, 95), bytes(e.data(), 0, 95));
        EXPECT_EQ(bytes(base, 108, 18), bytes(e.data(), 108, 18));

        // Patches the same buffer again with a shorter name. The blanks must overwrite what is
        // left of the longer one: 4 characters, a line feed and 8 blanks fill the 13 bytes.
        okl_xbar::edid::patch_monitor_name(e.data(), "MX34");
        EXPECT_EQ((Edid{'M', 'X', '3', '4', 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}), bytes(e.data(), 95, 13));
        EXPECT_EQ(0, block_sum(e.data(), 0));

        okl_xbar::edid::patch_monitor_name(e.data(), "A-NAME-LONGER-THAN-THE-FIELD");
        EXPECT_EQ("A-NAME-LONGE", std::string(e.begin() + 95, e.begin() + 107));
        EXPECT_EQ(0x0A, e[107]);
        // Byte 108 is the first byte of the range-limits descriptor, which an uncut name would
        // overwrite.
        EXPECT_EQ(0x00, e[108]) << "nothing written past the field";
    }
}

}  // namespace
