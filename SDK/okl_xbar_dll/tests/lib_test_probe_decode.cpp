// Decoders of the board-attribute, signal and display replies, as tables of replies and
// the records they give. Every reply lies in a heap block of its exact size, so a read
// past the received bytes is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "okl_xbar_dll_for_core.h"
#include "xbar_bringup.h"

namespace {

using xbartest::card_text;
using xbartest::display_text;
using xbartest::signal_text;

// Turns replies written as hex text into bytes, runs them through the decoders and compares the
// resulting records, written back as one line of text, with the line in the table. The table tests
// reset a record to its defaults before the decode, so a field that the reply does not set shows
// its default value. The flow is the same for cards, input signals and output displays: the first
// byte or a flag in the row picks the old or the tlv decoder. Further tests call the decoders of
// single items directly, for bad lengths and null arguments.
std::vector<u8> hex(const std::string &text)
{
    std::vector<u8> v;
    std::istringstream in(text);
    std::string b;
    // Tokens are split at white space: "04 01" gives the bytes 4 and 1, and an empty text gives an
    // empty vector.
    while (in >> b)
        v.push_back(static_cast<u8>(std::stoul(b, nullptr, 16)));
    return v;
}

// The lines that the three kinds of record give right after a reset, in the field order noted at
// each table. Rows use them where a reply must leave the record as it was reset.
const char kCardDefault[] = "-1,0.0,0,-1,0,0,0,-1,-1,-1,-1,-1,-1,-1";
const char kSignalDefault[] = "0,0,-1,-1,-1,2000,-1,-1";
const char kDisplayDefault[] = "0,0,-1,-1,-1";

// ---- board attributes ------------------------------------------------------------------

TEST(ProbeDecode, ChipCodesOfBothLayouts)
{
    struct Row {
        u8 code;
        int old_chip;
        int tlv_chip;
    };
    // The same code can name different chips: 02 is chip 1 in the old layout and chip 2 in the tlv
    // layout, and 04 is chip 2 in the old one but unknown, -1, in the other. A wrong layout flag
    // could therefore give a believable but wrong chip.
    const Row rows[] = {{0x00, 0, 0},  {0x01, -1, 1}, {0x02, 1, 2},   {0x03, -1, 3},  {0x04, 2, -1},
                        {0x06, 3, -1}, {0x10, 4, 4},  {0x11, -1, 5},  {0x12, 5, -1},  {0x20, 6, -1},
                        {0x08, -1, -1}, {0x22, -1, -1}, {0xFE, -1, -1}, {0xFF, -1, -1}};
    for (const Row &r : rows) {
        EXPECT_EQ(r.old_chip, okl_xbar_check_card_chiptype(r.code, 0)) << "old " << int(r.code);
        EXPECT_EQ(r.tlv_chip, okl_xbar_check_card_chiptype(r.code, 1)) << "tlv " << int(r.code);
    }
}

// One attribute block and the record it must give. An old block starts with 01 and has fixed
// places; in the tlv form a leading byte is followed by items of tag, length and data. In the
// whole-block row, 01 04 36 21 03 11 is tag 1 with four bytes: type 0x36 = 54, version 2.1, build
// 3 and chip code 11, which is chip 5. Its last item, tag 3, has three bytes, so subfun is 3.
struct AttrCase {
    const char *name;
    // The same old block gives iap 1 for slot 19 and iap 0 for slot 3, so the record depends on
    // the slot and not on the bytes alone.
    u32 slot;
    const char *bytes;
    // A tlv block that is cut short still gives 0, without the values of the cut item; the old
    // layout answers a short block with -2.
    int rc;
    const char *card;  // card_text after a reset and the decoder
};

// type,major.minor,build,dir,link,gens,iap,audio,net,irq,uart,sync,subfun,chip
const AttrCase kAttrCases[] = {
    // Fixed boards are not asked more; their firmware can always be updated.
    {"old layout, board", 19, "01 2A 13 03 05 0E", 0, "42,1.3,5,-1,1,0,1,0,0,0,0,0,1,1"},
    // A card slot asks the card its direction; without a card link nothing answers.
    {"old layout, card without link", 3, "01 2A 13 03 05 0E", 0, "42,1.3,5,-1,1,0,0,0,0,0,0,0,1,1"},
    {"old layout, no parameters", 18, "01 40 12 20 01", 0, "64,1.2,1,-1,0,0,1,0,0,0,0,0,0,6"},
    {"old layout, unknown chip", 20, "01 35 15 08 02 23 7E", 0, "53,1.5,2,-1,0,0,1,0,0,0,0,0,2,-1"},
    {"old layout, too short", 19, "01 2A 13 03", -2, kCardDefault},
    {"tlv abilities only", 3, "00 02 01 03", 0, "-1,0.0,0,1,1,0,0,0,0,0,0,0,0,-1"},
    {"tlv abilities of length 8", 3, "00 02 08 03 01 01 01 01 01 03 00", 0, "-1,0.0,0,-1,-1,0,0,0,0,0,0,0,0,-1"},
    {"tlv whole block", 2, "02 01 04 36 21 03 11 02 07 00 01 01 05 01 01 03 03 03 51 5B A5", 0,
     "54,2.1,3,0,0,1,1,1,5,1,1,1,3,5"},
    // Generations: 0..2 as they come, any other nibble unknown.
    {"tlv third generation", 2, "00 02 02 01 02", 0, "-1,0.0,0,1,0,2,0,0,0,0,0,0,0,-1"},
    {"tlv generation nibble 3", 2, "00 02 02 00 03", 0, "-1,0.0,0,0,0,-1,0,0,0,0,0,0,0,-1"},
    {"tlv generation nibble 7", 2, "00 02 02 00 07", 0, "-1,0.0,0,0,0,-1,0,0,0,0,0,0,0,-1"},
    {"tlv generation nibble 15", 2, "00 02 02 00 FF", 0, "-1,0.0,0,0,0,-1,0,0,0,0,0,0,0,-1"},
    {"tlv network bits", 2, "02 02 04 01 00 00 07", 0, "-1,0.0,0,1,0,0,0,0,7,0,0,0,0,-1"},
    {"tlv identity of length 2", 5, "02 01 02 2A 13", 0, "42,1.3,-1,-1,0,0,0,-1,-1,-1,-1,-1,0,-1"},
    {"tlv identity of length 0", 5, "02 01 00 03 01 0E", 0, "-1,-1.-1,-1,-1,0,0,0,-1,-1,-1,-1,-1,1,-1"},
    {"tlv identity of length 5", 5, "02 01 05 2A 13 01 10 00", 0, "-1,-1.-1,-1,-1,0,0,0,-1,-1,-1,-1,-1,0,-1"},
    {"tlv item past the end", 5, "02 01 04 2A 13", 0, "-1,0.0,0,-1,0,0,0,-1,-1,-1,-1,-1,0,-1"},
    {"tlv header cut", 5, "02 03", 0, "-1,0.0,0,-1,0,0,0,-1,-1,-1,-1,-1,0,-1"},
    {"tlv unknown tag skipped", 5, "00 09 02 AA BB 03 02 0E 51", 0, "-1,0.0,0,-1,0,0,0,-1,-1,-1,-1,-1,2,-1"},
    {"tlv broadcom code", 5, "02 01 04 03 10 01 20", 0, "3,1.0,1,-1,0,0,0,-1,-1,-1,-1,-1,0,-1"},
};

class AttrDecode : public ::testing::TestWithParam<AttrCase> {};

TEST_P(AttrDecode, RecordAsTheBlockSays)
{
    const AttrCase &c = GetParam();
    const std::vector<u8> block = hex(c.bytes);
    // The vector from hex grew by push_back and may have spare capacity, where a read past the end
    // would land in memory it owns. The copy is allocated for the size alone.
    std::vector<u8> exact(block);  // exactly the received bytes
    OKL_XBAR_OBJ_CARD card{};
    // Slot and status are filled in before the reset, so the last two checks prove that neither
    // the reset nor the decoder changes them.
    card.slot_id = c.slot;
    card.card_status = em_matrix_card_init;
    okl_xbar_set_cardObj_default(&card);
    // The leading byte 1 marks the old layout, and any other value goes to the tlv decoder.
    // Reading it needs a block of at least one byte, so a row must not be empty.
    const int rc = exact[0] == 1 ? okl_xbar_check_card_information_oldprtl(c.slot, &card, exact.data(), exact.size())
                                 : okl_xbar_check_card_information_newprtl(c.slot, &card, exact.data(), exact.size());
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.card, card_text(card));
    EXPECT_EQ(c.slot, card.slot_id);
    EXPECT_EQ(em_matrix_card_init, card.card_status);
}

