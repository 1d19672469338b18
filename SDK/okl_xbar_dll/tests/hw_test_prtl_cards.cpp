// Input-card and output-card orders over a scripted card on a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>

#include "hw_fake_card.h"
#include "okl_inner_prtl_form.h"

namespace {

// Drives the input-card and output-card calls against a FakeCard that answers with queued bytes
// and keeps the requests it hears. A test queues the reply first, because most calls send and then
// wait for the answer before returning; it then checks the result code, the decoded data and the
// exact request bytes. Frames run 0xEB, 0x5F, order, payload length, payload, check byte. The
// calls take no link handle but share one link, which okl_inprtl_class_destroy takes down, so a
// test that destroys it must do so after its other traffic.
class Cards : public ::testing::Test {
protected:
    size_t heard() { return card.requests().size(); }
    FakeCard card;
};

// The check byte is given as a literal, so the expected frame does not depend on the library's own
// sum.
Bytes with_check(Bytes f, u8 check)
{
    f.push_back(check);
    return f;
}

// One scripted reply and the result it must give. An empty reply stands for a card that stays
// silent, and what names the row when it fails.
struct StatusCase {
    const char *what;
    Bytes reply;
    int result;
};

TEST_F(Cards, FactoryReset)
{
    // The wrong-order row uses 0x04, the order of the output card, so a well-formed answer from
    // the other kind of card must still be refused.
    const StatusCase in_cases[] = {
        {"accepted", card_frame(0x14, {0xFA}), 0},
        {"refused", card_frame(0x14, {0xF1}), em_err_inprtl_com_nosup},
        {"wrong order", card_frame(0x04, {0xFA}), em_err_inprtl_format},
        {"no status byte", {0xEB, 0x5F, 0x14, 0x00, 0x73}, em_err_inprtl_com_nosup},
        // A start byte inside the reply restarts reception; the rest never completes.
        {"0xEB inside", {0xEB, 0x5F, 0x14, 0x01, 0xEB, 0xFA}, em_err_inprtl_timeout},
        {"silence", {}, em_err_inprtl_timeout},
    };
    for (const auto &c : in_cases) {
        card.reply(c.reply);
        EXPECT_EQ(okl_inner_prtl_incard_factory(1), c.result) << c.what;
        // The check is the sum of the bytes after 0xEB: 0x5F + 0x14 + 0x01 + 0x01 = 0x75. The
        // output-card request below ends in the constant 0xA5 instead.
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x14, 0x01, 0x01, 0x75})) << c.what;
    }
    card.reply(card_frame(0x04, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_outcard_factory(1), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x04, 0x01, 0x01, 0xA5}));
    card.reply(card_frame(0x14, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_outcard_factory(1), em_err_inprtl_format);
}

using InfoFn = std::function<OKL_ERROR(u8 *, u16, u16 *)>;

// room is the buffer size told to the call, and payload is compared only in rows whose result is
// 0.
struct InfoCase {
    const char *what;
    Bytes reply;
    u16 room;
    int result;
    Bytes payload;
};

// Runs one table for both information calls, since they differ only in order and check byte.
// Passing the other card's order as other_order proves the reply's order is compared with the one
// asked for.
void check_info(FakeCard &card, const InfoFn &fn, const Bytes &request, u8 order, u8 other_order)
{
    const InfoCase cases[] = {
        {"old layout", card_frame(order, {0xA1, 0x00}), 16, 0, {0xA1, 0x00}},
        {"tag layout", card_frame(order, {0x04, 0x01, 0x05, 0x00, 0xE9, 0x85, 0x82, 0x22}), 16, 0,
         {0x04, 0x01, 0x05, 0x00, 0xE9, 0x85, 0x82, 0x22}},
        {"other order", card_frame(other_order, {0xA1, 0x00}), 16, em_err_inprtl_format, {}},
        {"payload over the buffer", card_frame(order, Bytes(12, 0x80)), 8, em_err_inparam, {}},
        {"empty payload", {0xEB, 0x5F, order, 0x00, 0x00}, 16, em_err_inprtl_com_nosup, {}},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        Bytes buf(c.room, 0xCC);
        u16 len = 0;
        EXPECT_EQ(fn(buf.data(), c.room, &len), c.result) << c.what;
        EXPECT_EQ(card.last_request(), request) << c.what;
        if (c.result == 0) {
            // Cutting the buffer to the reported length makes one comparison cover both: a len
            // that is too long leaves 0xCC bytes in the result.
            buf.resize(len);
            EXPECT_EQ(buf, c.payload) << c.what;
        }
    }
    // Arguments are checked before anything is sent: a buffer of 5 bytes or a null one must leave
    // the request count as it was. A payload too big for a larger buffer is found only once the
    // reply is in.
    const size_t before = card.requests().size();
    u8 small[5];
    u16 len;
    EXPECT_EQ(fn(small, sizeof(small), &len), em_err_inparam);
    EXPECT_EQ(fn(nullptr, 16, &len), em_err_inparam);
    EXPECT_EQ(card.requests().size(), before);
}

