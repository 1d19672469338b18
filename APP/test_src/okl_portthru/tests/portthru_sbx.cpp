// okl_portthru on the simulated chassis: a card order typed on the control port answered
// through the bridge, the power sequences, both layouts' route writes, a speed the tool
// does not know, the debug copies and the help.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "okl_test_support.h"

namespace {

using Write = std::pair<int, int>;  // register, value

// The path lies in the sandbox and is handed to the tool's shell through PORTTHRU_OUT. Both the
// writer and the reader use this one function, so they agree on the file.
std::string out_file() { return okltest::path("/tmp/portthru.out"); }
std::string output() { return okltest::read_file(out_file()); }

// The tool started with its standard output in out_file().
okltest::Program start(const std::vector<std::string> &args)
{
    // loop_started() searches this file, so text left by an earlier run would make a new tool look
    // ready before it has printed a word. Tests that start the tool in a loop depend on this.
    unlink(out_file().c_str());
    // In sh -c the word after the script becomes $0, here the tool, and the rest become "$@". exec
    // replaces the shell, so a signal from stop() reaches the tool itself and the exit status is
    // the tool's own.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >\"$PORTTHRU_OUT\"",
                                     okltest::build_dir() + "/bin/okl_portthru"};
    argv.insert(argv.end(), args.begin(), args.end());
    return okltest::Program(argv, {"PORTTHRU_OUT=" + out_file()});
}

bool loop_started()
{
    // The tests read the register log right after this, relying on the tool to print the line once
    // its power and route writes are done. False after 15 s without it.
    return okltest::eventually([] { return output().find("Bypass loop start ...... \n") != std::string::npos; },
                               std::chrono::seconds(15));
}

