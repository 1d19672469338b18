// Frame building, reply status, board attributes and the parameter service over a scripted
// card on a pseudo-terminal.
#include <gtest/gtest.h>

#include "hw_fake_card.h"
#include "okl_inner_prtl_form.h"
#include "okl_prtl_frame.h"

namespace {

// Checks how request frames are built and how replies become result codes, first on plain buffers
// and values, then through board-attribute and parameter calls. Those calls run over a FakeCard: a
// reply is queued, the call sends its request and reads the answer, and the test compares the
// result, the returned bytes and the request that was heard. Parameter replies repeat the sub
// byte, port and parameter number, and the value is accepted only when these match the request.
// Bad arguments must be refused before anything reaches the card.
Bytes frame_of(const u8 *buf, int len)
{
    return Bytes(buf, buf + len);
}

TEST(FrameBuilder, MovesDataBehindTheHeaderAndAddsTheCheck)
{
    u8 buf[16];
    // The filler shows where the first payload byte comes from: the frame holds 0x01 there, not
    // 0x77, so it is taken from the argument and buf[0] is only its place.
    memset(buf, 0x77, sizeof(buf));
    int len = oklprtl::add_head(buf, sizeof(buf), 0x5F, 0x14, 0x01, 1, oklprtl::Check::summed);
    EXPECT_EQ(frame_of(buf, len), (Bytes{0xEB, 0x5F, 0x14, 0x01, 0x01, 0x75}));

    // The previous call left header byte 0x5F in buf[1], so the data has to be written again
    // before each build. It then moves up four places, to buf[5].
    buf[1] = 0x01;
    len = oklprtl::add_head(buf, sizeof(buf), 0x5F, 0x0D, 0x01, 2, oklprtl::Check::constant);
    EXPECT_EQ(frame_of(buf, len), (Bytes{0xEB, 0x5F, 0x0D, 0x02, 0x01, 0x01, 0xA5}));

    // A frame whose bytes sum to 0xEB carries 0x14 instead.
    buf[1] = 0x00;
    // 0x5F + 0x22 + 0x02 + 0x68 + 0x00 = 0xEB, which as a check byte would look like the start of
    // a frame.
    len = oklprtl::add_head(buf, sizeof(buf), 0x5F, 0x22, 0x68, 2, oklprtl::Check::summed);
    ASSERT_EQ(len, 7);
    EXPECT_EQ(buf[6], 0x14);

    // 4 header bytes + 12 payload bytes + 1 check byte = 17, one more than the buffer holds, so no
    // frame is built and the length is 0. An empty payload is refused in the same way.
    EXPECT_EQ(oklprtl::add_head(buf, sizeof(buf), 0x5F, 0x00, 0x00, 12, oklprtl::Check::constant), 0);
    EXPECT_EQ(oklprtl::add_head(buf, sizeof(buf), 0x5F, 0x00, 0x00, 0, oklprtl::Check::constant), 0);
}

TEST(ReplyStatus, Table)
{
    // The results are plain numbers, so renumbering an error code fails here. Status bytes without
    // a code of their own, such as 0xF3 or 0xFF, share -7.
    const struct {
        u8 status;
        int result;
    } cases[] = {{0xFA, 0},   {0xF1, -10}, {0xF2, -14}, {0xF4, -15}, {0xF5, -16}, {0xF7, -17},
                 {0xF8, -18}, {0xF3, -7},  {0xF6, -7},  {0xF9, -7},  {0x00, -7},  {0xFF, -7}};
    for (const auto &c : cases)
        EXPECT_EQ(okl_inner_prtl_check_backflag(c.status), c.result) << std::hex << int(c.status);
}

class CardLink : public ::testing::Test {
protected:
    FakeCard card;
};

TEST_F(CardLink, NothingIsSentWithoutAPort)
{
    okl_inprtl_class_destroy();
    u8 buf[16];
    u16 len;
    // With the link down the two calls report different codes: board attributes say the object is
    // invalid, while a parameter read gives the same timeout as a silent card.
    EXPECT_EQ(okl_inner_prtl_get_boardattr(buf, sizeof(buf), &len), em_err_obj_invalid);
    EXPECT_EQ(okl_inner_prtl_get_parameter_value(1, 14, buf, sizeof(buf), &len), em_err_inprtl_timeout);
}

// room is both the size of the caller's buffer and the size told to the call.
struct AttrCase {
    const char *what;
    Bytes reply;
    u16 room;
    int result;
    Bytes payload;
};

TEST_F(CardLink, BoardAttributes)
{
    const Bytes block = {0x01, 0x2A, 0x13, 0x03, 0x05, 0x0E};
    // Two limits apply. A payload of 20 bytes is received but does not fit the caller's 16, giving
    // em_err_inparam; one of 130 bytes overflows the internal receive buffer first, giving
    // em_err_inprtl_dateflow although the caller has room for 200.
    const AttrCase cases[] = {
        {"good", card_frame(0x00, block), 16, 0, block},
        {"noise before the frame", [&] {
             // None of these bytes is 0xEB, so the receiver must skip them until the real start
             // byte arrives.
             Bytes b = {0x00, 0x13, 0x37};
             Bytes f = card_frame(0x00, block);
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }(), 16, 0, block},
        {"wrong order", card_frame(0x01, block), 16, em_err_inprtl_format, {}},
        {"payload over the buffer", card_frame(0x00, Bytes(20, 0x01)), 16, em_err_inparam, {}},
        {"frame over the receive buffer", card_frame(0x00, Bytes(130, 0x01)), 200, em_err_inprtl_dateflow, {}},
        {"empty payload", {0xEB, 0x5F, 0x00, 0x00, 0x5F}, 16, em_err_inprtl_com_nosup, {}},
        {"silence", {}, 16, em_err_inprtl_timeout, {}},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        Bytes buf(c.room, 0xCC);
        u16 len = 0;
        EXPECT_EQ(okl_inner_prtl_get_boardattr(buf.data(), c.room, &len), c.result) << c.what;
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5})) << c.what;
        if (c.result == 0) {
            ASSERT_EQ(len, c.payload.size()) << c.what;
            buf.resize(len);
            EXPECT_EQ(buf, c.payload) << c.what;
        }
    }
    u8 small[5];
    u16 len;
    const size_t heard = card.requests().size();
    EXPECT_EQ(okl_inner_prtl_get_boardattr(small, sizeof(small), &len), em_err_inparam);
    // The 16 is more than small holds; this works only because the null length pointer is refused
    // before anything is written.
    EXPECT_EQ(okl_inner_prtl_get_boardattr(small, 16, nullptr), em_err_inparam);
    EXPECT_EQ(card.requests().size(), heard) << "sent despite bad arguments";
}

