// A seeded random byte stream of a megabyte on the serial line: the server stays alive
// and everything it answers is a well-formed four-byte frame for machine 1.
#include <poll.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "bincmd_sbx_support.h"

using namespace bintest;

TEST_F(Bin, MegabyteOfNoise)
{
    constexpr size_t kBytes = 1 << 20;
    std::mt19937 rng(16);
    std::string noise(kBytes, '\0');
    for (char &c : noise)
        c = static_cast<char>(rng() & 0xFF);

    // Everything the server answers, read as it comes so that no reply is lost.
    const int fd = sys().peer().fd();
    std::mutex m;
    std::string replies;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char b[4096];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(fd, b, sizeof(b));
            if (n > 0) {
                std::lock_guard<std::mutex> g(m);
                replies.append(b, static_cast<size_t>(n));
            }
        }
    });
    // The simulated line drops what the server does not take in time, so the stream goes
    // in pieces, each followed by three marked bytes (they end any partial frame without
    // an answer: a frame completed by them names machine 0) and the probe, whose answer
    // says the piece is through.
    auto write_all = [&](const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = write(fd, s.data() + off, s.size() - off);
            if (n > 0)
                off += static_cast<size_t>(n);
        }
    };
    auto probes_answered = [&] {
        std::lock_guard<std::mutex> g(m);
        size_t k = 0;
        for (size_t i = 0; i + 4 <= replies.size(); i += 4)
            k += replies.compare(i, 4, kProbeAnswer) == 0;
        return k;
    };
    constexpr size_t kPiece = 2048;
    size_t pieces = 0;
    bool answered = true;
    for (size_t off = 0; off < noise.size() && answered; off += kPiece) {
        write_all(noise.substr(off, kPiece) + std::string(3, '\x80') + kProbe);
        ++pieces;
        answered = okltest::eventually([&] { return probes_answered() >= pieces; }, 60s);
    }
    done = true;
    reader.join();
    EXPECT_TRUE(answered) << "no answer after piece " << pieces;
    EXPECT_TRUE(sys().server().running());
    const size_t at = replies.rfind(kProbeAnswer);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(0u, at % 4) << "replies out of step";
    size_t bad = 0;
    for (size_t i = 0; i + 4 <= at + 4; i += 4) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(replies[i + k]); };
        const bool ok = (b(0) & 0xC0) == 0x40 && (b(1) & 0x80) && (b(2) & 0x80) && (b(3) & 0x80) && (b(3) & 0x1F) == 1;
        if (!ok && bad++ < 5)
            ADD_FAILURE() << "malformed reply at " << i << ": " << hex(replies.substr(i, 4));
    }
    EXPECT_EQ(0u, bad);
    std::printf("%zu replies to %zu bytes\n", at / 4, kBytes);
}

// Every instruction number with the boundary operands: one well-formed answer at most
// (two for the EDID write), and an error answer leaves the routing as it was.
TEST_F(Bin, EveryInstructionWithBoundaryOperands)
{
    const int n = sys().ports();
    const int p = 60;
    const std::vector<int> ops = {0x80, 0x81, mark(n), mark(n + 1), mark(p + 1), 0xFF};
    auto routing = [&] {
        std::vector<int> r;
        for (int port = 1; port <= n; ++port) {
            r.push_back(okl_xbar_get_video_switch_state(sys().handle(), static_cast<u32>(port)));
            r.push_back(okl_xbar_get_audio_switch_state(sys().handle(), static_cast<u32>(port)));
        }
        return r;
    };
    for (int instr = 0; instr < 64; ++instr) {
        for (int x : ops) {
            for (int y : ops) {
                const bool acts = instr >= 0x01 && instr <= 0x04;
                const std::vector<int> before = acts ? routing() : std::vector<int>();
                const std::string in = bytes({instr, x, y, 0x81});
                const std::string out = sys().exchange(in);
                const std::string what = hex(in) + "-> " + hex(out);
                ASSERT_TRUE(out.size() == 0 || out.size() == 4 || (instr == 0x2E && out.size() == 8)) << what;
                for (size_t i = 0; i < out.size(); i += 4) {
                    const auto b = [&](size_t k) { return static_cast<unsigned char>(out[i + k]); };
                    EXPECT_TRUE((b(0) & 0xC0) == 0x40 && (b(1) & 0x80) && (b(2) & 0x80) && b(3) == 0x81) << what;
                }
                if (acts && !out.empty() && static_cast<unsigned char>(out[0]) == 0x50) {
                    EXPECT_EQ(before, routing()) << "an error answer changed the routing: " << what;
                }
            }
        }
    }
    EXPECT_TRUE(sys().server().running());
}