// With sig 0 no signal is sent and the tool has to end by itself. A tool killed by a signal gives
// -1, so a 0 after SIGTERM shows that it caught the signal and left in order.
int exit_status(okltest::Program &p, int sig)
{
    const int st = sig ? p.stop(sig) : p.wait(std::chrono::seconds(15));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Register writes logged since the last clear, with their times.
struct Logged {
    int reg, value;
    long t_ms;
};
std::vector<Logged> writes()
{
    std::vector<Logged> out;
    const Json::Value all = okltest::simctl({"writes"});
    // The address arrives as hexadecimal text and is parsed in base 16; value and time are plain
    // numbers.
    for (const auto &w : all["writes"])
        out.push_back({static_cast<int>(std::stoi(w["addr"].asString(), nullptr, 16)), w["value"].asInt(),
                       static_cast<long>(w["t_ms"].asInt64())});
    return out;
}

// Drops the times, which vary from run to run, so that sequences can be compared whole. A start
// beyond the end gives an empty list.
std::vector<Write> pairs(const std::vector<Logged> &l, size_t from = 0, size_t n = std::string::npos)
{
    std::vector<Write> out;
    // The count is taken from out.size() because from + n would wrap with the default n: 26 + npos
    // is 25, and nothing would be copied.
    for (size_t i = from; i < l.size() && out.size() < n; ++i)
        out.push_back({l[i].reg, l[i].value});
    return out;
}

// 26 writes: eight for each of three registers, then one each for 0x140 and 0x150. The tests also
// use this size as the offset where the route writes begin.
std::vector<Write> power_on_writes()
{
    std::vector<Write> w;
    // A register keeps the bits already set while the next is added: 0x01, 0x03, 0x07 and so on to
    // 0xFF, so slots powered earlier stay on.
    for (int reg : {0x110, 0x120, 0x130})
        for (int n = 1; n <= 8; ++n)
            w.push_back({reg, (1 << n) - 1});
    w.push_back({0x140, 1});
    w.push_back({0x150, 1});
    return w;
}

// The tester's end of the RS-232 control port, raw.
class Terminal {
public:
    // O_NOCTTY keeps the port from becoming the test's controlling terminal. A failed open leaves
    // fd_ at -1, which ok() reports.
    Terminal() : fd_(open(okltest::path("/dev/client-ttyPSC2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            // In the default line mode the terminal would echo bytes, translate some and hold
            // input until a line end, which breaks binary frames.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Terminal()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const std::vector<unsigned char> &b) const { EXPECT_EQ(static_cast<ssize_t>(b.size()), write(fd_, b.data(), b.size())); }
    // What arrives until the line is quiet for quiet_ms (at most 5 s).
    std::vector<unsigned char> receive(int quiet_ms = 400) const
    {
        std::vector<unsigned char> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p = {fd_, POLLIN, 0};
            // The first byte may take 3 s, since the order has to cross the bridge and the card
            // has to answer; after that a gap of quiet_ms ends the reply.
            if (poll(&p, 1, got.empty() ? 3000 : quiet_ms) <= 0)
                break;
            unsigned char buf[256];
            const ssize_t n = read(fd_, buf, sizeof(buf));
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int fd_;
};

const std::vector<unsigned char> kAttributesOrder = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // The log is cut at fixed offsets from the first power write, so entries of an earlier
        // test would shift every comparison.
        okltest::simctl({"writes", "clear"});
    }
};

TEST_F(Bridge, CardOrderAnsweredThroughTheBridgeAndPowerSequences)
{
    // Layout 1, UART 5, 19200 baud, slot 3. The sixth argument 1 asks for power down at the end,
    // and the last, 0, leaves debug mode off.
    okltest::Program tool = start({"1", "5", "19200", "0", "3", "1", "0"});
    ASSERT_TRUE(loop_started()) << output();
    // The match stops at 0x because the number printed after it is not fixed.
    EXPECT_NE(std::string::npos, output().find("Bypass UART : 5; \nset EXT_UART_CARD ID_3;\nuartid_user = 0x"));

    // Power on: one slot after the other, 10 ms apart, then the switch chips and the network
    // board.
    const std::vector<Logged> on = writes();
    const std::vector<Write> want_on = power_on_writes();
    // Fatal, because the loop below indexes on[] up to this size.
    ASSERT_GE(on.size(), want_on.size());
    EXPECT_EQ(want_on, pairs(on, 0, want_on.size()));
    for (size_t i = 1; i < want_on.size(); ++i)
        EXPECT_GE(on[i].t_ms - on[i - 1].t_ms, 10) << "write " << i;
    // Layout 1 route to slot 3.
    EXPECT_EQ((std::vector<Write>{{0x70, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF}, {0x70, 0}, {0x30, 0xFB}}),
              pairs(on, want_on.size()));
    // Slot 3 is bit 2, and a cleared bit selects it: 0xFF without 0x04 is the 0xFB written last.
    // The simulator has to arrive at the same slot from the registers.
    EXPECT_EQ(3, okltest::simctl({"status"})["uart"]["routed"][0].asInt());

    Terminal term;
    ASSERT_TRUE(term.ok());
    term.send(kAttributesOrder);
    const std::vector<unsigned char> reply = term.receive();
    ASSERT_GE(reply.size(), 6u);
    EXPECT_EQ(0xEB, reply[0]);
    EXPECT_EQ(0x5F, reply[1]);
    EXPECT_EQ(0x00, reply[2]);
    const Json::Value frames = okltest::simctl({"frames", "3"})["frames"];
    // The last frame is compared, so frames the card received earlier do not matter.
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ("EB 5F 00 01 01 A5", frames[frames.size() - 1]["hex"].asString());

    // Leaves just the shutdown writes in the log for the comparison after the tool has ended.
    okltest::simctl({"writes", "clear"});
    EXPECT_EQ(0, exit_status(tool, SIGTERM));
    EXPECT_NE(std::string::npos, output().find("Bypass loop end ...... \nPower down all card! \n")) << output();
    const std::vector<Logged> off = writes();
    // Power down clears a whole register with one write, so five writes undo the 26 of power on.
    EXPECT_EQ((std::vector<Write>{{0x110, 0}, {0x120, 0}, {0x130, 0}, {0x140, 0}, {0x150, 0}}), pairs(off));
    for (size_t i = 1; i < off.size(); ++i)
        EXPECT_GE(off[i].t_ms - off[i - 1].t_ms, 10) << "write " << i;
    // Without debug mode nothing is copied.
    EXPECT_EQ("", okltest::read_file(okltest::path("/tmp/stc-i")));
    EXPECT_EQ("", okltest::read_file(okltest::path("/tmp/stc-o")));
}

TEST_F(Bridge, DebugModeCopiesBothDirectionsAndShowsRegisterWrites)
{
    okltest::Program tool = start({"1", "5", "19200", "2", "3", "0", "1"});
    ASSERT_TRUE(loop_started()) << output();
    // Searched as one text, so the six writes must be shown in this order with nothing between
    // them.
    EXPECT_NE(std::string::npos, output().find("set EXT_UART_CARD ID_3;\nset REG[0x0070] = 0x00;\n"
                                               "set REG[0x0030] = 0xFF;\nset REG[0x0050] = 0xFF;\n"
                                               "set REG[0x0060] = 0xFF;\nset REG[0x0070] = 0x00;\n"
                                               "set REG[0x0030] = 0xFB;\n"))
        << output();
    Terminal term;
    ASSERT_TRUE(term.ok());
    term.send(kAttributesOrder);
    const std::vector<unsigned char> reply = term.receive();
    // An empty reply would make the later comparison with stc-o pass without proving anything.
    ASSERT_FALSE(reply.empty());
    // The tool has to end before its copies are read; until then they may be incomplete.
    EXPECT_EQ(0, exit_status(tool, SIGTERM));
    // stc-i holds what the terminal sent and stc-o what came back. Building the strings from
    // iterators keeps the zero bytes inside the frames.
    EXPECT_EQ(std::string(kAttributesOrder.begin(), kAttributesOrder.end()),
              okltest::read_file(okltest::path("/tmp/stc-i")));
    EXPECT_EQ(std::string(reply.begin(), reply.end()), okltest::read_file(okltest::path("/tmp/stc-o")));
    EXPECT_NE(std::string::npos, output().find("Don't Power down! \n"));
}

// Layout 0's own registers (0xFA0, 0xFC0) are plain registers to the simulator: only the
// writes are checked.
TEST_F(Bridge, LayoutZeroRouteWrites)
{
    // Layout 0 first releases every route with these six writes; the route of the chosen slot
    // follows.
    const std::vector<Write> close_all = {{0xFA0, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF}, {0x70, 0xFF}, {0xFC0, 0xFF}};
    struct Case {
        int slot;
        std::vector<Write> route;
    };
    // Slot 3 clears bit 2 of 0x30, while slot 9 starts again at bit 0 of 0x50 (0xFE). Slot 19 is
    // the one case here that uses 0xFC0 and sets 0xFA0 to 1.
    const Case cases[] = {
        {3, {{0xFA0, 0}, {0x30, 0xFB}}},
        {9, {{0xFA0, 0}, {0x50, 0xFE}}},
        {18, {{0xFA0, 0}, {0x60, 0xFB}}},
        {19, {{0xFA0, 1}, {0xFC0, 0xFE}}},
        {20, {{0xFA0, 0}, {0x60, 0xF7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        okltest::simctl({"writes", "clear"});
        okltest::Program tool = start({"0", "5", "19200", "0", std::to_string(c.slot), "0", "0"});
        ASSERT_TRUE(loop_started()) << output();
        EXPECT_NE(std::string::npos, output().find("set UART_CARD ID_" + std::to_string(c.slot) + ";\n"));
        std::vector<Write> want = close_all;
        want.insert(want.end(), c.route.begin(), c.route.end());
        // Skips the 26 power writes, which is why the log is cleared before each case.
        EXPECT_EQ(want, pairs(writes(), power_on_writes().size()));
        // SIGINT must end the loop as cleanly as SIGTERM does. The tool has to be gone before the
        // next case reuses the port and the output file.
        EXPECT_EQ(0, exit_status(tool, SIGINT));
    }
}

TEST_F(Bridge, LayoutOneFixedBoards)
{
    struct Case {
        int slot;
        std::vector<Write> route;
    };
    // The three boards share 0x60 at bits 1, 2 and 3. Slot 18 is 0xFD here but 0xFB in layout 0,
    // so the layouts' tables are not interchangeable.
    const Case cases[] = {
        {18, {{0x70, 0}, {0x60, 0xFD}}},
        {19, {{0x70, 1}, {0x60, 0xFB}}},
        {20, {{0x70, 0}, {0x60, 0xF7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        okltest::simctl({"writes", "clear"});
        okltest::Program tool = start({"1", "5", "19200", "0", std::to_string(c.slot), "0", "0"});
        ASSERT_TRUE(loop_started()) << output();
        std::vector<Write> want = {{0x70, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF}};
        want.insert(want.end(), c.route.begin(), c.route.end());
        EXPECT_EQ(want, pairs(writes(), power_on_writes().size()));
        // Unlike layout 0, the simulator follows these registers, so the resulting route is
        // checked as well as the writes.
        EXPECT_EQ(c.slot, okltest::simctl({"status"})["uart"]["routed"][0].asInt());
        EXPECT_EQ(0, exit_status(tool, SIGTERM));
    }
}

TEST_F(Bridge, UnknownSpeedCopiesNothingAndEndsAtOnce)
{
    // 14400 is missing from the tool's speed table, so okl_buart_set_speed returns -2.
    okltest::Program tool = start({"1", "5", "14400", "0", "3", "0", "0"});
    EXPECT_EQ(0, exit_status(tool, 0));
    const std::string out = output();
    EXPECT_NE(std::string::npos, out.find("set UART_USER error\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Bypass UART : 5; \nset UART_CARD error\n")) << out;
    // Start and end stand directly together: the loop is left at once, yet the exit status is
    // still 0.
    EXPECT_NE(std::string::npos, out.find("Bypass loop start ...... \nBypass loop end ...... \nDon't Power down! \n"))
        << out;
}

TEST_F(Bridge, BadCommandLinesPrintTheHelp)
{
    // Too few and too many arguments, layouts 2 and -1, slots 21 and 0 just outside the range, a
    // speed that is no number, and a layout in hexadecimal form.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"0", "5", "19200", "0", "3", "1"},
        {"0", "5", "19200", "0", "3", "1", "0", "0"},
        {"2", "5", "19200", "0", "3", "1", "0"},
        {"-1", "5", "19200", "0", "3", "1", "0"},
        {"0", "5", "19200", "0", "21", "1", "0"},
        {"0", "5", "19200", "0", "0", "1", "0"},
        {"0", "5", "fast", "0", "3", "1", "0"},
        {"0x1", "5", "19200", "0", "3", "1", "0"},
    };
    okltest::simctl({"writes", "clear"});
    for (const auto &args : bad) {
        std::vector<std::string> argv = {okltest::build_dir() + "/bin/okl_portthru"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(1, okltest::run(argv, &out));
        // Position 0 means that nothing is printed ahead of the help.
        EXPECT_EQ(0u, out.find("\nOklen UART_BYPASS SERVER, Version 1.0.6 \nrun: ./okl_portthru REG_VERSION")) << out;
        EXPECT_NE(std::string::npos,
                  out.find("you can enter : ./okl_portthru 0 5 19200 0 3 1 0 \n \n--------------------------------------------------- \n"))
            << out;
    }
    // Covers all the runs above together: a refused command line must not touch a register.
    EXPECT_EQ(0u, okltest::simctl({"writes"})["writes"].size());
}

TEST_F(Bridge, WithoutTheEpldDeviceItEnds)
{
    std::string out;
    // env moves the root for this run alone to a directory where the tool cannot open the device.
    // The exact comparison below also rules out the help text.
    EXPECT_EQ(1, okltest::run({"env", "OKL_ROOT=" + okltest::path("/tmp"), okltest::build_dir() + "/bin/okl_portthru",
                               "1", "5", "19200", "0", "3", "1", "0"},
                              &out));
    EXPECT_EQ("open SPP error\n", out);
}

}  // namespace
