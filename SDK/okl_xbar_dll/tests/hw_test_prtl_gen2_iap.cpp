// Second-generation services and firmware-update orders over a scripted card.
#include <gtest/gtest.h>

#include "hw_fake_card.h"
#include "okl_inner_prtl_form.h"

namespace {

// Exercises the order 0x22 network and query calls and the order 0x20 update calls over a
// FakeCard, from queued reply to result code and exact request bytes. Multi-byte values travel as
// byte halves, high half first and left in place, so 0x45 is sent as 0x40, 0x05. The position of
// the status byte differs between calls: a configuration reply opens with it, while most update
// replies put a sub byte before it. Reset waits for no answer, so its test has to wait for the
// card to hear the frames.
class Gen2 : public ::testing::Test {
protected:
    FakeCard card;
};

// Takes the check byte from the library's own sum, so these comparisons prove the frame's contents
// and not the sum itself.
Bytes summed(Bytes f)
{
    f.push_back(okl_inprtl_count_rong(f.data(), static_cast<u16>(f.size())));
    return f;
}

TEST_F(Gen2, ConfigureFrames)
{
    const u8 mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    card.reply(card_frame(0x22, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, mac, 6), 0);
    // The length 0x10 is four leading bytes plus twelve halves for the six address bytes; 0x11
    // becomes 0x10, 0x01.
    EXPECT_EQ(card.last_request(), summed({0xEB, 0x5F, 0x22, 0x10, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01,
                                           0x20, 0x02, 0x30, 0x03, 0x40, 0x04, 0x50, 0x05}));

    const u8 op = 1;
    card.reply(card_frame(0x22, {0xFA}));
    // A count of 0 does not mean no data: one byte is read through the pointer and sent whole, so
    // the pointer must still be valid.
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(9, 0, &op, 0), 0);
    EXPECT_EQ(card.last_request(), summed({0xEB, 0x5F, 0x22, 0x05, 0x09, 0x02, 0x00, 0x00, 0x01}));

    card.reply(card_frame(0x22, {0xF1}));
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, mac, 6), em_err_inprtl_com_nosup);
    card.reply(card_frame(0x20, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, mac, 6), em_err_inprtl_format);
}

TEST_F(Gen2, ConfigureDataOverTheFrameLimitIsRefused)
{
    const Bytes big(OKL_INPRTL_GEN2_NETBUF_MAX + 1, 0x11);
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, big.data(), static_cast<u8>(big.size())), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, nullptr, 6), em_err_inparam);
    EXPECT_TRUE(card.requests().empty());

    card.reply(card_frame(0x22, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_gen2_net_cfg(3, 0, big.data(), OKL_INPRTL_GEN2_NETBUF_MAX), 0);
    // 4 header bytes + 4 leading bytes + 2 * 27 halves + 1 check byte = 63, so the limit is 27
    // data bytes; 28 would make 65.
    EXPECT_EQ(card.last_request().size(), 63u);
}

// room is only the size told to the call; the real buffer has four bytes in each row.
struct StatusGetCase {
    const char *what;
    Bytes reply;
    u8 room;
    int result;
    Bytes value;
};

