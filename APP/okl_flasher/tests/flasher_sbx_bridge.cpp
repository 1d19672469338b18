// okl_flasher's bridge mode: a card order written on the RS-232 control port's far end is
// answered by the card through the bridge; the power retry of an empty slot; signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "okl_test_support.h"

namespace {

using namespace std::chrono_literals;

// Runs the built okl_flasher as a separate program against a simulated chassis and judges it from
// outside. okltest::simctl sets registers and reads back slot state, UART routing and the log of
// register writes, while ClientPort plays the equipment at the far end of the control port. The
// program works at its own pace, so tests wait for a state with okltest::eventually or for a fixed
// time before they check. The fixture skips when the chassis socket is absent and clears the write
// log before each test.
std::string flasher() { return okltest::build_dir() + "/bin/okl_flasher"; }

class ClientPort {
public:
    ClientPort()
    {
        // Close-on-exec keeps the bridge program, started later, from inheriting this end of the
        // port; non-blocking mode keeps a read from stalling the test.
        fd_ = open(okltest::path("/dev/client-ttyPSC2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            // Raw mode passes binary bytes unchanged and without echo, which would otherwise mix
            // with the card's reply.
            cfmakeraw(&t);
            cfsetspeed(&t, B19200);
            tcsetattr(fd_, TCSANOW, &t);
            // Bytes left over from an earlier test must not be taken for a reply.
            tcflush(fd_, TCIOFLUSH);
        }
    }
    ~ClientPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A constructor cannot use ASSERT macros, so the test has to check this before it sends.
    bool ok() const { return fd_ >= 0; }
    void send(const std::vector<unsigned char> &b) { ASSERT_EQ(static_cast<ssize_t>(b.size()), write(fd_, b.data(), b.size())); }
    // Bytes until `want` arrived or the time is up.
    std::vector<unsigned char> receive(size_t want, std::chrono::milliseconds t)
    {
        std::vector<unsigned char> got;
        const auto end = std::chrono::steady_clock::now() + t;
        // Polling in 50 ms slices lets the deadline be checked regularly. The result can be
        // shorter than wanted on timeout, or longer, since one read takes up to 256 bytes.
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            unsigned char buf[256];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int fd_ = -1;
};

Json::Value slot(int s) { return okltest::simctl({"status", std::to_string(s)}); }

class FlasherBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        okltest::simctl({"writes", "clear"});
    }
};

TEST_F(FlasherBridge, CardAnswersThroughTheBridge)
{
    // All eight slots of this register start powered, so the later off checks prove that the
    // bridge switched them.
    okltest::simctl({"reg", "0x110", "255"});
    ClientPort client;
    ASSERT_TRUE(client.ok());
    okltest::Program bridge({flasher(), "2"});
    // Bridge mode opens the ports and powers the slot before it routes the UART, so power and baud
    // rate are settled once the route shows.
    ASSERT_TRUE(okltest::eventually([] {
        const Json::Value s = okltest::simctl({"status"});
        return s["uart"]["routed"].size() == 1 && s["uart"]["routed"][0].asInt() == 2;
    }));
    // Every card slot but 2 is off; the network switch keeps its power.
    EXPECT_TRUE(slot(2)["powered"].asBool());
    EXPECT_FALSE(slot(1)["powered"].asBool());
    EXPECT_FALSE(slot(3)["powered"].asBool());
    // Slot 2 is bit (2 - 1) & 7 = 1, which is 0x02. Slot 18, the network switch, is also bit 1, in
    // the third register, checked next.
    EXPECT_EQ(0x02, okltest::simctl({"reg", "0x110"})["value"].asInt());
    EXPECT_EQ(0x02, okltest::simctl({"reg", "0x130"})["value"].asInt());
    // Without --baud the card side runs at the 19200 the help names.
    EXPECT_EQ(19200, okltest::simctl({"status"})["uart"]["baud"].asInt());

    // The count before sending lets the later check prove that the order reached the card.
    const size_t heard = slot(2)["card"]["frames_heard"].asUInt();
    client.send({0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5});
    const std::vector<unsigned char> reply = client.receive(5, 5s);
    ASSERT_GE(reply.size(), 5u);
    EXPECT_EQ(0xEB, reply[0]);
    EXPECT_EQ(0x5F, reply[1]);
    EXPECT_EQ(0x00, reply[2]);
    EXPECT_GT(slot(2)["card"]["frames_heard"].asUInt(), heard);
    EXPECT_TRUE(bridge.running());
}

// An empty slot with a 3-s wait: powered about every 4 s while nothing answers present.
TEST_F(FlasherBridge, EmptySlotIsPoweredAgainAfterTheWait)
{
    const auto start = std::chrono::steady_clock::now();
    // A wait of 3 gives a retry time of (3 + 1) * 1000 = 4000 ms.
    okltest::Program bridge({flasher(), "--wait", "3", "4"});
    // Power comes at about 4 s and 8 s and would come again at 12 s, so 9.5 s leaves exactly two.
    std::this_thread::sleep_until(start + 9500ms);
    bridge.stop(SIGINT);
    std::vector<long long> on;
    bool all_off_first = false;
    const Json::Value log = okltest::simctl({"writes", "0x110"});
    for (const Json::Value &w : log["writes"]) {
        const int v = w["value"].asInt();
        // A zero counts only before the first power-on, which proves the order.
        if (on.empty() && v == 0)
            all_off_first = true;
        // Slot 4 is bit 3, 0x08.
        if (v & 0x08)
            on.push_back(w["t_ms"].asInt64());
    }
    EXPECT_TRUE(all_off_first);
    ASSERT_EQ(2u, on.size());
    EXPECT_NEAR(4000, on[1] - on[0], 500);
}

TEST_F(FlasherBridge, TermKeepsItIntEndsIt)
{
    okltest::Program bridge({flasher(), "--baud", "115200", "--wait", "0", "3"});
    ASSERT_TRUE(okltest::eventually([] { return slot(3)["routed"].asBool(); }));
    EXPECT_TRUE(okltest::eventually([] { return okltest::simctl({"status"})["uart"]["baud"].asInt() == 115200; }));
    // Here -1 means that the program has not ended within the time.
    EXPECT_EQ(-1, bridge.wait(200ms));
    kill(bridge.pid(), SIGTERM);
    kill(bridge.pid(), SIGHUP);
    // Each handler pauses for 500 ms, so 1500 ms outlasts both signals.
    EXPECT_EQ(-1, bridge.wait(1500ms));
    EXPECT_TRUE(bridge.running());
    const int st = bridge.stop(SIGINT);
    // SIGINT is handled with _exit, so the program must end with a status of its own and not as
    // killed by the signal.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(1, WEXITSTATUS(st));
    // The slot stays powered and routed after the end.
    EXPECT_TRUE(slot(3)["powered"].asBool());
    EXPECT_TRUE(slot(3)["routed"].asBool());
}

}  // namespace
