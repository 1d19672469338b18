// Frames of the binary protocol through okl_seriald on the simulated RS-232 port: the
// framing and addressing rules, every checking instruction in both addressing forms, and
// video and audio switching as the crosspoint shows it.
#include "bincmd_sbx_support.h"

using namespace bintest;

namespace {

// Keeps the first three bytes of a frame and puts addr in the place of the address byte, so one
// valid frame can be aimed at another machine: with 0x82, bits 4..0 give machine 2.
std::string b4(const std::string &f, int addr) { return f.substr(0, 3) + std::string(1, static_cast<char>(addr)); }

}  // namespace

// The rows run in order on one session, so each also checks that the one before left no
// half-received frame behind. A break is answered only if the address byte already names machine
// 1. The buffer is zeroed at each frame start, so after a break at byte 3 the address reads 0 and
// the error frame is withheld, while 0x01 in fourth place is stored before its missing mark is
// noticed and brings error 2.
TEST_F(Bin, FramingAndAddressing)
{
    const int in = sys().first_input();
    const int out = sys().first_output();
    // Would connect in to out if sent as it stands; it serves only as the base of the machine 2
    // row.
    const std::string sw = bytes({0x01, mark(in), mark(out), 0x81});
    // Taken before any row is sent, because a silent reply alone does not show that nothing was
    // switched.
    const std::vector<int> before = BinSystem::video_routes();
    run_rows({
        {bytes({0x01, 0x81, 0x05}), "", "broken at byte 3: no reply, the 0x05 starts nothing"},
        {bytes({0x01, 0x81, 0x05, 0x81, 0x81}), "", "stray operand bytes after a break"},
        {b4(sw, 0x82), "", "machine 2: neither executed nor answered"},
        {bytes({0x41, 0x81, 0x82, 0x81}), "", "a reply frame is ignored"},
        {bytes({0x7D, 0xD1, 0xCA, 0x81}), "", "an identify answer is ignored"},
        {bytes({0x81, 0xFF, 0x80}), "", "noise of marked bytes"},
        {bytes({0x3D, 0x81, 0x8A, 0x01}), err(2), "broken at the address byte naming this machine"},
        {bytes({0x3D, 0x81, 0x8A, 0x02}), "", "broken at the address byte naming another machine"},
        {bytes({0x3D, 0x81, 0x8A, 0x81}), bytes({0x7D, 0xD1, 0xCA, 0x81}), "identify Q J"},
        {bytes({0x10, 0x85, 0x86, 0x81}), err(4, 0x85), "empty slot 0x10"},
        {bytes({0x10, 0x85, 0x86, 0xC1}), err(4, 0x85), "empty slot, all machines, this one"},
        {bytes({0x10, 0x85, 0x86, 0x82}), "", "empty slot for another machine"},
        {bytes({0x00, 0x80, 0x80, 0x82}), "", "reset for another machine does nothing"},
        {bytes({0x00, 0x81, 0x80, 0x81}), err(1), "reset with an operand"},
    });
    EXPECT_EQ(before, BinSystem::video_routes()) << "frames for machine 2 or broken frames switched";
    // Every instruction number without a handler.
    const std::set<int> filled = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x1E, 0x1F,
                                  0x2C, 0x2E, 0x2F, 0x38, 0x39, 0x3A, 0x3B, 0x3D, 0x3E};
    // Goes through all 64 values of bits 5..0; 18 are in the set, so 46 are sent. The set mirrors
    // the filled rows of m_okl_bincmd_cmd_tag and has to change with them.
    for (int i = 0; i < 64; ++i) {
        if (filled.count(i) == 0) {
            // Error 4 repeats the second byte of the request, where errors 1 and 2 put 0x80. The
            // arbitrary operand 0x9A therefore has to come back, as 0x50 0x9A 0x84 0x81.
            EXPECT_EQ(hex(err(4, 0x9A)), hex(sys().exchange(bytes({i, 0x9A, 0x80, 0x81})))) << "instruction " << i;
        }
    }
}

