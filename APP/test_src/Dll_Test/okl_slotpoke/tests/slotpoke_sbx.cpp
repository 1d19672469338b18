// okl_slotpoke on the simulated chassis, beside a core session (the library's application
// open needs one): each mode's bytes as the card heard them, the counts printed, an empty
// slot, the error texts and a library that cannot be opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_agent.h"

namespace {

using xbartest::Agent;

struct Poke {
    int status;
    std::string out;
};

// Runs the built tool as its own process with args after the program path, so a test sees the exit
// status and output that a shell user would get.
Poke slotpoke(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {okltest::build_dir() + "/bin/okl_slotpoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    Poke p;
    p.status = okltest::run(argv, &p.out);
    return p;
}

// The newest frame is the last in the simulator's list, so this has to be asked right after the
// run it is meant to check. With no frame at all it gives an empty string.
std::string last_heard(int slot)
{
    const Json::Value frames = okltest::simctl({"frames", std::to_string(slot)})["frames"];
    return frames.empty() ? "" : frames[frames.size() - 1]["hex"].asString();
}

size_t heard_count(int slot) { return okltest::simctl({"frames", std::to_string(slot)})["frames"].size(); }

// The tests share one core session, opened once for the suite; each test starts and ends with the
// simulated faults cleared.
class SlotPoke : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves core_ null without failing; SetUp then deals with the missing sandbox first and
        // fails a test only when the session itself did not open.
        if (!okltest::in_sandbox() || access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            return;
        core_ = std::make_unique<Agent>("okl_hwsrv");
        if (core_->ask("open").substr(0, 2) != "ok") {
            core_.reset();
            return;
        }
        // Sets all eight bits of the three registers that okl_portthru fills slot by slot at
        // power-on.
        for (const char *reg : {"0x110", "0x120", "0x130"})
            okltest::simctl({"reg", reg, "255"});
    }
    static void TearDownTestSuite() { core_.reset(); }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        ASSERT_TRUE(core_) << "core session not opened";
        // Cleared before the test as well as after, so that a delay left by something else cannot
        // move a reply into or out of the wait.
        okltest::simctl({"fault", "clear"});
    }
    void TearDown() override { okltest::simctl({"fault", "clear"}); }
    static std::unique_ptr<Agent> core_;
};
std::unique_ptr<Agent> SlotPoke::core_;