// value is used by the read test only; the write test leaves it empty.
struct ParaCase {
    const char *what;
    Bytes reply;
    int result;
    Bytes value;
};

TEST_F(CardLink, ParameterGetValue)
{
    // The payload is sub byte 0x00, port, parameter and then the value, so 0x0E repeats parameter
    // 14 and the value starts at byte 7 of the frame. A reply too long for the receive buffer ends
    // as a timeout here, not as the overflow code that board attributes give.
    const ParaCase cases[] = {
        {"good", card_frame(0x80, {0x00, 0x01, 0x0E, 0x02}), 0, {0x02}},
        {"two value bytes", card_frame(0x80, {0x00, 0x01, 0x0E, 0x05, 0x10}), 0, {0x05, 0x10}},
        {"no value", card_frame(0x80, {0x00, 0x01, 0x0E}), em_err_inprtl_com_nosup, {}},
        {"more than the buffer", card_frame(0x80, {0x00, 0x01, 0x0E, 1, 2, 3, 4, 5}), em_err_inparam, {}},
        {"wrong port echo", card_frame(0x80, {0x00, 0x02, 0x0E, 0x02}), em_err_inprtl_format, {}},
        {"wrong parameter echo", card_frame(0x80, {0x00, 0x01, 0x0F, 0x02}), em_err_inprtl_format, {}},
        {"wrong sub echo", card_frame(0x80, {0x01, 0x01, 0x0E, 0x02}), em_err_inprtl_format, {}},
        {"wrong order", card_frame(0x12, {0x00, 0x01, 0x0E, 0x02}), em_err_inprtl_format, {}},
        {"over the receive buffer", card_frame(0x80, Bytes(80, 0x00)), em_err_inprtl_timeout, {}},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        u8 buf[4] = {0xCC, 0xCC, 0xCC, 0xCC};
        u16 len = 0;
        EXPECT_EQ(okl_inner_prtl_get_parameter_value(1, 14, buf, sizeof(buf), &len), c.result) << c.what;
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x03, 0x00, 0x01, 0x0E, 0xA5})) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(Bytes(buf, buf + len), c.value) << c.what;
        }
    }
}

TEST_F(CardLink, ParameterSetValue)
{
    // The status may come first in the payload, at byte 4, or after the three repeated bytes, at
    // byte 7. In the second form the repeated bytes must match. The last row is 4 + 5 + 1 = 10
    // bytes, one over the receive buffer.
    const ParaCase cases[] = {
        {"accepted at byte 4", card_frame(0x80, {0xFA, 0x00, 0x33, 0x00}), 0, {}},
        {"accepted at byte 7", card_frame(0x80, {0x01, 0x01, 0x0E, 0xFA}), 0, {}},
        {"byte 7 for another id", card_frame(0x80, {0x01, 0x01, 0x0F, 0xFA}), em_err_inprtl_format, {}},
        {"refused", card_frame(0x80, {0x01, 0x01, 0x0E, 0xF1}), em_err_inprtl_com_nosup, {}},
        {"short, no status at byte 7", card_frame(0x80, {0x01, 0x01}), em_err_inprtl_com_nosup, {}},
        {"wrong order", card_frame(0x81, {0xFA}), em_err_inprtl_format, {}},
        {"longer than the 9-byte receive buffer", card_frame(0x80, {0xFA, 0, 0, 0, 0}), em_err_inprtl_timeout, {}},
    };
    const u8 value[] = {0x05, 0x10};
    for (const auto &c : cases) {
        card.reply(c.reply);
        EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, value, 2), c.result) << c.what;
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x05, 0x01, 0x01, 0x0E, 0x05, 0x10, 0xA5}))
            << c.what;
    }
}