// Test names in GoogleTest may hold only letters, digits and underscores, so the index stands in
// for the row's name with its spaces and commas.
INSTANTIATE_TEST_SUITE_P(Table, AttrDecode, ::testing::ValuesIn(kAttrCases),
                         [](const ::testing::TestParamInfo<AttrCase> &i) { return "case" + std::to_string(i.index); });

TEST(ProbeDecode, AttributeItemDecodersReportBadLengths)
{
    OKL_XBAR_OBJ_CARD card{};
    okl_xbar_set_cardObj_default(&card);
    // Eight bytes, because 8 is the longest length passed below and has to stay inside the block
    // even where it is refused.
    const std::vector<u8> d = hex("2A 13 05 11 00 00 00 00");
    // Identity data has at most four bytes. The item decoder reports the fifth with -9 and leaves
    // the type unknown, while the block decoder returns 0 for the same item in the table.
    EXPECT_EQ(-9, okl_xbar_check_card_information_newprtl_tag1(3, &card, d.data(), 5));
    EXPECT_EQ(-1, card.type_id);
    EXPECT_EQ(0, okl_xbar_check_card_information_newprtl_tag1(3, &card, d.data(), 4));
    EXPECT_EQ(42, card.type_id);
    EXPECT_EQ(em_matrix_card_chip_LPC1778, card.main_cpu_type);
    // Ability data has one to seven bytes, so 8 and 0 are both refused and the direction stays
    // unknown.
    EXPECT_EQ(-9, okl_xbar_check_card_information_newprtl_tag2(3, &card, d.data(), 8));
    EXPECT_EQ(em_matrix_unknown, card.io_dir);
    EXPECT_EQ(-9, okl_xbar_check_card_information_newprtl_tag2(3, &card, d.data(), 0));
    // The parameter count is simply the length of the item: seven bytes give 7, whatever they
    // hold.
    EXPECT_EQ(0, okl_xbar_check_card_information_newprtl_tag3(3, &card, d.data(), 7));
    EXPECT_EQ(7, card.subfun_number);
    EXPECT_EQ(-2, okl_xbar_check_card_information_newprtl_tag1(3, nullptr, d.data(), 4));
    EXPECT_EQ(-2, okl_xbar_check_card_information_newprtl(3, &card, nullptr, 4));
    EXPECT_EQ(-2, okl_xbar_check_card_information_oldprtl(3, nullptr, d.data(), 6));
}