TEST_F(Gen2, StatusReplies)
{
    // Item bytes start at byte 9 (after the status and four echo bytes).
    const StatusGetCase cases[] = {
        {"address", card_frame(0x22, {0xFA, 0, 5, 2, 0, 0xC0, 0x00, 0xA0, 0x08, 0x00, 0x01, 0x60, 0x05}), 4, 0,
         {0xC0, 0xA8, 0x01, 0x65}},
        {"status 0xF3 still decoded", card_frame(0x22, {0xF3, 0, 5, 2, 0, 0x10, 0x01}), 4, 0, {0x11}},
        {"refused 0xF2", card_frame(0x22, {0xF2, 0, 5, 2, 0, 0x10, 0x01}), 4, em_err_inprtl_com_nosup, {}},
        {"refused 0xF1", card_frame(0x22, {0xF1}), 4, em_err_inprtl_com_nosup, {}},
        {"no item", card_frame(0x22, {0xFA, 0, 5, 2, 0}), 4, em_err_inprtl_com_nosup, {}},
        {"item over the buffer", card_frame(0x22, {0xFA, 0, 5, 2, 0, 1, 1, 2, 2, 3, 3}), 2, em_err_inparam, {}},
        {"raw byte", card_frame(0x22, {0xFA, 0, 4, 2, 0, 0x04}), 0, 0, {0x04}},
        {"wrong order", card_frame(0x02, {0xFA, 0, 5, 2, 0, 0x10, 0x01}), 4, em_err_inprtl_format, {}},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        // Filled with 0xCC so that the failing rows can show nothing was stored, even when three
        // items arrive for a room of two.
        Bytes buf(4, 0xCC);
        EXPECT_EQ(okl_inner_prtl_gen2_net_staus_get(5, 0, buf.data(), c.room, 0xFF), c.result) << c.what;
        EXPECT_EQ(card.last_request(), summed({0xEB, 0x5F, 0x22, 0x05, 0x00, 0x05, 0x02, 0x00, 0x00})) << c.what;
        if (c.result == 0)
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.value.size()), c.value) << c.what;
        else
            EXPECT_EQ(buf, Bytes(4, 0xCC)) << c.what << ": buffer touched";
    }

    card.reply(card_frame(0x22, {0xFA, 0, 8, 2, 0, 0, 0, 0, 0x01, 0x10, 0x08}));
    u8 port[20];
    // A last argument of 0x0102 adds four halves to the request, 0x00, 0x01, 0x00, 0x02, raising
    // the length from 5 to 9. The value 0xFF used in the table adds none.
    EXPECT_EQ(okl_inner_prtl_gen2_net_staus_get(8, 0, port, sizeof(port), 0x0102), 0);
    EXPECT_EQ(card.last_request(),
              summed({0xEB, 0x5F, 0x22, 0x09, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(Bytes(port, port + 3), (Bytes{0x00, 0x01, 0x18}));
}

TEST_F(Gen2, ProbeAndInterruptQuery)
{
    card.reply(card_frame(0x22, {0x00, 0x00, 0x02}));
    // The result is the third payload byte, given only when the second is 0. A different second
    // byte or a missing third one gives -1, so callers must treat negative values as no answer.
    EXPECT_EQ(okl_inner_prtl_is_gen2card(), 2);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x22, 0x02, 0x00, 0x00, 0xA5}));
    card.reply(card_frame(0x22, {0x00, 0x01, 0x02}));
    EXPECT_EQ(okl_inner_prtl_is_gen2card(), -1);
    card.reply(card_frame(0x22, {0x00, 0x00}));
    EXPECT_EQ(okl_inner_prtl_is_gen2card(), -1);
    card.reply(card_frame(0x00, {0x00, 0x00, 0x02}));
    EXPECT_EQ(okl_inner_prtl_is_gen2card(), em_err_inprtl_format);
    card.reply({});
    EXPECT_EQ(okl_inner_prtl_is_gen2card(), em_err_inprtl_timeout);

    u8 buf[8];
    u16 len = 0;
    card.reply(card_frame(0x22, {0x00, 0x10, 0x01, 0x02}));
    EXPECT_EQ(okl_inner_prtl_get_irq_information(buf, sizeof(buf), &len), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x22, 0x02, 0x00, 0x10, 0xA5}));
    // The whole payload is handed over, including the two leading bytes 0x00, 0x10 that repeat the
    // request.
    EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0x00, 0x10, 0x01, 0x02}));
    card.reply(card_frame(0x22, Bytes(9, 0)));
    EXPECT_EQ(okl_inner_prtl_get_irq_information(buf, sizeof(buf), &len), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_get_irq_information(buf, 5, &len), em_err_inparam);
}

class Iap : public ::testing::Test {
protected:
    FakeCard card;
};

// One mode change: mode 1 enters and 0 leaves, and the expected result depends on both the mode
// and the state byte in the reply.
struct ModeCase {
    const char *what;
    u8 mode;
    Bytes reply;
    int result;
};

TEST_F(Iap, BootMode)
{
    // The reply holds the sub byte, a status and a state. Entering needs state 1, and state 0 has
    // its own code because the order was accepted but the card did not boot; leaving needs state
    // 0.
    const ModeCase cases[] = {
        {"enter", 1, card_frame(0x20, {0x00, 0xFA, 0x01}), 0},
        {"enter, not booted", 1, card_frame(0x20, {0x00, 0xFA, 0x00}), em_err_inprtl_com_unboot},
        {"enter, other", 1, card_frame(0x20, {0x00, 0xFA, 0x05}), em_err_inprtl_com_nosup},
        {"enter, refused", 1, card_frame(0x20, {0x00, 0xF1, 0x01}), em_err_inprtl_com_nosup},
        {"enter, no state byte", 1, card_frame(0x20, {0x00, 0xFA}), em_err_inprtl_com_nosup},
        {"leave", 0, card_frame(0x20, {0x00, 0xFA, 0x00}), 0},
        {"leave, short", 0, card_frame(0x20, {0x00}), em_err_inprtl_com_nosup},
        {"wrong sub", 1, card_frame(0x20, {0x01, 0xFA, 0x01}), em_err_inprtl_format},
        {"wrong order", 1, card_frame(0x22, {0x00, 0xFA, 0x01}), em_err_inprtl_format},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        EXPECT_EQ(okl_inner_prtl_update_set_mode(c.mode), c.result) << c.what;
        // Leaving is sent as 3, not as the 0 the caller passes.
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x02, 0x00, static_cast<u8>(c.mode == 1 ? 1 : 3), 0xA5}))
            << c.what;
    }
}