TEST_F(CardLink, ParameterSetValueLongerThanTheRequestFrameIsRefused)
{
    Bytes value(OKL_INPRTL_PARA_SET_MAX + 1, 0x01);
    EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, value.data(), static_cast<u16>(value.size())),
              em_err_inparam);
    // Adding the three leading bytes to 0xFFFF in 16 bits would wrap round to 2, so this length
    // guards the limit check against overflow.
    EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, value.data(), 0xFFFF), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, value.data(), 0), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, nullptr, 1), em_err_inparam);
    EXPECT_TRUE(card.requests().empty());

    // The largest value still fits a 64-byte frame.
    card.reply(card_frame(0x80, {0xFA}));
    value.pop_back();
    EXPECT_EQ(okl_inner_prtl_set_parameter_value(1, 14, value.data(), static_cast<u16>(value.size())), 0);
    // 4 header bytes, the sub byte, port and parameter, the value and the check byte make 64,
    // which leaves 56 bytes for the value.
    EXPECT_EQ(card.last_request().size(), 64u);
}

TEST_F(CardLink, ParameterDetailListAttributeAndStep)
{
    u8 buf[34];
    u16 len = 0;
    // The limit is exclusive: 150 is refused without a request, and 151, sent as 0x97, is the
    // first number accepted.
    EXPECT_EQ(okl_inner_prtl_get_parameter_greater_than150_detail_info(2, 150, buf, sizeof(buf)), em_err_inparam);
    EXPECT_TRUE(card.requests().empty());

    card.reply(card_frame(0x80, {0x02, 0x02, 0x97, 'N', 'a', 'm', 'e'}));
    EXPECT_EQ(okl_inner_prtl_get_parameter_greater_than150_detail_info(2, 151, buf, sizeof(buf)), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x03, 0x02, 0x02, 0x97, 0xA5}));
    EXPECT_EQ(memcmp(buf, "Name", 4), 0);

    card.reply(card_frame(0x80, {0x06, 0x01, 14, 20, 81}));
    EXPECT_EQ(okl_inner_prtl_get_parameter_list(1, buf, sizeof(buf), &len), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x02, 0x06, 0x01, 0xA5}));
    // The sub byte and port are stripped, so len counts only the parameter numbers.
    EXPECT_EQ(Bytes(buf, buf + len), (Bytes{14, 20, 81}));

    // A list with no entries is reported as not supported, so a caller never gets success with a
    // length of 0 here.
    card.reply(card_frame(0x80, {0x06, 0x01}));
    EXPECT_EQ(okl_inner_prtl_get_parameter_list(1, buf, sizeof(buf), &len), em_err_inprtl_com_nosup);
    card.reply(card_frame(0x80, {0x06, 0x00, 14}));
    EXPECT_EQ(okl_inner_prtl_get_parameter_list(1, buf, sizeof(buf), &len), em_err_inprtl_format);

    card.reply(card_frame(0x80, {0x07, 0x01, 0x0E, 0x09, 0x01}));
    EXPECT_EQ(okl_inner_prtl_get_parameter_attribute(1, 14, buf, sizeof(buf), &len), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x03, 0x07, 0x01, 0x0E, 0xA5}));
    EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0x09, 0x01}));

    card.reply(card_frame(0x80, {0x03, 0x01, 0x15, 0xFA}));
    EXPECT_EQ(okl_inner_prtl_set_parameter_value_plus_or_reduce_1(1, 0x15, 1), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x80, 0x04, 0x03, 0x01, 0x15, 0x01, 0xA5}));
    card.reply(card_frame(0x80, {0x03, 0x01, 0x16, 0xFA}));
    EXPECT_EQ(okl_inner_prtl_set_parameter_value_plus_or_reduce_1(1, 0x15, 1), em_err_inprtl_format);
    // Unlike setting a value, a step takes its status only from byte 7, after the repeated bytes.
    // A bare 0xFA at byte 4 does not count as accepted.
    card.reply(card_frame(0x80, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_set_parameter_value_plus_or_reduce_1(1, 0x15, 1), em_err_inprtl_com_nosup);
}

TEST_F(CardLink, ParameterSilenceIsATimeout)
{
    u8 buf[8];
    u16 len;
    // No reply was queued at all, which the card treats like an empty one.
    EXPECT_EQ(okl_inner_prtl_get_parameter_value(1, 14, buf, sizeof(buf), &len), em_err_inprtl_timeout);
}

} // namespace