TEST_F(SlotPoke, UhexSendsTheBytesRawAndCountsTheLateReply)
{
    // The card answers at once: the library drops what comes within its own 100 ms.
    Poke p = slotpoke({"C", "UHEX", "EB 5F 01 02 00 00 A5 [300]"});
    // No reply still counts as a completed run, so the status is 0.
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("Slot[3] recv [0 BYTE]>> No Back! \n", p.out);
    EXPECT_EQ("EB 5F 01 02 00 00 A5", last_heard(3));

    // A reply 200 ms late lies within the wait and is counted.
    okltest::simctl({"fault", "3", "delay", "200"});
    p = slotpoke({"C", "UHEX", "EB 5F 00 01 01 A5 [300]"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ(0u, p.out.find("Slot[3] recv [")) << p.out;
    // The exact count is not fixed by the test. It is read back from the output, must be at least
    // the six bytes of a frame, and is then put into the full expected line, which shows that
    // nothing follows ">>", not even a line end.
    const int count = std::atoi(p.out.c_str() + std::string("Slot[3] recv [").size());
    EXPECT_GE(count, 6) << p.out;
    EXPECT_EQ("Slot[3] recv [" + std::to_string(count) + " BYTE]>>", p.out);
    EXPECT_EQ("EB 5F 00 01 01 A5", last_heard(3));
}

TEST_F(SlotPoke, UartSendsTheTextAsItIs)
{
    // 200 ms lies inside the 300 ms wait given below.
    okltest::simctl({"fault", "3", "delay", "200"});
    // A command line cannot carry a zero byte: a frame without one.
    const std::string frame = "\xEB\x5F\x01\x02\x01\x01\xA5";
    // The bracket follows the frame directly, because UART sends blanks too: with one before the
    // "[" the card would hear a 20 after the A5.
    Poke p = slotpoke({"C", "UART", frame + "[300]"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("EB 5F 01 02 01 01 A5", last_heard(3));
    EXPECT_EQ(0u, p.out.find("Slot[3] recv [")) << p.out;
    EXPECT_EQ(std::string::npos, p.out.find("No Back")) << p.out;
}

TEST_F(SlotPoke, OklaSendsOneFrameAndCountsTheReplyFrame)
{
    Poke p = slotpoke({"C", "OKLA", "EB 5F 00 01 01 A5 [500]"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("EB 5F 00 01 01 A5", last_heard(3));
    EXPECT_EQ(0u, p.out.find("Slot[3] recv [")) << p.out;
    EXPECT_NE(std::string::npos, p.out.find(" BYTE]>>")) << p.out;
    // The "No Back" and error lines end in a newline and the count line does not, so its absence
    // tells that a reply was counted.
    EXPECT_EQ(std::string::npos, p.out.find("\n")) << p.out;

    // A frame the pass-through cannot carry is the library's error.
    p = slotpoke({"C", "OKLA", "EB 5F 00"});
    // The library's error shows only in the text; the exit status stays 0.
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("Slot[3] recv [0 BYTE]>> ERROR, code=-2; \n", p.out);
}

TEST_F(SlotPoke, EmptySlot)
{
    // The same frame to the same empty slot ends differently by mode: UHEX reports zero bytes,
    // OKLA a negative code.
    Poke p = slotpoke({"D", "UHEX", "EB 5F 00 01 01 A5 [200]"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("Slot[4] recv [0 BYTE]>> No Back! \n", p.out);
    p = slotpoke({"D", "OKLA", "EB 5F 00 01 01 A5 [200]"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ("Slot[4] recv [0 BYTE]>> ERROR, code=-8; \n", p.out);
    // The route was closed and the lock given back.
    EXPECT_EQ(0u, okltest::simctl({"status"})["uart"]["routed"].size());
    // The shared session takes the lock itself to show that it is free, then releases it for the
    // tests that follow.
    EXPECT_EQ("0", core_->ask("lock 2"));
    EXPECT_EQ("0", core_->ask("unlock"));
}

TEST_F(SlotPoke, CommandLineErrors)
{
    // Taken before the bad command lines run, and compared at the end to show that none of them
    // reached the card in slot 3.
    const size_t before = heard_count(3);
    struct Case {
        std::vector<std::string> args;
        std::string out;  // start of the output
    };
    const std::string help = "\nOklen UartBypass, Version 1.0.1 \n\tBuild(";
    // Covers the argument count (none, two, four), then the slot, then the mode, then the length.
    // 'x' repeated 1025 times is one byte over the buffer.
    const Case cases[] = {
        {{}, help},
        {{"C", "UHEX"}, help},
        {{"C", "UHEX", "EB", "extra"}, help},
        {{"t", "UART", "x"}, ">> ERROR: the slot ID is invalid! \n"},
        {{"U", "UART", "x"}, ">> ERROR: the slot ID is invalid! \n"},
        {{"CC", "UART", "x"}, ">> ERROR: the slot ID is invalid! \n"},
        {{"A", "okla", "x"}, ">> ERROR: operation flag is invalid! \n"},
        {{"A", "UARTS", "x"}, ">> ERROR: operation flag is invalid! \n"},
        {{"C", "UART", std::string(1025, 'x')}, ">> ERROR: the cmd_value is longer than 1024 bytes! \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        const Poke p = slotpoke(c.args);
        EXPECT_EQ(1, p.status);
        // Only the start is compared, since the help goes on with the build date and time.
        EXPECT_EQ(0u, p.out.find(c.out)) << p.out;
    }
    // The cases above see only the beginning of the help; finding its last line shows that it was
    // printed to the end.
    const Poke p = slotpoke({});
    EXPECT_NE(std::string::npos, p.out.find("            cmd_value - send data ;  \n")) << p.out;
    EXPECT_EQ(before, heard_count(3)) << "nothing was sent";
}

TEST_F(SlotPoke, LibraryThatCannotBeOpened)
{
    std::string out;
    // env changes OKL_ROOT for this one process only, so the root used by the other tests stays as
    // it is.
    EXPECT_EQ(255, okltest::run({"env", "OKL_ROOT=" + okltest::path("/tmp"), okltest::build_dir() + "/bin/okl_slotpoke",
                                 "C", "UHEX", "EB 5F"},
                                &out));
    EXPECT_EQ(">> open OKL_APP_DLL failed! \n", out);
}

}  // namespace
