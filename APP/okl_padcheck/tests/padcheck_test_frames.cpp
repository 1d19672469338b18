// The key test's link handling, called directly: the frames it answers with, the receiver
// (0xEB inside a frame, over-long frames, noise) and the key-text table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_padcheck.h"
#include "okl_test_support.h"
#include "temp_root.h"

namespace {

// Kept outside the fixture because a Sender is a plain function pointer and cannot carry an
// object; SetUp empties it for each test.
std::vector<std::vector<u8>> m_sent;
void capture(const std::vector<u8> &f) { m_sent.push_back(f); }

// Everything that is not a hex digit is skipped, so the spaces in the frame texts are only for
// reading.
std::vector<u8> hex(const std::string &text)
{
    std::vector<u8> out;
    std::string d;
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c)))
            d.push_back(c);
    for (size_t i = 0; i + 1 < d.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(d.substr(i, 2), nullptr, 16)));
    return out;
}

// Builds the expected row by hand instead of calling frame_lcd_row, so an error there cannot hide.
// 0x2B is 43: three leading bytes and 40 columns. The text must not exceed 40 characters, or the
// subtraction wraps.
std::vector<u8> lcd(u8 row, const std::string &text)
{
    std::vector<u8> f = {0xEB, 0x5F, 0x21, 0x2B, 0x04, row, 0x00};
    std::string t = text + std::string(40 - text.size(), ' ');
    f.insert(f.end(), t.begin(), t.end());
    f.push_back(0xA5);
    return f;
}

class KeyTest : public ::testing::Test {
protected:
    // The handshake flag, LED bytes and sender belong to the namespace and outlive a test, so they
    // are set again here; the receiver is a member and starts fresh.
    void SetUp() override
    {
        padcheck::reset_state();
        padcheck::set_sender(capture);
        m_sent.clear();
    }
    void feed(const std::string &hex_text, bool bytewise = false)
    {
        const std::vector<u8> b = hex(hex_text);
        if (bytewise) {
            for (u8 x : b)
                rx_.feed(&x, 1);
        } else {
            rx_.feed(b.data(), b.size());
        }
    }
    std::string record() { return okltest::read_file(root_.path(OKL_PADCHECK_RECORD)); }
    // Key reports count only after an answer. The set-up frames are cleared so that a test sees
    // just those it causes itself.
    void handshake()
    {
        feed("EB 5F 21 06 00 00 01 02 00 03 0F");
        ASSERT_TRUE(padcheck::handshake_done());
        m_sent.clear();
    }

    okltest::TempRoot root_;
    padcheck::Receiver rx_;
};

TEST_F(KeyTest, AnswerSetsTheKeyBoardUp)
{
    // The bytes before the 0xEB and the one after the tail are noise and must have no effect.
    feed("12 34 EB 5F 21 06 00 00 01 02 00 03 0F 99");
    const std::vector<std::vector<u8>> want = {
        hex("EB 5F 21 05 01 80 01 FF FF A5"), hex("EB 5F 21 05 06 00 01 FF FF A5"), lcd(0, ""), lcd(1, ""),
        lcd(0, "KEYBOARD - BUTTON TESTING MODE"),
    };
    EXPECT_EQ(want, m_sent);
    EXPECT_EQ("BUTTON: ALL,UP", record());
    EXPECT_EQ(48u, m_sent[2].size());
    // A second answer repeats the whole set-up.
    m_sent.clear();
    // This answer has LEN 2 and no version numbers, which shows that the kind byte alone triggers
    // the set-up.
    feed("EB 5F 21 02 00 00 0F", true);
    EXPECT_EQ(want, m_sent);
}

TEST_F(KeyTest, KeyReportsBeforeTheAnswerAreIgnored)
{
    feed("EB 5F 21 05 07 00 00 00 08 0F");
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ("", record());
}