TEST_F(Cards, SignalAndDisplayInformation)
{
    check_info(card, okl_inner_prtl_get_insignal_information,
               with_check({0xEB, 0x5F, 0x12, 0x01, 0x01}, 0x73), 0x12, 0x02);
    check_info(card, okl_inner_prtl_get_outdisplay_information, {0xEB, 0x5F, 0x02, 0x01, 0x01, 0xA5}, 0x02, 0x12);
}

// Block frames of an EDID as a card sends them: sub byte, block number, 64 bytes nibble-split.
std::vector<Bytes> edid_frames(u8 order, const Bytes &edid, u8 com_len = 0x82)
{
    // Reads all four blocks, so edid must hold at least 256 bytes.
    std::vector<Bytes> frames;
    for (int b = 0; b < 4; ++b) {
        Bytes payload = {0x00, static_cast<u8>(b)};
        for (int i = 0; i < 64; ++i) {
            // The high half stays in place: 0x8A goes out as 0x80, 0x0A. One half of each sent
            // byte is zero, so EDID data can never look like the start byte 0xEB.
            payload.push_back(edid[64 * b + i] & 0xF0);
            payload.push_back(edid[64 * b + i] & 0x0F);
        }
        // 2 + 2 * 64 = 130 = 0x82, so the default leaves the payload whole; 0x81 drops the last
        // low half and makes a malformed block.
        payload.resize(com_len, 0);
        frames.push_back(card_frame(order, payload));
    }
    return frames;
}

Bytes test_edid()
{
    Bytes e(256);
    // 7 is odd, so the 256 bytes are all different and a block stored at the wrong offset shows
    // up; byte 0 is 3 and byte 64 is 195.
    for (int i = 0; i < 256; ++i)
        e[i] = static_cast<u8>(i * 7 + 3);
    return e;
}

// Puts the frames back to back in a single reply, because one EDID read request is answered by
// several block frames.
Bytes join(const std::vector<Bytes> &frames, size_t count)
{
    Bytes all;
    for (size_t i = 0; i < count && i < frames.size(); ++i)
        all.insert(all.end(), frames[i].begin(), frames[i].end());
    return all;
}

TEST_F(Cards, EdidReadFourBlocks)
{
    const Bytes edid = test_edid();
    card.reply(join(edid_frames(0x1A, edid), 4));
    Bytes buf(256, 0);
    EXPECT_EQ(okl_inner_prtl_get_in_edid(2, buf.data(), 256), 0);
    EXPECT_EQ(buf, edid);
    EXPECT_EQ(card.last_request(), with_check({0xEB, 0x5F, 0x1A, 0x01, 0x02}, 0x7C));

    card.reply(join(edid_frames(0x01, edid), 4));
    Bytes out(256, 0);
    EXPECT_EQ(okl_inner_prtl_get_load_edid(1, out.data(), 256), 0);
    EXPECT_EQ(out, edid);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x01, 0x01, 0x01, 0xA5}));
}

