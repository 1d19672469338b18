// Card network status query: how many data bytes a reply carried; ports of the port
// parameter services mapped to slots.
#include <gtest/gtest.h>

#include "hw_fake_card.h"
#include "okl_inner_prtl_form.h"
#include "okl_xbar_dll_for_app.h"

namespace {

struct CountCase {
    const char *what;
    Bytes reply;
    // Limit handed to the query. One byte is accepted with a limit of 0, but three decoded bytes
    // are refused with a limit of 2.
    u8 room;
    int result;
    int count;
};

TEST(NetStatusQuery, ReportsTheDecodedByteCount)
{
    FakeCard card;
    // After five leading bytes, each decoded byte takes two reply bytes: eight give 4, ten give 5.
    // Of three, the unpaired last one is dropped, giving 1, but a single byte counts as one raw
    // byte.
    const CountCase cases[] = {
        {"address", card_frame(0x22, {0xFA, 0, 5, 2, 0, 0xC0, 0x00, 0xA0, 0x08, 0x00, 0x01, 0x60, 0x05}), 27, 0, 4},
        {"MAC cut to four bytes", card_frame(0x22, {0xFA, 0, 3, 2, 0, 0, 0, 0x10, 0x0C, 0x90, 0x01, 0, 0}), 27, 0, 4},
        {"odd nibble count", card_frame(0x22, {0xFA, 0, 5, 2, 0, 0xC0, 0x00, 0xA0}), 27, 0, 1},
        {"raw byte", card_frame(0x22, {0xFA, 0, 4, 2, 0, 0x06}), 0, 0, 1},
        {"port reply of five bytes", card_frame(0x22, {0xFA, 0, 8, 2, 0, 0, 0, 0, 1, 0x10, 0x08, 0x90, 0x0A, 0, 7}),
         27, 0, 5},
        {"refused", card_frame(0x22, {0xF2, 0, 5, 2, 0, 0x10, 0x01}), 27, em_err_inprtl_com_nosup, 0},
        {"no item", card_frame(0x22, {0xFA, 0, 5, 2, 0}), 27, em_err_inprtl_com_nosup, 0},
        {"over the buffer", card_frame(0x22, {0xFA, 0, 5, 2, 0, 1, 1, 2, 2, 3, 3}), 2, em_err_inparam, 0},
        {"silence", {}, 27, em_err_inprtl_timeout, 0},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        u8 buf[27];
        // A value no case expects, so the failing cases prove that the count is set to 0 and not
        // left alone.
        u8 got = 0xEE;
        EXPECT_EQ(okl_inner_prtl_gen2_net_staus_get_len(5, 0, buf, c.room, 0xFF, &got), c.result) << c.what;
        EXPECT_EQ(got, c.count) << c.what;
    }
    // The length output is optional.
    card.reply(card_frame(0x22, {0xFA, 0, 4, 2, 0, 0x04}));
    // A limit of 0 suits a one-byte target, which receives the raw byte.
    u8 type = 0;
    EXPECT_EQ(okl_inner_prtl_gen2_net_staus_get_len(4, 0, &type, 0, 0xFF, nullptr), 0);
    EXPECT_EQ(type, 4);
}

TEST(PortParameterPorts, MapToSlots)
{
    OBJ_OKL_XBAR_HANDLE h{};
    h.devtype = 34;
    h.slot_number = 17;
    // Two ports share a slot, so 33 and 34 give (34 + 1) / 2 = 17, rounded down. Above the
    // device's ports only 405-406, 409-410 and 500-599 map; the gaps give -2.
    const struct {
        u32 port;
        int slot;
    } cases[] = {{1, 1},    {2, 1},    {33, 17},  {34, 17},  {35, -2},  {0, -2},  {405, 19}, {406, 19},
                 {407, -2}, {408, -2}, {409, 20}, {410, 20}, {411, -2}, {499, -2}, {500, 18}, {599, 18},
                 {600, -2}};
    for (const auto &c : cases)
        EXPECT_EQ(okl_xbar_port_paramter_check_port_slod_id(&h, c.port), c.slot) << c.port;
    // The limit follows the handle: with 16 ports, 16 is the last valid one.
    h.devtype = 16;
    h.slot_number = 8;
    EXPECT_EQ(okl_xbar_port_paramter_check_port_slod_id(&h, 16), 8);
    EXPECT_EQ(okl_xbar_port_paramter_check_port_slod_id(&h, 17), -2);
    EXPECT_EQ(okl_xbar_port_paramter_check_port_slod_id(nullptr, 1), -2);
}

}  // namespace