// Compares replies only: most of these handlers check operands and acknowledge, and nothing they
// might store is read back here. The limits are tried on both sides, at P and N and one above.
TEST_F(Bin, CheckingInstructions)
{
    // The rows need 2 <= n < 126. Operands carry seven bits, and a first operand of 127 (0xFF)
    // makes instruction 0x3B load a setup instead of a route, so n + 1 has to stay below it.
    const int n = sys().ports();
    // Must equal the preset count the library reads from the database; with another count the rows
    // at P and P + 1 fail. Here they send 0xBC and 0xBD.
    const int p = 60;  // preset rows of okl_hub.db
    // The default address 0x81 is machine 1 with the mark bit, the exact value form B demands.
    auto f = [](int a, int b, int c, int d = 0x81) { return bytes({a, b, c, d}); };
    // The last byte selects the addressing case. 0x81 is this machine. 0xC1 adds the all-machines
    // bit but still names machine 1, so form A acts and echoes 0xC1, while form B answers error 1
    // even for good operands. 0x82 gets silence in both forms, since acknowledgements and errors
    // alike are withheld. 0xC5 names machine 5 with the all-machines bit: the clear is carried out
    // unanswered, but a load is not stored, as it needs the machine's own number. Form is checked
    // before range, so a request wrong in both would give error 1.
    const std::vector<Row> rows = {
        {f(0x05, 0x81, 0x81), f(0x45, 0x81, 0x81), "status request"},
        {f(0x05, mark(p), mark(n)), f(0x45, mark(p), mark(n)), "status request at P and N"},
        {f(0x05, mark(p + 1), 0x81), err(2), "status request above P"},
        {f(0x05, 0x81, mark(n + 1)), err(2), "status request above N"},
        {f(0x05, 0x81, 0x80), err(1), "status request without an output"},
        {f(0x05, 0x81, 0x81, 0xC1), err(1), "status request, form B, all machines"},
        {f(0x05, 0x81, 0x81, 0x82), "", "status request for machine 2"},
        {f(0x0F, 0x81, 0x80), f(0x4F, 0x81, 0x81), "setup request"},
        {f(0x0F, 0x81, 0x81), f(0x4F, 0x81, 0x80), "input request"},
        {f(0x0F, mark(p), 0x80), f(0x4F, mark(p), 0x81), "setup request at P"},
        {f(0x0F, mark(p + 1), 0x80), err(2), "setup request above P"},
        {f(0x0F, mark(n), 0x81), f(0x4F, mark(n), 0x80), "input request at N"},
        {f(0x0F, mark(n + 1), 0x81), err(2), "input request above N"},
        {f(0x0F, 0x80, 0x80), err(1), "setup request of 0"},
        {f(0x0F, 0x81, 0x82), err(1), "setup request of another kind"},
        {f(0x0F, 0x81, 0x80, 0xC1), err(1), "setup request, form B, all machines"},
        {f(0x0F, 0x81, 0x80, 0x82), "", "setup request for machine 2"},
        {f(0x1E, 0x80, 0x80), f(0x5E, 0x80, 0x80), "panel unlock"},
        {f(0x1E, 0x81, 0x80), f(0x5E, 0x81, 0x80), "panel lock"},
        {f(0x1E, 0x82, 0x80), err(1), "panel lock of 2"},
        {f(0x1E, 0x81, 0x80, 0xC1), f(0x5E, 0x81, 0x80, 0xC1), "panel lock, form A, all machines"},
        {f(0x1E, 0x81, 0x80, 0x82), "", "panel lock for machine 2"},
        {f(0x1F, 0x80, 0x80), f(0x5F, 0x80, 0x80), "panel lock request: unlocked"},
        {f(0x1F, 0x81, 0x80), err(1), "panel lock request with an operand"},
        {f(0x1F, 0x80, 0x80, 0xC1), err(1), "panel lock request, form B, all machines"},
        {f(0x1F, 0x80, 0x80, 0x82), "", "panel lock request for machine 2"},
        {f(0x2C, 0x81, 0x82), f(0x6C, 0x81, 0x82), "EDID copy"},
        {f(0x2C, mark(n + 1), 0x81), f(0x6C, mark(n + 1), 0x81), "EDID copy, source above N"},
        {f(0x2C, 0x81, mark(n + 1)), f(0x6C, 0x81, mark(n + 1)), "EDID copy, target above N"},
        {f(0x2C, mark(n + 1), mark(n + 1)), err(2), "EDID copy, both above N"},
        {f(0x2C, 0xFF, 0xFF), err(2), "EDID copy, both 127"},
        {f(0x2C, 0x81, 0x82, 0xC1), f(0x6C, 0x81, 0x82, 0xC1), "EDID copy, form A, all machines"},
        {f(0x2C, 0x81, 0x82, 0x82), "", "EDID copy for machine 2"},
        {f(0x2E, 0x81, 0x81), f(0x6E, 0x81, 0x82) + f(0x6E, 0x81, 0x83), "EDID write 0x81: two acks"},
        {f(0x2E, mark(n), 0xC1), f(0x6E, mark(n), 0xC2) + f(0x6E, mark(n), 0xC3), "EDID write 0xC1 at N"},
        {f(0x2E, mark(n + 1), 0x81), err(2), "EDID write above N"},
        {f(0x2E, 0x80, 0x81), err(1), "EDID write of input 0"},
        {f(0x2E, 0x81, 0x82), err(1), "EDID write of another kind"},
        {f(0x2E, 0x81, 0x81, 0xC1), err(1), "EDID write, form B, all machines"},
        {f(0x2E, 0x81, 0x81, 0x82), "", "EDID write for machine 2"},
        {f(0x2F, 0x81, 0x81), f(0x6F, 0x81, 0x81), "EDID read kind 1"},
        {f(0x2F, mark(n), 0x82), f(0x6F, mark(n), 0x81), "EDID read kind 2 at N"},
        {f(0x2F, 0x81, 0x83), "", "EDID read kind 3: no answer"},
        {f(0x2F, 0x81, 0x84), "", "EDID read kind 4: no answer"},
        {f(0x2F, mark(n + 1), 0x83), err(2), "EDID read kind 3 above N"},
        {f(0x2F, mark(n + 1), 0x82), err(2), "EDID read kind 2 above N"},
        {f(0x2F, 0x81, 0x85), err(1), "EDID read kind 5"},
        {f(0x2F, 0x81, 0x80), err(1), "EDID read kind 0"},
        {f(0x2F, 0x81, 0x81, 0xC1), err(1), "EDID read, form B, all machines"},
        {f(0x38, 0x80, 0x83), f(0x78, 0x80, 0x83), "to ASCII: acknowledged"},
        {f(0x38, 0x80, 0x82), err(1), "to ASCII, other code"},
        {f(0x38, 0x80, 0x83, 0xC1), f(0x78, 0x80, 0x83, 0xC1), "to ASCII, form A, all machines"},
        {f(0x38, 0x80, 0x83, 0x82), "", "to ASCII for machine 2"},
        {f(0x39, 0x80, 0x80), f(0x79, 0x80, 0x80), "auto-save off"},
        {f(0x39, 0x81, 0x80), f(0x79, 0x81, 0x80), "auto-save on"},
        {f(0x39, 0x82, 0x80), err(1), "auto-save 2"},
        {f(0x39, 0x81, 0x80, 0xC1), f(0x79, 0x81, 0x80, 0xC1), "auto-save, form A, all machines"},
        {f(0x3A, 0x80, 0x81), f(0x7A, 0x80, 0x81), "execute loaded entries"},
        {f(0x3A, 0x80, 0x82), f(0x7A, 0x80, 0x82), "clear loaded entries"},
        {f(0x3A, 0x80, 0x83), err(1), "load list, other code"},
        {f(0x3A, 0x81, 0x81), err(1), "load list with an operand"},
        {f(0x3A, 0x80, 0x82, 0xC5), "", "clear for all machines, another number"},
        {f(0x3B, 0x81, 0x82), f(0x7B, 0x81, 0x82), "load a route"},
        {f(0x3B, mark(n), mark(n)), f(0x7B, mark(n), mark(n)), "load a route at N"},
        {f(0x3B, mark(n + 1), 0x81), err(2), "load a route above N"},
        {f(0x3B, 0xFF, mark(p)), f(0x7B, 0xFF, mark(p)), "load setup P"},
        {f(0x3B, 0xFF, mark(p + 1)), err(2), "load setup above P"},
        {f(0x3B, 0x81, 0x82, 0xC1), f(0x7B, 0x81, 0x82, 0xC1), "load, all machines, this one"},
        {f(0x3B, 0x81, 0x82, 0xC5), "", "load for all machines, another number"},
        {f(0x3D, 0x81, 0x8B), f(0x7D, 0xC4, 0xCE), "identify (1, 11)"},
        {f(0x3D, 0x82, 0x80), f(0x7D, 0x80, 0x80), "identify (2, 0)"},
        {f(0x3D, 0x82, 0x8A), f(0x7D, 0x80, 0x80), "identify (2, 10)"},
        {f(0x3D, 0x82, 0x8B), f(0x7D, 0x80, 0x80), "identify (2, 11)"},
        {f(0x3D, 0x83, 0x81), f(0x7D, 0x83, 0x81), "identify (3, 1)"},
        {f(0x3D, 0x8B, 0x8C), f(0x7D, 0x8B, 0x8C), "identify (11, 12)"},
        {f(0x3D, 0x8C, 0x80), err(2), "identify X 12"},
        {f(0x3D, 0x80, 0x80), err(2), "identify X 0"},
        {f(0x3D, 0x81, 0x84), err(2), "identify Y 4"},
        {f(0x3D, 0x81, 0x8D), err(2), "identify Y 13"},
        {f(0x3D, 0x81, 0x8A, 0xC1), err(1), "identify, form B, all machines"},
        {f(0x3D, 0x81, 0x8A, 0x82), "", "identify for machine 2"},
        {f(0x3E, 0x81, 0x82), f(0x7E, 0x81, 0x80), "define (1, 2)"},
        {f(0x3E, 0x82, 0x82), f(0x7E, 0x82, 0x80), "define (2, 2)"},
        {f(0x3E, 0x83, 0x82), f(0x7E, 0x83, 0x82), "define (3, 2)"},
        {f(0x3E, 0x81, 0x86), f(0x7E, 0x81, 0x86), "define (1, 6)"},
        {f(0x3E, 0x84, 0x81), err(2), "define X 4"},
        {f(0x3E, 0x81, 0x87), err(2), "define Y 7"},
        {f(0x3E, 0x80, 0x81), err(2), "define X 0"},
        {f(0x3E, 0x81, 0x82, 0xC1), err(1), "define, form B, all machines"},
        {f(0x3E, 0x81, 0x82, 0x82), "", "define for machine 2"},
    };
    run_rows(rows);
}