TEST_F(Cards, EdidReadWithAMissingBlockKeepsTheBlocksThatCame)
{
    const Bytes edid = test_edid();
    card.reply(join(edid_frames(0x1A, edid), 2));
    Bytes buf(256, 0);
    EXPECT_EQ(okl_inner_prtl_get_in_edid(1, buf.data(), 256), em_err_inprtl_timeout);
    // Two blocks of 64 bytes arrived, so the first 128 bytes are filled although the call reports
    // a timeout. An error here does not mean the buffer is untouched.
    EXPECT_TRUE(std::equal(edid.begin(), edid.begin() + 128, buf.begin()));
    EXPECT_EQ(std::count(buf.begin() + 128, buf.end(), 0), 128);
}

TEST_F(Cards, EdidReadRejectsABadBlockAndASmallBuffer)
{
    const Bytes edid = test_edid();
    // One byte short of the 130 a block needs, which is refused as not supported and not as a
    // timeout.
    card.reply(join(edid_frames(0x01, edid, 0x81), 4));
    Bytes buf(256, 0);
    EXPECT_EQ(okl_inner_prtl_get_load_edid(1, buf.data(), 256), em_err_inprtl_com_nosup);

    // Room for three blocks only: the fourth is not written past the buffer.
    card.reply(join(edid_frames(0x01, edid), 4));
    Bytes small(200, 0xCC);
    EXPECT_EQ(okl_inner_prtl_get_load_edid(1, small.data(), 200), em_err_inprtl_timeout);
    EXPECT_TRUE(std::equal(edid.begin(), edid.begin() + 192, small.begin()));
    EXPECT_EQ(std::count(small.begin() + 192, small.end(), 0xCC), 8);
}

TEST_F(Cards, EdidWriteSendsFourPaddedBlocks)
{
    Bytes edid = test_edid();
    edid.resize(128);
    // A write sends one request per block and reads an answer to each, unlike a read, so four
    // separate replies are queued.
    for (int i = 0; i < 4; ++i)
        card.reply(card_frame(0x11, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_set_in_edid(2, edid.data(), 128), 0);
    const auto frames = card.requests();
    ASSERT_EQ(frames.size(), 4u);
    for (int b = 0; b < 4; ++b) {
        const Bytes &f = frames[b];
        // 4 header bytes + 130 payload bytes + 1 check byte = 135. The payload opens with the port
        // and the block number, so data starts at byte 6.
        ASSERT_EQ(f.size(), 135u);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0xEB, 0x5F, 0x11, 0x82, 0x02, static_cast<u8>(b)}));
        EXPECT_EQ(f.back(), okl_inprtl_count_rong(f.data(), 134));
        for (int i = 0; i < 64; ++i) {
            // Only 128 bytes were given, so blocks 2 and 3 carry 0xFF, sent as 0xF0, 0x0F. The
            // test on b also keeps the index inside edid.
            const u8 want = b < 2 ? edid[64 * b + i] : 0xFF;
            EXPECT_EQ(f[6 + 2 * i], want & 0xF0);
            EXPECT_EQ(f[7 + 2 * i], want & 0x0F);
        }
    }
}

TEST_F(Cards, EdidWriteGoesOnAfterAnUnansweredBlock)
{
    const Bytes edid = test_edid();
    card.reply(card_frame(0x11, {0xFA}));
    // The second block gets no answer, yet the remaining blocks are sent and the result is still
    // 0. A result of 0 therefore does not show that each block was accepted.
    card.reply({});
    card.reply(card_frame(0x11, {0xFA}));
    card.reply(card_frame(0x11, {0xFA}));
    EXPECT_EQ(okl_inner_prtl_set_in_edid(1, edid.data(), 256), 0);
    EXPECT_EQ(card.requests().size(), 4u);

    // 128 and 256 bytes are accepted lengths; 200 is refused before a block is sent.
    EXPECT_EQ(okl_inner_prtl_set_in_edid(1, edid.data(), 200), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_set_in_edid(1, nullptr, 256), em_err_inparam);
    EXPECT_EQ(card.requests().size(), 4u);
}