TEST_F(Iap, FileInformation)
{
    // This call maps statuses in its own way: 0xF9 means busy, and a refusal or a missing status
    // gives em_err_unknow where the mode call gives em_err_inprtl_com_nosup.
    const struct {
        Bytes reply;
        int result;
    } cases[] = {
        {card_frame(0x20, {0x01, 0xFA}), 0},
        {card_frame(0x20, {0x01, 0xF9}), em_err_inprtl_com_busy},
        {card_frame(0x20, {0x01, 0xF1}), em_err_unknow},
        {card_frame(0x20, {0x01}), em_err_unknow},
        {card_frame(0x20, {0x00, 0xFA}), em_err_inprtl_format},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        EXPECT_EQ(okl_inner_prtl_update_set_fileinfor(837, 0x1F2, 0x80), c.result);
        // 837 is 0x345 and fills eight halves ending 0x03, 0x40, 0x05; 0x1F2 fills four, 0x00,
        // 0x01, 0xF0, 0x02; 0x80 fills eight. With the sub byte that is 1 + 8 + 4 + 8 = 21 = 0x15.
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x15, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x40,
                                              0x05, 0x00, 0x01, 0xF0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x80, 0x00, 0xA5}));
    }
}

TEST_F(Iap, ResetIsSendOnly)
{
    EXPECT_EQ(okl_inner_prtl_update_reset(0), 0);
    EXPECT_EQ(okl_inner_prtl_update_reset(0x80), 0);
    // The calls do not wait for the card, so the test must, or the list of requests could still be
    // short.
    ASSERT_EQ(card.wait_requests(2), 2u);
    const auto r = card.requests();
    EXPECT_EQ(r[0], (Bytes{0xEB, 0x5F, 0x20, 0x02, 0x03, 0x00, 0xA5}));
    // A nonzero argument is sent as eight halves after the sub byte, while 0 is sent as a single
    // byte in the shorter frame above.
    EXPECT_EQ(r[1], (Bytes{0xEB, 0x5F, 0x20, 0x09, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xA5}));
}

TEST_F(Iap, InformationDescriptorAndChipState)
{
    u8 buf[16];
    u16 len = 0;
    card.reply(card_frame(0x20, {0x04, 0x00, 0x01}));
    EXPECT_EQ(okl_inner_prtl_update_get_info(0, buf, sizeof(buf), &len), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x02, 0x04, 0x00, 0xA5}));
    // The sub byte 0x04 stays in the returned data, so the caller's own content starts after it.
    EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0x04, 0x00, 0x01}));
    card.reply(card_frame(0x22, {0x04, 0x00, 0x01}));
    EXPECT_EQ(okl_inner_prtl_update_get_info(0, buf, sizeof(buf), &len), em_err_inprtl_format);
    EXPECT_EQ(okl_inner_prtl_update_get_info(3, buf, sizeof(buf), &len), em_err_inparam);

    const u8 seg[4] = {1, 2, 3, 4};
    // Acceptance needs exactly three payload bytes, with 0xFA followed by 0x01. One extra byte is
    // refused even when the first three are right.
    const struct {
        Bytes reply;
        int result;
    } des[] = {
        {card_frame(0x20, {0x05, 0xFA, 0x01}), 0},
        {card_frame(0x20, {0x05, 0xFA, 0x02}), em_err_inprtl_com_noiap},
        {card_frame(0x20, {0x05, 0xF1, 0x01}), em_err_inprtl_com_nosup},
        {card_frame(0x20, {0x05, 0xFA, 0x01, 0x00}), em_err_inprtl_com_nosup},
        {card_frame(0x20, {0x05, 0xFA}), em_err_inprtl_com_nosup},
    };
    for (const auto &c : des) {
        card.reply(c.reply);
        // The byte count keeps growing over the loop, so each round measures from its own starting
        // point.
        const size_t before = card.bytes_heard();
        EXPECT_EQ(okl_inner_prtl_send_des_seg(4, seg), c.result);
        // The frame itself is 10 bytes, so 118 zeros follow it. The answer may arrive before the
        // card has counted the padding, hence the wait.
        EXPECT_EQ(card.wait_bytes(before + 128) - before, 128u) << "descriptor frames go out padded to 128 bytes";
        const Bytes head = {0xEB, 0x5F, 0x20, 0x05, 0x05, 1, 2, 3, 4, 0xA5};
        // The card hears the frame; the zero padding after it is line noise to it.
        EXPECT_EQ(card.last_request(), head);
    }
    EXPECT_EQ(okl_inner_prtl_send_des_seg(0, seg), em_err_inparam);
    // 4 header bytes + the sub byte + 123 + the check byte = 129, one over the 128-byte block. seg
    // has only 4 bytes, so the length must be refused before the data is read.
    EXPECT_EQ(okl_inner_prtl_send_des_seg(123, seg), em_err_inparam);

    bool_t state = 5;
    card.reply(card_frame(0x20, {0x06, 0xFA, 0x00}));
    EXPECT_EQ(okl_inner_prtl_query_subchip_state(&state), 0);
    // The sense is turned round: a reply byte of 0 gives state 1 and a reply byte of 1 gives state
    // 0. Other values are refused.
    EXPECT_EQ(state, 1);
    card.reply(card_frame(0x20, {0x06, 0xFA, 0x01}));
    EXPECT_EQ(okl_inner_prtl_query_subchip_state(&state), 0);
    EXPECT_EQ(state, 0);
    card.reply(card_frame(0x20, {0x06, 0xFA, 0x02}));
    EXPECT_EQ(okl_inner_prtl_query_subchip_state(&state), em_err_inprtl_com_nosup);
}

