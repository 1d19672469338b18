/*
 * Tests the framed protocol to the card, first as pure functions on byte arrays and then over a
 * pseudo-terminal with the test playing the card. CardLink hands its open port to the protocol
 * unit, which keeps the descriptor and the line speed between calls, so both are set again for
 * each test. Replies and endless noise come from helper threads that write to the master side
 * while the test body blocks in a receive. Those threads must be joined before the pty goes away,
 * which TearDown ensures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "okl_baseuart.h"
#include "okl_inner_prtl.h"
#include "pty_pair.h"
#include "temp_root.h"

using okltest::TempRoot;
using okltest::PtyPair;

namespace {

using Bytes = std::vector<u8>;
using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A frame with the given order, sub-command or status byte and data, and its check byte.
Bytes frame(u8 order, u8 sub, const Bytes &data = {})
{
    // The length byte counts the sub byte and the data but not the check byte, so a whole frame is
    // that value plus 5: two data bytes give 3 and a frame of 8.
    Bytes f = {0xEB, 0x5F, order, static_cast<u8>(data.size() + 1), sub};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(okl_inprtl_count_rong(f.data(), static_cast<u16>(f.size())));
    return f;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The card UART on a pseudo-terminal; the test plays the card on the master side.
class CardLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(okl_buart_open(5, &fd_), 0);
        ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
        ASSERT_EQ(okl_buart_set_block(fd_, 1), 0);
        okl_inprtl_class_init(fd_);
        // The receiver adds the time of one frame to its limit, and that depends on this speed.
        okl_inprtl_set_line_speed(19200);
    }
    void TearDown() override
    {
        // First, because the threads use card_, and destroying a std::thread that is still
        // joinable ends the program.
        stop_sender();
        okl_inprtl_class_destroy();
        okl_buart_close(fd_);
    }

    // Answers the next request (read whole from the master side) with reply.
    void answer_next_request(size_t request_len, Bytes reply)
    {
        // The reply is captured by value, as the parameter is gone before the thread uses it.
        responder_ = std::thread([this, request_len, reply] {
            // Waiting for the whole request keeps the reply from arriving early and being drained
            // as old input. heard_ is written on this thread, so read it only after
            // join_responder.
            heard_ = card_.receive(request_len, 5000);
            card_.send(reply);
        });
    }
    void join_responder()
    {
        // The check allows a second call, once from the test body and again from TearDown.
        if (responder_.joinable())
            responder_.join();
    }

    // A card that never falls quiet: repeats pattern until stopped.
    void start_endless_sender(Bytes pattern)
    {
        // Set before the thread starts, or its loop could end at once.
        sending_ = true;
        sender_ = std::thread([this, pattern] {
            while (sending_) {
                card_.send(pattern);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stop_sender()
    {
        // The flag must fall before the join, or the sender would never finish.
        sending_ = false;
        if (sender_.joinable())
            sender_.join();
        join_responder();
    }

    // Declared before card_, which is built from it.
    TempRoot root_;
    PtyPair card_{root_, 5};
    int fd_ = -1;
    std::thread responder_;
    std::thread sender_;
    std::atomic<bool> sending_{false};
    Bytes heard_;
};

} // namespace

TEST(InnerFrame, CheckByte)
{
    // The check is the low byte of the sum, leaving out a leading 0xEB: five times 0xFF is 0x4FB,
    // so 0xFB. A sum equal to the start byte 0xEB is replaced by 0x14, its bits inverted.
    struct Case {
        Bytes bytes;
        u8 check;
    } cases[] = {
        {{0xEB, 0x5F, 0x10, 0x01}, static_cast<u8>(0x5F + 0x10 + 0x01)},  // start byte not summed
        {{0x5F, 0x10, 0x01, 0x02}, static_cast<u8>(0x5F + 0x10 + 0x01 + 0x02)},
        {{0xEB, 0x5F, 0x80, 0x0C}, 0x14},  // sum 0xEB would restart the receiver
        {{0xEB, 0x5F, 0x10}, 0},           // fewer than 4 bytes
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFB},
    };
    for (const Case &c : cases)
        EXPECT_EQ(okl_inprtl_count_rong(c.bytes.data(), static_cast<u16>(c.bytes.size())), c.check);
    EXPECT_EQ(okl_inprtl_count_rong(nullptr, 10), 0);
}

TEST(InnerFrame, BreakCommand)
{
    Bytes good = frame(0x21, 0x00, {0x01, 0x02});
    Bytes bad_check = good;
    // Changing bits by XOR guarantees a check byte different from the right one.
    bad_check.back() ^= 0x55;
    struct Case {
        Bytes bytes;
        int result;
    } cases[] = {
        {good, 0},
        {bad_check, 0},                             // the check byte is not verified
        {cat(good, {0, 0, 0}), 0},                  // longer buffer than the frame
        {{0xEB, 0x5F, 0x21, 0x02, 0x00, 0x00}, -7},  // com_len 2 needs 7 bytes
        {{0xEA, 0x5F, 0x21, 0x01, 0x00, 0x00}, -7},
        {{0xEB, 0x5E, 0x21, 0x01, 0x00, 0x00}, -7},
        {{0xEB, 0x5F, 0x21, 0x00, 0x00}, -2},  // under 6 bytes
        {Bytes(145, 0), -2},
    };
    for (const Case &c : cases) {
        OKL_STRUCT_INPRTL_CMD cmd;
        // The 0xAA fill shows that the zeros found below were written by the call.
        memset(&cmd, 0xAA, sizeof(cmd));
        EXPECT_EQ(okl_inprtl_break_cmd(c.bytes.data(), static_cast<u16>(c.bytes.size()), &cmd), c.result);
        if (c.result != 0) {
            EXPECT_EQ(cmd.cmd_id, 0);  // cleared first
            EXPECT_EQ(cmd.cmd_len, 0);
            continue;
        }
        EXPECT_EQ(cmd.cmd_id, 0x21);
        // The length includes the sub byte, so two data bytes give 3 and the sub byte is first in
        // the buffer.
        EXPECT_EQ(cmd.cmd_len, 3);
        EXPECT_EQ(cmd.cmd_buffer[0], 0x00);
        EXPECT_EQ(cmd.cmd_buffer[1], 0x01);
        EXPECT_EQ(cmd.cmd_buffer[2], 0x02);
        EXPECT_EQ(cmd.cmd_buffer[3], 0x00);  // the check byte is not copied
    }
    EXPECT_EQ(okl_inprtl_break_cmd(good.data(), static_cast<u16>(good.size()), nullptr), -2);
    OKL_STRUCT_INPRTL_CMD cmd;
    EXPECT_EQ(okl_inprtl_break_cmd(nullptr, 10, &cmd), -2);
}

TEST(InnerFrame, TimeOutsAreCutAndBoundedByOneFrame)
{
    // Zero differs between the two: a receive keeps it as no waiting, while a packet exchange
    // takes it as the longest wait. Both are cut at 60000.
    EXPECT_EQ(okl_inprtl_recv_timeout(0), 0u);
    EXPECT_EQ(okl_inprtl_recv_timeout(500), 500u);
    EXPECT_EQ(okl_inprtl_recv_timeout(70000), 60000u);
    EXPECT_EQ(okl_inptrl_packet_timeout(0), 60000u);
    EXPECT_EQ(okl_inptrl_packet_timeout(70000), 60000u);
    EXPECT_EQ(okl_inptrl_packet_timeout(300), 300u);
    // 144 bytes of 10 bits
    okl_inprtl_set_line_speed(19200);
    // 1440 bits at 19200 per second take exactly 75 ms; at 115200 they take 12.5, which is rounded
    // up to 13.
    EXPECT_EQ(okl_inprtl_frame_time_ms(), 75u);
    okl_inprtl_set_line_speed(115200);
    EXPECT_EQ(okl_inprtl_frame_time_ms(), 13u);
    okl_inprtl_set_line_speed(0);  // ignored
    EXPECT_EQ(okl_inprtl_frame_time_ms(), 13u);
    // The speed outlives this test, so the usual one is put back.
    okl_inprtl_set_line_speed(19200);
}

TEST(InnerFrame, NoPortSet)
{
    // A descriptor of 0 counts as no port. The arguments below are valid, so -3 can only come from
    // that.
    okl_inprtl_class_init(0);
    Bytes f = frame(1, 0);
    u8 buf[32];
    EXPECT_EQ(okl_inprtl_send_cmd(f.data(), static_cast<u16>(f.size())), -3);
    EXPECT_EQ(okl_inprtl_recv_cmd(buf, sizeof(buf), 10), -3);
    EXPECT_EQ(okl_inprtl_cmd_process(f.data(), static_cast<u16>(f.size()), buf, sizeof(buf), 10), -3);
    EXPECT_EQ(okl_inptrl_packet_process(f.data(), static_cast<u16>(f.size()), buf, sizeof(buf), 10), -3);
}

TEST_F(CardLink, ReceivesOneFrame)
{
    Bytes reply = frame(0x10, 0x00, {0x33, 0x44});
    const int n = static_cast<int>(reply.size());
    // A frame needs the buffer to hold all of it: four data bytes make 10 and fit, five make 11
    // and give -9. A length byte of 0 ends after the check byte, 5 bytes in all. The longest frame
    // has 138 data bytes and 6 others, 144. In the restart row the unfinished frame is dropped at
    // the new 0xEB.
    struct Case {
        const char *name;
        Bytes line;
        u16 buflen;
        int result;
        Bytes expect;  // buffer contents on success
    } cases[] = {
        {"plain", reply, 64, n, reply},
        {"noise first", cat({0x01, 0x5F, 0x10, 0x02}, reply), 64, n, reply},
        {"restart at 0xEB", cat({0xEB, 0x5F, 0x10, 0x09, 0x00, 0x01}, reply), 64, n, reply},
        {"exact fit", frame(0x10, 0x00, {1, 2, 3, 4}), 10, 10, frame(0x10, 0x00, {1, 2, 3, 4})},
        {"one byte too long", frame(0x10, 0x00, {1, 2, 3, 4, 5}), 10, -9, {}},
        {"com_len 0", {0xEB, 0x5F, 0x10, 0x00, 0x6F}, 8, 5, {0xEB, 0x5F, 0x10, 0x00, 0x6F}},
        {"maximal frame", frame(0x10, 0x00, Bytes(138, 0x05)), 256, 144, frame(0x10, 0x00, Bytes(138, 0x05))},
        {"maximal frame, short buffer", frame(0x10, 0x00, Bytes(138, 0x05)), 100, -9, {}},
    };
    for (const Case &c : cases) {
        card_.send(c.line);
        // Sized to exactly buflen, so the buffer given is no larger than the length claimed.
        Bytes buf(c.buflen, 0);
        EXPECT_EQ(okl_inprtl_recv_cmd(buf.data(), c.buflen, 3000), c.result) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.result), c.expect) << c.name;
        }
        okl_buart_empty_read(fd_);  // what is left of an overflowing frame
    }
}

TEST_F(CardLink, ReceiveArgumentsAndTimeOut)
{
    u8 buf[16];
    EXPECT_EQ(okl_inprtl_recv_cmd(nullptr, 16, 10), -2);
    EXPECT_EQ(okl_inprtl_recv_cmd(buf, 5, 10), -2);

    card_.send(frame(1, 0));
    EXPECT_EQ(okl_inprtl_recv_cmd(buf, sizeof(buf), 0), 0);  // nothing read
    // The zero time-out above left the frame on the line, and it is now received whole.
    EXPECT_EQ(okl_inprtl_recv_cmd(buf, sizeof(buf), 3000), 6);

    auto t0 = Clock::now();
    EXPECT_EQ(okl_inprtl_recv_cmd(buf, sizeof(buf), 60), -8);
    EXPECT_GE(elapsed_ms(t0), 50);
}

TEST_F(CardLink, ACardThatNeverStopsSendingDoesNotHoldTheReceiver)
{
    // None of these ever completes a frame: the first has no start byte, and in the others a new
    // 0xEB comes before the announced length is reached. Bytes keep arriving, so a limit that
    // restarted with each byte would never expire.
    struct Case {
        const char *name;
        Bytes pattern;
    } cases[] = {
        {"noise", {0x00, 0x11, 0x22}},
        {"endless restarts", {0xEB, 0x5F, 0x10, 0x7F, 0x00, 0x01}},
        {"header without end", {0xEB, 0x5F, 0x10}},
    };
    for (const Case &c : cases) {
        start_endless_sender(c.pattern);
        u8 buf[256];
        auto t0 = Clock::now();
        EXPECT_EQ(okl_inprtl_recv_cmd(buf, sizeof(buf), 200), -8) << c.name;
        long took = elapsed_ms(t0);
        EXPECT_GE(took, 200) << c.name;
        EXPECT_LT(took, 5000) << c.name;  // 200 ms + one frame (75 ms), with room for a busy machine
        // The sender has to be joined before the next round, since assigning to a running
        // std::thread ends the program.
        stop_sender();
        okl_buart_empty_read(fd_);
    }
}

TEST_F(CardLink, ExchangeDrainsStaleInputSendsAndReceives)
{
    card_.send(frame(0x10, 0x05, {0x01}));  // a late reply to an earlier exchange
    // Gives the stale frame time to reach the line, so that the exchange finds it there to drain.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Bytes request = frame(0x10, 0x01, {0x02});
    Bytes reply = frame(0x10, 0x00, {0x0A, 0x0B});
    // Started before the exchange, which blocks until the reply comes.
    answer_next_request(request.size(), reply);
    u8 buf[64];
    memset(buf, 0xAA, sizeof(buf));
    EXPECT_EQ(okl_inprtl_cmd_process(request.data(), static_cast<u16>(request.size()), buf, sizeof(buf), 3000),
              static_cast<int>(reply.size()));
    join_responder();
    EXPECT_EQ(heard_, request);
    // The fresh reply, not the stale frame with sub byte 0x05.
    EXPECT_EQ(Bytes(buf, buf + reply.size()), reply);
    EXPECT_EQ(buf[reply.size()], 0);  // the receive buffer was cleared
}

TEST_F(CardLink, ExchangeWithTimeOutZeroOnlySends)
{
    Bytes request = frame(0x11, 0x00);
    u8 buf[16];
    // Returns 0 right after sending, with no reply waited for.
    EXPECT_EQ(okl_inprtl_cmd_process(request.data(), static_cast<u16>(request.size()), buf, sizeof(buf), 0), 0);
    EXPECT_EQ(card_.receive(request.size()), request);
}

TEST_F(CardLink, ExchangeArguments)
{
    Bytes ok = frame(1, 0);
    // One byte over the longest frame of 144.
    Bytes big(145, 0);
    u8 buf[16];
    struct Case {
        const u8 *send;
        u16 send_len;
        u8 *recv;
        u16 recv_len;
    } cases[] = {
        {nullptr, 6, buf, 16}, {ok.data(), 5, buf, 16},    {big.data(), 145, buf, 16},
        {ok.data(), 6, nullptr, 16}, {ok.data(), 6, buf, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(okl_inprtl_cmd_process(c.send, c.send_len, c.recv, c.recv_len, 10), -2);
    EXPECT_EQ(okl_inprtl_send_cmd(ok.data(), 5), -2);
    // A packet reply has nine bytes, so room for 8 is refused.
    EXPECT_EQ(okl_inptrl_packet_process(ok.data(), 6, buf, 8, 10), -2);
    EXPECT_EQ(okl_inptrl_packet_process(ok.data(), 5, buf, 16, 10), -2);
    // The pty stays silent, which shows that the arguments are checked before anything goes out.
    EXPECT_EQ(card_.receive(1, 50), Bytes());  // nothing was sent
}

TEST_F(CardLink, PacketReplyIsNineBytesFromTheSecondStartByte)
{
    Bytes request = frame(0x30, 0x01, {0x00, 0x01});
    // 0xEB inside does not restart; bytes after the ninth are not taken.
    Bytes reply = {0x00, 0xEB, 0x5F, 0x30, 0xEB, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    answer_next_request(request.size(), reply);
    u8 buf[16];
    EXPECT_EQ(okl_inptrl_packet_process(request.data(), static_cast<u16>(request.size()), buf, sizeof(buf), 3000), 9);
    join_responder();
    // The 0xEB that starts the reply is not stored: the nine bytes run from 0x5F to 0x08, and the
    // last one, 0x09, is left out.
    EXPECT_EQ(Bytes(buf, buf + 9), Bytes(reply.begin() + 2, reply.begin() + 11));
    EXPECT_EQ(buf[9], 0);
}

TEST_F(CardLink, PacketReplyTimeOutAndEndlessSender)
{
    Bytes request = frame(0x30, 0x01);
    u8 buf[16];
    // Nobody answers here, so the wait runs out.
    EXPECT_EQ(okl_inptrl_packet_process(request.data(), static_cast<u16>(request.size()), buf, sizeof(buf), 50), -8);

    start_endless_sender({0x00, 0xEB, 0x01});  // never the second start byte
    auto t0 = Clock::now();
    EXPECT_EQ(okl_inptrl_packet_process(request.data(), static_cast<u16>(request.size()), buf, sizeof(buf), 200),
              -8);
    // Far above the 200 ms asked for, to leave room for a busy machine, yet it still fails if the
    // constant input holds the receiver.
    EXPECT_LT(elapsed_ms(t0), 5000);
}