// ---- signal and display replies ---------------------------------------------------------

struct PortCase {
    const char *name;
    // Picks the decoder in place of a look at the reply, since an old reply has no leading byte
    // that tells its layout.
    bool tlv;
    // An old reply is one byte for each port. In the tlv form the length counts the port byte too:
    // after the leading 04, the item 01 05 00 E9 85 82 22 is tag 1, length 5, port 0 and four
    // bytes of data.
    const char *bytes;
    // Must be at least 2, as the tests read list entries 0 and 1 without a check of their own.
    u16 obj_number;
    // In the tables, -2 stands for an old reply whose byte count differs from the port count. A
    // broken tlv reply gives 0: the items before the break count, and decoding ends there.
    int rc;
    // Expected texts of list entries 0 and 1. The port byte of an item is an index into the list,
    // so port 02 in a list of two matches no entry and its item is dropped.
    const char *port1;
    const char *port2;
};

// status,hdcp,tmds,cs,cd,scdc,hor,ver
const PortCase kSignalCases[] = {
    {"old: HDMI without HDCP, YUV422; nothing on port 2", false, "A1 00", 2, 0, "2,0,-1,2,-1,2000,-1,-1",
     kSignalDefault},
    {"old: DVI with HDCP; colour code 3", false, "90 83", 2, 0, "3,1,-1,0,-1,2000,-1,-1", "3,0,-1,-1,-1,2000,-1,-1"},
    {"old: one byte for two ports", false, "A1", 2, -2, kSignalDefault, kSignalDefault},
    {"old: three bytes for two ports", false, "A1 00 00", 2, -2, kSignalDefault, kSignalDefault},
    {"tlv: one signal item", true, "04 01 05 00 E9 85 82 22", 2, 0, "2,2,1,-1,2,2000,-1,-1", kSignalDefault},
    {"tlv: signal, SCDC and resolution", true,
     "04 01 05 00 C8 80 81 14 02 03 00 20 03 04 05 00 1E 00 10 70", 2, 0, "2,0,0,0,1,2003,3840,2160",
     kSignalDefault},
    {"tlv: SCDC before its signal item", true, "04 02 03 00 20 03 01 05 00 C0 00 00 00", 2, 0,
     "2,0,-1,-1,-1,2000,-1,-1", kSignalDefault},
    {"tlv: item of length 0 ends the reply", true, "04 01 00 01 05 00 C0 00 00 00", 2, 0, kSignalDefault,
     kSignalDefault},
    {"tlv: item past the end", true, "04 01 05 01 C0 00", 2, 0, kSignalDefault, kSignalDefault},
    {"tlv: good item, then one past the end", true, "04 01 05 00 C0 00 00 00 01 05 01 C0", 2, 0,
     "2,0,-1,-1,-1,2000,-1,-1", kSignalDefault},
    {"tlv: SCDC of 5 bytes skipped", true,
     "04 01 05 00 C0 00 00 00 02 06 00 11 22 33 44 55 04 05 00 1E 00 10 70", 2, 0, "2,0,-1,-1,-1,2000,3840,2160",
     kSignalDefault},
    {"tlv: SCDC of 4 bytes", true, "04 01 05 00 C0 00 00 00 02 05 00 11 22 33 44", 2, 0,
     "2,0,-1,-1,-1,11223344,-1,-1", kSignalDefault},
    {"tlv: port beyond the list", true, "04 01 05 02 C0 00 00 00", 2, 0, kSignalDefault, kSignalDefault},
    {"tlv: signal item of 5 data bytes", true, "04 01 06 00 C0 00 00 00 00 01 02 01 A0", 2, 0, kSignalDefault,
     "3,1,-1,-1,-1,2000,-1,-1"},
    {"tlv: resolution of 3 bytes", true, "04 01 05 00 C0 00 00 00 04 04 00 1E 00 10", 2, 0,
     "2,0,-1,-1,-1,2000,-1,-1", kSignalDefault},
    {"tlv: unknown tag skipped", true, "04 07 02 00 AA 01 05 01 A0 00 00 00", 2, 0, kSignalDefault,
     "3,1,-1,-1,-1,2000,-1,-1"},
    {"tlv: no signal", true, "04 01 05 00 40 80 80 22", 2, 0, kSignalDefault, kSignalDefault},
    {"tlv: TMDS code above 3", true, "04 01 05 01 EE 83 84 00", 2, 0, kSignalDefault, "2,1,-1,3,-1,2000,-1,-1"},
    {"tlv: format byte only", true, "04", 2, 0, kSignalDefault, kSignalDefault},
};