TEST_F(Iap, SpeedAndBufferSizeLists)
{
    u8 ids[4];
    u16 n = 0;
    card.reply(card_frame(0x20, {0x0A, 0x00, 2, 6, 5, 4, 3}));
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed(ids, sizeof(ids), &n), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x02, 0x0A, 0x00, 0xA5}));
    // Five ids arrive but only four fit; the list is cut and the call still succeeds, unlike the
    // information calls, which refuse a payload larger than the buffer.
    EXPECT_EQ(Bytes(ids, ids + n), (Bytes{2, 6, 5, 4}));

    card.reply(card_frame(0x20, {0x08, 0x00}));
    EXPECT_EQ(okl_inner_prtl_update_get_buffer_size(ids, sizeof(ids), &n), em_err_inprtl_com_nosup);
    card.reply(card_frame(0x20, {0x08, 0x01, 2}));
    // The byte after the sub byte must be 0 in a list reply, and at least one id must follow it.
    EXPECT_EQ(okl_inner_prtl_update_get_buffer_size(ids, sizeof(ids), &n), em_err_inprtl_com_nosup);
    card.reply(card_frame(0x20, {0x08, 0x00, 2}));
    EXPECT_EQ(okl_inner_prtl_update_get_buffer_size(ids, sizeof(ids), &n), 0);
    EXPECT_EQ(n, 1);

    // Setting puts 0x01 where reading has 0x00, followed by the id, and the status comes back as
    // the second payload byte.
    card.reply(card_frame(0x20, {0x0A, 0xFA}));
    EXPECT_EQ(okl_inner_prtl_update_set_uart_speed(6), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x03, 0x0A, 0x01, 0x06, 0xA5}));
    card.reply(card_frame(0x20, {0x08, 0xF1}));
    EXPECT_EQ(okl_inner_prtl_update_set_buffer_size(2), em_err_inprtl_com_nosup);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x20, 0x03, 0x08, 0x01, 0x02, 0xA5}));
    card.reply({});
    EXPECT_EQ(okl_inner_prtl_update_set_buffer_size(2), em_err_inprtl_timeout);
}

TEST(IapTables, Lookups)
{
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_id(230400), 6);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_id(38400), 3);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_id(284000), 8);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_id(288000), 2);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_id(250), 2);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_value(11), 600000);
    // Lookups by id give -1 for 12 and, for buffer sizes, for 5, so the value must be checked
    // before it is used as a speed or a size.
    EXPECT_EQ(okl_inner_prtl_update_get_uart_speed_value(12), -1);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_buffer_size_id(4096), 2);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_buffer_size_id(2048), 0);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_buffer_size_value(4), 12288);
    EXPECT_EQ(okl_inner_prtl_update_get_uart_buffer_size_value(5), -1);
}

} // namespace
