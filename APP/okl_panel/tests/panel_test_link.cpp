// The key-board link: the receive parser with its event bits, key codes and version, the
// error reply, every send operation with its refusals, and the receive thread.
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "okl_test_support.h"
#include "panel_test_kb.h"

namespace {

using paneltest::Bytes;
using paneltest::hex;

// Checks both directions of the key-board link against a pseudo-terminal. Bytes for the receive
// side go straight into okl_analyze_data, except in the thread test, where the receive thread
// reads them from the port; the results are read back through the event, key and version getters.
// Senders are judged by their return value and by the bytes arriving at the far end. Parser
// position, event bits and the last key persist between calls, so order matters: the fixture
// resets them and opens the port before each test.
class Link : public paneltest::PanelUnit {};

// One table row: the bytes are parsed in a single call on a freshly opened link, and then the
// event bits, the key, the version and the reply are all compared, so a row also proves what must
// stay unchanged.
struct ParseCase {
    const char *name;
    const char *bytes;
    u32 events;       // event bits afterwards
    int key;          // key code afterwards (OKL_KEY_NULL at start)
    int ver[3];       // version afterwards
    const char *reply;  // what the panel answered ("" nothing)
};

TEST_F(Link, ParserTable)
{
    // A key report carries a 32-bit map, high byte first, in which bit n is key n: 00 00 00 04 is
    // bit 2, so key 2, and 00 01 00 00 is bit 16, LOCK. An empty map is a valid release and still
    // raises the event, while 05 (bits 0 and 2) names two keys and raises none. In a version
    // report the last two bytes are joined by OR: 10 and 01 give build 0x11.
    const ParseCase cases[] = {
        {"key 2", "EB 5F 21 05 07 00 00 00 04 0F", 1, 2, {0, 0, 0}, ""},
        {"two keys", "EB 5F 21 05 07 00 00 00 05 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"release", "EB 5F 21 05 07 00 00 00 00 0F", 1, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"LOCK", "EB 5F 21 05 07 00 01 00 00 0F", 1, OKL_KEY_LOCK, {0, 0, 0}, ""},
        {"bit above the keys", "EB 5F 21 05 07 00 02 00 00 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"version", "EB 5F 21 06 00 00 01 02 00 03 0F", 32, OKL_KEY_NULL, {1, 2, 3}, ""},
        {"build bytes or'ed", "EB 5F 21 06 00 09 04 05 10 01 0F", 32, OKL_KEY_NULL, {4, 5, 0x11}, ""},
        {"kind 0 of wrong length", "EB 5F 21 03 00 00 00 0F", 0, OKL_KEY_NULL, {0, 0, 0}, "EB 5F 00 01 F7 A5"},
        {"LEN 0", "EB 5F 21 00", 0, OKL_KEY_NULL, {0, 0, 0}, "EB 5F 00 01 F7 A5"},
        {"cut by a start byte", "EB 5F 21 05 07 00 EB 5F 21 05 07 00 00 00 01 0F", 1, 0, {0, 0, 0}, ""},
        {"noise before any frame", "12 34", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"wrong second byte", "EB 60 21 05 07 00 00 00 04 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"other type", "EB 5F 22 05 07 00 00 00 04 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"unknown kind", "EB 5F 21 05 09 00 00 00 04 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"key report too short", "EB 5F 21 03 07 00 04 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
        {"bytes after a frame wait for a start", "EB 5F 21 05 07 00 00 00 00 0F 5F 21 05 07 00 00 00 04 0F", 1,
         OKL_KEY_NULL, {0, 0, 0}, ""},
        {"LEN above any frame", "EB 5F 21 FA 07 00 00 00 04 0F", 0, OKL_KEY_NULL, {0, 0, 0}, ""},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows end in the middle of a frame or leave a key or version behind. Closing,
        // initialising and opening again keeps that out of the next row, which expects
        // OKL_KEY_NULL and version 0 0 0 unless its own bytes change them.
        okl_uartclose();
        okl_hardkey_init();
        ASSERT_EQ(0, okl_inituart(OKL_HARD_KEY_UART_SETTINGS, OKL_HARD_KEY_UART_ID));
        const Bytes in = hex(c.bytes);
        okl_analyze_data(in.data(), static_cast<int>(in.size()));
        EXPECT_EQ(c.events, okl_gethardkey_event());
        EXPECT_EQ(c.key, okl_getkey_val());
        EXPECT_EQ(c.ver[0], okl_get_hardkey_main_ver());
        EXPECT_EQ(c.ver[1], okl_get_hardkey_minor_ver());
        EXPECT_EQ(c.ver[2], okl_get_hardkey_build_ver());
        // Asks for far more than the six bytes of an error reply, so an unexpected or repeated
        // answer fails the comparison too.
        EXPECT_EQ(hex(c.reply), pty.receive(1 << 16, 100));
    }
}

// The table's LEN 0 row stops after the header. Here the rest of a key report follows, and since
// it holds no EB it must be skipped: no key event, and the position stays at 0.
TEST_F(Link, LenZeroLeavesTheParserIdle)
{
    const Bytes in = hex("EB 5F 21 00 07 00 00 00 04 0F");
    okl_analyze_data(in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(0, okl_get_com_state().com_current);
    EXPECT_EQ(0u, okl_gethardkey_event());
}

TEST_F(Link, FrameSplitAcrossReads)
{
    // One byte per call shows that the parser keeps its place between reads. The map 00 00 80 00
    // is bit 15, the MENU key.
    for (unsigned char b : hex("EB 5F 21 05 07 00 00 80 00 0F"))
        okl_analyze_data(&b, 1);
    EXPECT_EQ(OKL_KB_EVENT_KEY, okl_gethardkey_event());
    EXPECT_EQ(OKL_KEY_MENU, okl_getkey_val());
}

TEST_F(Link, NoiseNeverWrapsThePositionCounter)
{
    // The fixed seed gives the same byte stream on each run, so a failure can be repeated. Chunks
    // are 1 to 256 bytes long and parser state carries over from one to the next.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        Bytes chunk(static_cast<size_t>(byte(rng)) + 1);
        for (auto &b : chunk)
            b = static_cast<unsigned char>(byte(rng));
        // Now and then a long frame that would not fit.
        if (round % 7 == 0)
            chunk.insert(chunk.begin(), {0xEB, 0x5F, 0x21, static_cast<unsigned char>(250 + round % 6)});
        okl_analyze_data(chunk.data(), static_cast<int>(chunk.size()));
        const OKL_COM_STRUCT c = okl_get_com_state();
        // A whole frame is four header bytes, LEN payload bytes and one tail byte, hence the 5
        // above the largest LEN. The forced headers announce 250 to 255 bytes, and the check after
        // each chunk stops at the first round that breaks the bound.
        ASSERT_LE(c.com_current, OKL_KB_MAX_LEN + 5);
        ASSERT_LE(c.com_len, OKL_KB_MAX_LEN);
    }
    // Noise may happen to form a valid key report, so the key is not fixed, but it has to be a
    // real code from 0 to LOCK or the null key.
    const u8 key = okl_getkey_val();
    EXPECT_TRUE(key <= OKL_KEY_LOCK || key == OKL_KEY_NULL);
}

// The frame text decides both checks: an empty one means that the sender must return 1 and put
// nothing on the line, any other means a return of 0 and exactly these bytes.
struct SendCase {
    const char *name;
    std::function<int()> send;
    const char *frame;  // "" refused
};

TEST_F(Link, SendersAndTheirRefusals)
{
    // These are static because the lambdas in the table capture nothing and can still name them.
    static const std::string text40(40, 'A');
    static const u8 *t = reinterpret_cast<const u8 *>(text40.data());
    static const u8 items_31_2[] = {31, 2};
    static const u8 items_high[] = {2, 40, 255};
    // Text must end within 40 columns: 30 + 11 = 41 is refused, 39 + 1 = 40 is sent. LEN for text
    // is the character count plus 3 for kind, row and column, so 40 characters give 43, or 2B. LED
    // and key lists become one map, 31 and 2 giving 80 00 00 04.
    const SendCase cases[] = {
        {"version query", [] { return okl_sys_hardmint(); }, "EB 5F 21 02 00 00 0F"},
        {"text past the last column", [] { return okl_display_string(0, 30, t, 11); }, ""},
        {"text of 40 at row 1", [] { return okl_display_string(1, 0, t, 40); },
         "EB 5F 21 2B 04 01 00 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
         "41 41 41 41 41 41 41 41 41 41 41 41 0F"},
        {"text at column 39", [] { return okl_display_string(0, 39, t, 1); }, "EB 5F 21 04 04 00 27 41 0F"},
        {"no text", [] { return okl_display_string(0, 0, nullptr, 1); }, ""},
        {"empty text", [] { return okl_display_string(0, 0, t, 0); }, ""},
        {"text of 41", [] { return okl_display_string(0, 0, t, 41); }, ""},
        {"row 2", [] { return okl_display_string(2, 0, t, 1); }, ""},
        {"column 40", [] { return okl_display_string(0, 40, t, 1); }, ""},
        {"cursor at column 40", [] { return okl_display_move_cursor(1, 40); }, ""},
        {"cursor at row 2", [] { return okl_display_move_cursor(2, 0); }, ""},
        {"cursor", [] { return okl_display_move_cursor(1, 39); }, "EB 5F 21 03 05 01 27 0F"},
        {"LEDs 31 and 2", [] { return okl_display_led_mutil_on(items_31_2, 2); }, "EB 5F 21 05 01 80 00 00 04 0F"},
        {"items above 31 skipped", [] { return okl_display_led_mutil_on(items_high, 3); },
         "EB 5F 21 05 01 00 00 00 04 0F"},
        {"empty list", [] { return okl_display_led_mutil_on(items_31_2, 0); }, ""},
        {"no list", [] { return okl_display_led_mutil_on(nullptr, 2); }, ""},
        {"one LED", [] { return okl_display_led_sigle_on(16); }, "EB 5F 21 05 01 00 01 00 00 0F"},
        {"item 32", [] { return okl_display_led_sigle_on(32); }, ""},
        {"item -1", [] { return okl_display_led_sigle_on(-1); }, ""},
        {"all lit", [] { return okl_display_led_all_on(); }, "EB 5F 21 05 01 FF FF FF FF 0F"},
        {"none lit", [] { return okl_display_led_all_off(); }, "EB 5F 21 05 01 00 00 00 00 0F"},
        {"blink list", [] { return okl_display_led_blink_mutil_on(items_31_2, 2); }, "EB 5F 21 05 02 80 00 00 04 0F"},
        {"blink one", [] { return okl_display_led_blink_sigle_on(14); }, "EB 5F 21 05 02 00 00 40 00 0F"},
        {"blink all", [] { return okl_display_led_blink_all_on(); }, "EB 5F 21 05 02 FF FF FF FF 0F"},
        {"blink none", [] { return okl_display_led_blink_all_off(); }, "EB 5F 21 05 02 00 00 00 00 0F"},
        {"keys list", [] { return okl_display_key_mutil_enbale(items_31_2, 2); }, "EB 5F 21 05 06 80 00 00 04 0F"},
        {"key one", [] { return okl_display_key_sigle_enable(0); }, "EB 5F 21 05 06 00 00 00 01 0F"},
        {"keys all", [] { return okl_display_key_all_enable(); }, "EB 5F 21 05 06 FF FF FF FF 0F"},
        {"keys none", [] { return okl_display_key_all_disable(); }, "EB 5F 21 05 06 00 00 00 00 0F"},
        {"blink period 5", [] { return okl_display_led_blink_cycle(5); }, "EB 5F 21 03 03 01 05 0F"},
        {"blink period 0", [] { return okl_display_led_blink_cycle(0); }, ""},
        {"blink period 21", [] { return okl_display_led_blink_cycle(21); }, ""},
        {"error reply", [] { return okl_back_err(0x00, 0xF7); }, "EB 5F 00 01 F7 A5"},
    };
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes want = hex(c.frame);
        EXPECT_EQ(want.empty() ? 1 : 0, c.send());
        // A refusal is tested by waiting briefly for a single byte. For a sent frame the exact
        // length is requested, with a much longer time limit for slow machines.
        EXPECT_EQ(want, pty.receive(want.empty() ? 1 : want.size(), want.empty() ? 50 : 2000));
    }
}

TEST_F(Link, NothingIsSentOnAClosedLink)
{
    // TearDown closes the link once more, so okl_uartclose has to accept a link that is already
    // closed.
    okl_uartclose();
    EXPECT_EQ(1, okl_sys_hardmint());
    EXPECT_EQ(1, okl_display_led_all_off());
    const Bytes in = hex("EB 5F 21 00");
    okl_analyze_data(in.data(), static_cast<int>(in.size()));  // would answer with an error reply
    EXPECT_TRUE(pty.receive(1, 100).empty());
}

TEST_F(Link, FramesFromSeveralThreadsStayWhole)
{
    static const std::string text(40, 'Z');
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            for (int n = 0; n < 20; ++n) {
                // Threads 1 and 3 send text frames of 40 + 3 + 5 = 48 bytes, threads 0 and 2 send
                // LED frames of 10, so mixed-up frames would differ in length.
                if (i % 2)
                    okl_display_string(static_cast<u8>(n % 2), 0, reinterpret_cast<const u8 *>(text.data()), 40);
                else
                    okl_display_led_sigle_on(i);
            }
        });
    paneltest::KbModel kb;
    // Two threads of each sort with 20 frames apiece make 40 * 48 + 40 * 10 = 2320 bytes. Reading
    // begins before the join, so a sender held up by a full terminal buffer can still finish.
    const Bytes all = pty.receive(40 * 48 + 40 * 10, 2000);
    for (auto &t : threads)
        t.join();
    kb.feed(all);
    // The model cuts the stream by each LEN byte. Bytes of one frame landing inside another would
    // shift those cuts and change the count or the sizes.
    ASSERT_EQ(80u, kb.frames.size());
    for (const Bytes &f : kb.frames)
        EXPECT_TRUE(f.size() == 48 || f.size() == 10) << f.size();
}

TEST_F(Link, ReceiveThreadDeliversKeysAndStops)
{
    // The run flag is set before the start, so the thread finds it set when it begins.
    set_uart_runflag();
    ASSERT_EQ(0, okl_uart_pthread_start());
    // The thread's switch to blocking reads flushes the port; the start returns after it,
    // so the first frame sent and the first report received are not lost.
    EXPECT_EQ(0, okl_sys_hardmint());
    EXPECT_EQ(hex("EB 5F 21 02 00 00 0F"), drain());
    pty.send(hex("EB 5F 21 05 07 00 00 40 00 0F"));
    // The report is parsed on the receive thread, so the test polls for the event before it reads
    // the key. The map 00 00 40 00 is bit 14, TAKE.
    EXPECT_TRUE(okltest::eventually([] { return (okl_gethardkey_event() & OKL_KB_EVENT_KEY) != 0; }));
    EXPECT_EQ(OKL_KEY_TAKE, okl_getkey_val());
    okl_clear_keyevent(OKL_KB_EVENT_KEY);
    pty.send(hex("EB 5F 21 06 00 00 01 00 02 00 0F"));
    EXPECT_TRUE(okltest::eventually([] { return (okl_gethardkey_event() & OKL_KB_EVENT_VERSION) != 0; }));
    EXPECT_EQ(2, okl_get_hardkey_build_ver());
    // No bytes are on their way now, so the stop must end the thread without help from incoming
    // data.
    const auto t0 = std::chrono::steady_clock::now();
    okl_uart_pthread_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(std::chrono::seconds(2)));
}

}  // namespace