// status,hdcp,sink,cs,cd
const PortCase kDisplayCases[] = {
    {"tlv: port 2 HDMI, 4K60 and 8K", true, "04 01 02 01 C6", 2, 0, kDisplayDefault, "2,0,6,-1,-1"},
    {"old: HDMI; DVI with HDCP", false, "C1 A2", 2, 0, "2,0,-1,1,0", "3,1,-1,2,0"},
    {"old: one byte for two ports", false, "C1", 2, -2, kDisplayDefault, kDisplayDefault},
    {"tlv: both ports", true, "04 01 05 00 E2 07 03 22 01 05 01 A0 01 00 14", 2, 0, "2,2,2,7,3", "3,1,0,1,0"},
    {"tlv: ability bytes keep bits 0-2", true, "04 01 04 00 CF FF F8", 2, 0, "2,0,7,7,0", kDisplayDefault},
    {"tlv: tags 2 and 3 skipped", true, "04 02 02 00 11 03 01 01 01 02 00 C1", 2, 0, "2,0,1,-1,-1",
     kDisplayDefault},
    {"tlv: item of length 0 ends the reply", true, "04 01 00 01 02 00 C1", 2, 0, kDisplayDefault, kDisplayDefault},
    {"tlv: item past the end", true, "04 01 05 00 C1 00", 2, 0, kDisplayDefault, kDisplayDefault},
    {"tlv: item of 5 data bytes", true, "04 01 06 00 C1 00 00 00 00", 2, 0, kDisplayDefault, kDisplayDefault},
    {"tlv: no display", true, "04 01 05 00 41 07 07 22", 2, 0, kDisplayDefault, kDisplayDefault},
    {"tlv: unknown tag skipped", true, "04 09 01 01 01 02 01 E4", 2, 0, kDisplayDefault, "2,1,4,-1,-1"},
};