// The steps build on each other: a route is made, refusals must preserve it, all outputs are
// switched, all are disconnected, and a last silent frame has to reconnect one.
TEST_F(Bin, SwitchingOneRouteAndAllOutputs)
{
    const int n = sys().ports();
    const int in = sys().first_input();
    const int out = sys().first_output();
    const std::set<int> &outs = sys().outputs();
    auto f = [](int a, int b, int c, int d = 0x81) { return bytes({a, b, c, d}); };

    // One route, acknowledged and on the crosspoint.
    const std::string one = f(0x01, mark(in), mark(out));
    // The acknowledgement is the request with bit 6 set in its first byte, so 0x01 comes back as
    // 0x41 with the other three bytes unchanged.
    EXPECT_EQ(hex(ack(one)), hex(sys().exchange(one)));
    // Ports count from 1 and the route list from 0, hence out - 1.
    EXPECT_EQ(in, BinSystem::video_routes()[out - 1]);
    EXPECT_EQ(hex(ack(one)), hex(sys().exchange(one))) << "a route already in force is acknowledged";

    // Refusals leave the crosspoint as it is.
    const std::vector<int> before = BinSystem::video_routes();
    // Port N may be an input or an output depending on the cards fitted, so its direction decides
    // which reply is expected for it below.
    const int top_dir = okl_xbar_get_active_video_pipe_io(sys().handle(), static_cast<u32>(n));
    // Range is checked before direction: a number above N gives error 2, a port of the wrong
    // direction error 4. Input 0 is accepted only together with output 0; towards a single output
    // it fails the direction check, which refuses port 0.
    run_rows({
        {f(0x01, mark(out), 0x80), err(4, mark(out)), "an output to all outputs"},
        {f(0x01, mark(out), mark(*outs.rbegin())), err(4, mark(out)), "from an output"},
        {f(0x01, mark(in), mark(sys().second_input())), err(4, mark(in)), "to an input"},
        {f(0x01, 0x80, mark(out)), err(4), "input 0 to one output"},
        {f(0x01, mark(n + 1), mark(out)), err(2), "input above N"},
        {f(0x01, mark(in), mark(n + 1)), err(2), "output above N"},
        {f(0x01, 0xFF, 0xFF), err(2), "both 127"},
        {f(0x02, mark(n + 1), 0x80), err(2), "audio input above N"},
        {f(0x01, mark(in), mark(out), 0x82), "", "machine 2"},
    });
    EXPECT_EQ(before, BinSystem::video_routes()) << "a refused switch changed the crosspoint";
    // The range ends at N: a port there switches or is refused by its direction.
    const std::string at_n = f(0x01, mark(in), mark(n));
    // If port N is an output this really switches it, so the reference routes are read again
    // before the next step.
    EXPECT_EQ(hex(top_dir == em_matrix_out ? ack(at_n) : err(4, mark(in))), hex(sys().exchange(at_n)));

    // Input 2 to every output (odd ports first, one commit), in the library's routing and
    // on the crosspoint; a card that shows only one port (seamless, dual link) routes on
    // its own terms, so the crosspoint is compared on cards whose two ports are outputs,
    // and ports of cards without an output keep what they had.
    auto both_out = [&](int p) { return outs.count(p) && outs.count(p % 2 ? p + 1 : p - 1); };
    // Ports pair up as 1-2, 3-4 and so on: an odd port's partner is p + 1, an even port's p - 1. A
    // pair with exactly one output meets neither condition, so its crosspoint is not compared.
    auto no_out = [&](int p) { return !outs.count(p) && !outs.count(p % 2 ? p + 1 : p - 1); };
    auto routed = [&](int p) { return okl_xbar_get_video_switch_state(sys().handle(), static_cast<u32>(p)); };
    const int in2 = sys().second_input();
    const std::vector<int> pre = BinSystem::video_routes();
    // Output operand 0 (0x80) means every output. With N = 4 and all ports outputs, the handler
    // queues 1, 3, 2, 4 and commits once; ports of another direction are skipped.
    const std::string all = f(0x01, mark(in2), 0x80);
    EXPECT_EQ(hex(ack(all)), hex(sys().exchange(all)));
    const std::vector<int> after = BinSystem::video_routes();
    for (int p = 1; p <= n; ++p) {
        if (outs.count(p)) {
            // Holds for every output, including those on one-output cards that the crosspoint
            // checks leave out.
            EXPECT_EQ(in2, routed(p)) << "output " << p;
        }
        if (both_out(p)) {
            EXPECT_EQ(in2, after[p - 1]) << "crosspoint of output " << p;
        }
        if (no_out(p)) {
            EXPECT_EQ(pre[p - 1], after[p - 1]) << "port " << p << " is not an output";
        }
    }
    // Input 0 disconnects every output.
    const std::string none = f(0x01, 0x80, 0x80);
    // Runs while the outputs still carry in2, so the zeros below show a real disconnection.
    EXPECT_EQ(hex(ack(none)), hex(sys().exchange(none)));
    const std::vector<int> cleared = BinSystem::video_routes();
    for (int p : outs) {
        EXPECT_EQ(0, routed(p)) << "output " << p;
        if (both_out(p)) {
            EXPECT_EQ(0, cleared[p - 1]) << "crosspoint of output " << p;
        }
    }
    // The all-machines bit acts without an answer.
    EXPECT_EQ("", hex(sys().exchange(f(0x01, mark(in), mark(out), 0xC5))));
    // 0xC5 carries the all-machines bit but number 5, so the handler acts and the reply is
    // withheld. The output was just disconnected, which makes the restored route the proof that
    // the frame was executed.
    EXPECT_EQ(in, BinSystem::video_routes()[out - 1]);
}