TEST_F(KeyTest, EachKeyHasItsTextAndDarkLed)
{
    handshake();
    struct Case {
        const char *report;
        const char *text;
        const char *leds;
    };
    // Each leds text begins with 80, the LCD light, followed by the complement of the report's low
    // 17 bits: DEF is bit 13, so 0x20 in the third report byte turns FF into DF.
    const Case cases[] = {
        {"00 00 00 08", "BUTTON: NUM3,DOWN", "80 01 FF F7"},  {"00 00 00 01", "BUTTON: NUM0,DOWN", "80 01 FF FE"},
        {"00 00 02 00", "BUTTON: NUM9,DOWN", "80 01 FD FF"},  {"00 00 04 00", "BUTTON: LEFT,DOWN", "80 01 FB FF"},
        {"00 00 08 00", "BUTTON: RIGHT,DOWN", "80 01 F7 FF"}, {"00 00 10 00", "BUTTON: BREAK,DOWN", "80 01 EF FF"},
        {"00 00 20 00", "BUTTON: DEF,DOWN", "80 01 DF FF"},   {"00 00 40 00", "BUTTON: TAKE,DOWN", "80 01 BF FF"},
        {"00 00 80 00", "BUTTON: MENU,DOWN", "80 01 7F FF"},  {"00 01 00 00", "BUTTON: LOCK,DOWN", "80 00 FF FF"},
        {"00 00 00 00", "BUTTON: ALL,UP", "80 01 FF FF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m_sent.clear();
        feed(std::string("EB 5F 21 05 07 ") + c.report + " 0F");
        // One LED frame and one for the lower LCD row; the title row is not sent again.
        ASSERT_EQ(2u, m_sent.size());
        EXPECT_EQ(hex(std::string("EB 5F 21 05 01 ") + c.leds + " A5"), m_sent[0]);
        EXPECT_EQ(lcd(1, c.text), m_sent[1]);
        EXPECT_EQ(c.text, record());
    }
}

TEST_F(KeyTest, ReportsNamingNoSingleKeyChangeNothing)
{
    handshake();
    // Puts NUM3 into the record first, so that a mask wrongly accepted below would show as a
    // change.
    feed("EB 5F 21 05 07 00 00 00 08 0F");
    m_sent.clear();
    // Two number keys, bit 17 just past LOCK, bit 31, LOCK together with NUM0, and all bits at
    // once.
    for (const char *mask : {"00 00 00 18", "00 02 00 00", "80 00 00 00", "00 01 00 01", "FF FF FF FF"}) {
        SCOPED_TRACE(mask);
        feed(std::string("EB 5F 21 05 07 ") + mask + " 0F");
        EXPECT_TRUE(m_sent.empty());
        EXPECT_EQ("BUTTON: NUM3,DOWN", record());
    }
}

TEST_F(KeyTest, ReceiverRestartsAtEveryStartByteAndDropsWhatDoesNotFit)
{
    handshake();
    struct Case {
        const char *why;
        std::string bytes;
        const char *text;  // record afterwards
        size_t frames;
    };
    // Each zero byte is written with a leading space, so the text can be appended directly to a
    // frame.
    const auto zeros = [](int n) {
        std::string z;
        for (int i = 0; i < n; ++i)
            z += " 00";
        return z;
    };
    // LEN 255 would make 260 bytes, so the receiver gives up at the fourth byte and skips the
    // zeros.
    const std::string overlong = "EB 5F 21 FF 07" + zeros(200);
    // LEN 123: start, three bytes, payload and tail fill the 128-byte buffer exactly.
    const std::string fits = "EB 5F 21 7B 07 00 00 10 00" + zeros(118) + " 0F";
    // The kind, four mask bytes and 119 zeros are 124 payload bytes, 129 with the rest, one more
    // than the buffer holds. The mask names NUM2, so accepting the frame would change the record.
    const std::string too_long = "EB 5F 21 7C 07 00 00 00 04" + zeros(119) + " 0F";
    // The rows share one receiver and one record file, so their order matters: a row expecting 0
    // frames names the text left by the row before it. In the first row the second 0xEB abandons
    // the frame begun earlier, and only the complete one behind it is handled.
    const Case cases[] = {
        {"0xEB inside a payload", "EB 5F 21 05 07 00 EB 5F 21 05 07 00 00 00 01 0F", "BUTTON: NUM0,DOWN", 2},
        {"LEN past the buffer", overlong + " EB 5F 21 05 07 00 00 00 02 0F", "BUTTON: NUM1,DOWN", 2},
        {"LEN 124 does not fit", too_long, "BUTTON: NUM1,DOWN", 0},
        {"wrong second byte", "EB 5E 21 05 07 00 00 00 04 0F", "BUTTON: NUM1,DOWN", 0},
        {"wrong type", "EB 5F 00 05 07 00 00 00 04 0F", "BUTTON: NUM1,DOWN", 0},
        {"short key report", "EB 5F 21 03 07 00 00 0F", "BUTTON: NUM1,DOWN", 0},
        {"LEN 0", "EB 5F 21 00 0F", "BUTTON: NUM1,DOWN", 0},
        {"unknown kind", "EB 5F 21 05 09 00 00 00 04 0F", "BUTTON: NUM1,DOWN", 0},
        {"bytes after a frame", "EB 5F 21 05 07 00 00 00 04 0F 07 00 00 00 08 0F", "BUTTON: NUM2,DOWN", 2},
        {"largest frame that fits", fits, "BUTTON: BREAK,DOWN", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each row runs in one piece and then byte by byte. In the second pass the record already
        // holds the expected text, so the frame count is what shows that the frame was handled
        // again.
        for (bool bytewise : {false, true}) {
            m_sent.clear();
            feed(c.bytes, bytewise);
            EXPECT_EQ(c.frames, m_sent.size());
            EXPECT_EQ(c.text, record());
        }
    }
}

}  // namespace