// Numbers the rows for the same reason as in the attribute table; the checks print the row's own
// name when they fail.
std::string case_name(const ::testing::TestParamInfo<PortCase> &i) { return "case" + std::to_string(i.index); }

class SignalDecode : public ::testing::TestWithParam<PortCase> {};

TEST_P(SignalDecode, RecordsAsTheReplySays)
{
    const PortCase &c = GetParam();
    const std::vector<u8> reply = hex(c.bytes);
    std::vector<OKL_XBAR_OBJ_INPUT_SIGNAL> list(c.obj_number);
    for (u16 i = 0; i < c.obj_number; ++i) {
        // The ids 7 and 8 differ from the list indexes 0 and 1, so a decoder that took the port
        // byte of an item for an id would miss its record. The checks at the end also show that
        // the ids outlive the reset and the decode.
        list[i].port_id = 7 + i;
        okl_xbar_set_insignalObj_default(&list[i]);
    }
    const int rc = c.tlv ? okl_xbar_get_card_input_signal_infor_newprtl(4, list.data(), reply.data(), reply.size(),
                                                                        c.obj_number)
                         : okl_xbar_get_card_input_signal_infor_oldprtl(4, list.data(), reply.data(), reply.size(),
                                                                        c.obj_number);
    EXPECT_EQ(c.rc, rc) << c.name;
    EXPECT_EQ(c.port1, signal_text(list[0])) << c.name;
    EXPECT_EQ(c.port2, signal_text(list[1])) << c.name;
    EXPECT_EQ(7u, list[0].port_id);
    EXPECT_EQ(8u, list[1].port_id);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalDecode, ::testing::ValuesIn(kSignalCases), case_name);

// Shares the row type with the signal suite but needs a class of its own: a table is bound to the
// fixture name, and signal rows would otherwise run through the display decoders as well.
class DisplayDecode : public ::testing::TestWithParam<PortCase> {};

TEST_P(DisplayDecode, RecordsAsTheReplySays)
{
    const PortCase &c = GetParam();
    const std::vector<u8> reply = hex(c.bytes);
    std::vector<OKL_XBAR_OBJ_OUTPUT_DISPLAY> list(c.obj_number);
    for (u16 i = 0; i < c.obj_number; ++i) {
        // The caller assigns the id, and it has to survive both the reset and the decode.
        list[i].port_id = 19 + i;
        okl_xbar_set_outdisplayObj_default(&list[i]);
    }
    const int rc = c.tlv ? okl_xbar_get_card_output_display_infor_newprtl(10, list.data(), reply.data(),
                                                                          reply.size(), c.obj_number)
                         : okl_xbar_get_card_output_display_infor_oldprtl(10, list.data(), reply.data(),
                                                                          reply.size(), c.obj_number);
    EXPECT_EQ(c.rc, rc) << c.name;
    EXPECT_EQ(c.port1, display_text(list[0])) << c.name;
    EXPECT_EQ(c.port2, display_text(list[1])) << c.name;
    EXPECT_EQ(19u, list[0].port_id);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayDecode, ::testing::ValuesIn(kDisplayCases), case_name);