// Instruction 0x02 shares the handler of 0x01 and differs only in the set of library calls chosen,
// so the same sequence is repeated against the audio routes and audio port directions.
TEST_F(Bin, AudioTwins)
{
    auto f = [](int a, int b, int c, int d = 0x81) { return bytes({a, b, c, d}); };
    const std::set<int> &aouts = sys().audio_outputs();
    // Has to stop the test here, because dereferencing begin() of an empty set below is undefined.
    ASSERT_FALSE(aouts.empty());
    const int in = sys().first_input();
    const int out = *aouts.begin();
    const std::string one = f(0x02, mark(in), mark(out));
    EXPECT_EQ(hex(ack(one)), hex(sys().exchange(one)));
    EXPECT_EQ(in, BinSystem::audio_routes()[out - 1]);
    const int in2 = sys().second_input();
    const std::string all = f(0x02, mark(in2), 0x80);
    EXPECT_EQ(hex(ack(all)), hex(sys().exchange(all)));
    std::vector<int> routes = BinSystem::audio_routes();
    // Unlike video, every audio output is compared on the crosspoint, with no exception for cards.
    for (int p : aouts)
        EXPECT_EQ(in2, routes[p - 1]) << "audio output " << p;
    const std::string none = f(0x02, 0x80, 0x80);
    EXPECT_EQ(hex(ack(none)), hex(sys().exchange(none)));
    routes = BinSystem::audio_routes();
    for (int p : aouts)
        EXPECT_EQ(0, routes[p - 1]) << "audio output " << p;
    // An output given as the source fails the direction check even when the target is all outputs.
    EXPECT_EQ(hex(err(4, mark(out))), hex(sys().exchange(f(0x02, mark(out), 0x80))));
}