TEST_F(Cards, SwitchReadyFrames)
{
    card.reply(card_frame(0x0D, {0xFA}));
    // The port is sent counting from 0, so port 2 becomes 0x01, and the 3 is sent as 1.
    EXPECT_EQ(okl_inner_prtl_outport_swready(2, 3, 1000), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x0D, 0x02, 0x01, 0x01, 0xA5}));

    const u8 scdc[] = {0x20, 0x03};
    card.reply(card_frame(0x0D, {0xFA}));
    // After the port come tagged items whose low half is their byte count: 0x11 has one byte, 0x22
    // has the two scdc bytes, 0x32 has two. The value 0x12 is sent in halves as 0x01, 0x02.
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(1, 1, 2, scdc, 2, 0x12, 1000), 0);
    EXPECT_EQ(card.last_request(),
              (Bytes{0xEB, 0x5F, 0x0D, 0x09, 0x00, 0x11, 0x02, 0x22, 0x20, 0x03, 0x32, 0x01, 0x02, 0xA5}));

    card.reply(card_frame(0x0D, {0xFA}));
    // With -1 the 0x32 item is left out and the length falls from 9 to 6.
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(1, 1, 2, scdc, 2, -1, 1000), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x0D, 0x06, 0x00, 0x11, 0x02, 0x22, 0x20, 0x03, 0xA5}));

    card.reply(card_frame(0x0D, {0xFA}));
    // Null scdc with length 0 still sends its tag, as 0x20 with no bytes after it.
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(2, 0, 1, nullptr, 0, 0, 1000), 0);
    EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x0D, 0x04, 0x01, 0x11, 0x01, 0x20, 0xA5}));
}

TEST_F(Cards, SwitchReadyReplies)
{
    const StatusCase cases[] = {
        {"accepted", card_frame(0x0D, {0xFA}), 0},
        {"buffer overflow status", card_frame(0x0D, {0xF4}), em_err_inprtl_com_bufout},
        {"unknown status", card_frame(0x0D, {0xF9}), em_err_inprtl_format},
        {"wrong order", card_frame(0x05, {0xFA}), em_err_inprtl_format},
        {"silence", {}, em_err_inprtl_timeout},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        EXPECT_EQ(okl_inner_prtl_outport_swready(1, 0, 1000), c.result) << c.what;
    }
}

TEST_F(Cards, SwitchReadyBroadcastDoesNotWait)
{
    // No card answers a broadcast; the frame goes out and the call returns at once.
    EXPECT_EQ(okl_inner_prtl_outport_swready(1, 1, 0), 0);
    const u8 scdc[] = {0x20, 0x00};
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(2, 1, 2, scdc, 2, -1, 0), 0);
    // These calls return without an answer, so the card may not have read the frames yet; waiting
    // for the count avoids a race.
    EXPECT_EQ(card.wait_requests(2), 2u);
    okl_inprtl_class_destroy();
    EXPECT_EQ(okl_inner_prtl_outport_swready(1, 1, 0), em_err_obj_invalid);
}

TEST_F(Cards, SwitchReadyRefusesScdcItsLengthCannotCarry)
{
    const Bytes scdc(16, 0x01);
    // The count has only the low four bits of the tag byte, which reach 15, so 16 cannot be
    // expressed.
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(1, 1, 2, scdc.data(), 16, -1, 0), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_outport_ex_swready(1, 1, 2, nullptr, 2, -1, 0), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_outport_swready(0, 1, 0), em_err_inparam);
    EXPECT_EQ(heard(), 0u);
}

TEST_F(Cards, OutputDelay)
{
    const StatusCase cases[] = {
        {"accepted", card_frame(0x05, {0xFA}), 0},
        {"buffer overflow", card_frame(0x05, {0xF4}), em_err_inprtl_com_bufout},
        {"crc", card_frame(0x05, {0xF5}), em_err_inprtl_com_crc},
        {"wrong order", card_frame(0x0D, {0xFA}), em_err_inprtl_format},
    };
    for (const auto &c : cases) {
        card.reply(c.reply);
        // Here port 1 is sent as 0x01, unlike the switch-ready order, where port 1 is sent as
        // 0x00.
        EXPECT_EQ(okl_inner_prtl_outport_delay(1, 5), c.result) << c.what;
        EXPECT_EQ(card.last_request(), (Bytes{0xEB, 0x5F, 0x05, 0x02, 0x01, 0x05, 0xA5})) << c.what;
    }
}

} // namespace