TEST(ProbeDecode, PortItemDecodersAndBadArguments)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    okl_xbar_set_insignalObj_default(&s);
    // One buffer serves several items: C0 is a signal byte, and the 20 03 after it is read as an
    // SCDC value.
    const std::vector<u8> d = hex("C0 20 03 00 00");
    // The item decoders get the data without its port byte, so length 5 here is the item of length
    // 6 in the table. There the reply decoder passes over it and goes on with the next item.
    EXPECT_EQ(-9, okl_xbar_check_insignal_information_newprtl_tag1(1, &s, d.data(), 5));
    EXPECT_EQ(-9, okl_xbar_check_insignal_information_newprtl_tag1(1, &s, d.data(), 0));
    // An SCDC value is taken only once the record has a signal. This call returns 0 but leaves
    // 0x2000; after C0 has set the signal, the same bytes give 0x2003. The order of items in a
    // reply therefore matters.
    EXPECT_EQ(0, okl_xbar_check_insignal_information_newprtl_tag2(1, &s, d.data() + 1, 2));
    EXPECT_EQ(0x2000u, s.scdc_value) << "no signal yet";
    EXPECT_EQ(0, okl_xbar_check_insignal_information_newprtl_tag1(1, &s, d.data(), 1));
    EXPECT_EQ(0, okl_xbar_check_insignal_information_newprtl_tag2(1, &s, d.data() + 1, 2));
    EXPECT_EQ(0x2003u, s.scdc_value);
    EXPECT_EQ(-9, okl_xbar_check_insignal_information_newprtl_tag2(1, &s, d.data(), 5));
    // Three bytes are too few for a width and a height, so in the table such an item leaves both
    // at -1.
    EXPECT_EQ(-9, okl_xbar_check_insignal_information_newprtl_tag4(1, &s, d.data(), 3));
    EXPECT_EQ(-2, okl_xbar_check_insignal_information_newprtl_tag1(1, nullptr, d.data(), 1));

    OKL_XBAR_OBJ_OUTPUT_DISPLAY o{};
    okl_xbar_set_outdisplayObj_default(&o);
    EXPECT_EQ(-9, okl_xbar_check_outdisplay_information_newprtl_tag1(1, &o, d.data(), 5));
    EXPECT_EQ(-2, okl_xbar_check_outdisplay_information_newprtl_tag1(1, nullptr, d.data(), 1));

    OKL_XBAR_OBJ_INPUT_SIGNAL two[2]{};
    OKL_XBAR_OBJ_OUTPUT_DISPLAY twod[2]{};
    EXPECT_EQ(-2, okl_xbar_get_card_input_signal_infor_oldprtl(1, nullptr, d.data(), 2, 2));
    EXPECT_EQ(-2, okl_xbar_get_card_input_signal_infor_oldprtl(1, two, nullptr, 2, 2));
    // One byte for one port would match in count, so the refusal comes from the port number alone.
    EXPECT_EQ(-2, okl_xbar_get_card_input_signal_infor_oldprtl(1, two, d.data(), 1, 1)) << "at least two ports";
    EXPECT_EQ(-2, okl_xbar_get_card_input_signal_infor_newprtl(1, two, nullptr, 2, 2));
    EXPECT_EQ(-2, okl_xbar_get_card_output_display_infor_oldprtl(1, twod, d.data(), 3, 2));
    EXPECT_EQ(-2, okl_xbar_get_card_output_display_infor_newprtl(1, nullptr, d.data(), 2, 2));
}

TEST(ProbeRead, NullArgumentsAreRefusedBeforeAnythingIsAsked)
{
    // Real records are passed, so the null first argument is the one cause of the -2.
    OKL_XBAR_OBJ_CARD card{};
    OKL_XBAR_OBJ_INPUT_SIGNAL sig[2]{};
    OKL_XBAR_OBJ_OUTPUT_DISPLAY disp[2]{};
    EXPECT_EQ(-2, okl_xbar_get_card_information_fromHW(nullptr, 1, &card));
    EXPECT_EQ(-2, okl_xbar_get_card_input_signal_information_fromHW(nullptr, 1, sig, 2));
    EXPECT_EQ(-2, okl_xbar_get_card_output_display_information_fromHW(nullptr, 1, disp, 2));
    EXPECT_EQ(-2, okl_xbar_refresh_card_seamless_information(nullptr, 1));
}

}  // namespace