TEST_F(Bin, LoadedByPathSupervisorLinesAndClosedInput)
{
    ASSERT_TRUE(sys().start_server(okltest::build_dir() + "/lib/libokl_bincmd.so")) << sys().why();
    // ASCII lines on standard input are bytes like any others: no answer comes of them
    // (the closing CR begins a frame, which three marked bytes end unanswered).
    ASSERT_TRUE(sys().server().write_stdin("#EXT-WELCOME?\r#ext-echo-cmd vid,1>2\r"));
    // Lets the server take in the text first; marked bytes arriving earlier would be dropped as
    // noise and leave the frame begun by CR open.
    std::this_thread::sleep_for(300ms);
    // Completes 0x0D 0x80 0x80 0x80. Instruction 0x0D has no handler, but the address byte names
    // machine 0, so error 4 is withheld.
    EXPECT_EQ("", hex(sys().exchange(std::string(3, '\x80'))));
    sys().server().close_stdin();
    std::this_thread::sleep_for(300ms);
    // Sampled after the pause, so the work of noticing the closed input is not counted.
    const long t0 = sys().server().cpu_ticks();
    std::this_thread::sleep_for(2s);
    // A closed descriptor that is still polled reports ready at once and can make a loop spin. At
    // the usual 100 ticks a second that would cost about 200 ticks here, against the 20 allowed.
    EXPECT_LE(sys().server().cpu_ticks() - t0, 20) << "clock ticks used in 2 s with standard input closed";
    EXPECT_EQ("", hex(sys().exchange(""))) << "still answering";
    // Needed beside the empty exchange, since a server that had exited would send nothing either.
    EXPECT_TRUE(sys().server().running());
}
