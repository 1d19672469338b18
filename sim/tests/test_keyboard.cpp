// The front-panel key board: the controller's frames and the key board's reports.
#include <gtest/gtest.h>

#include "keyboard.h"
#include "text_util.h"

using oklsim::Bytes;
using oklsim::KeyBoard;

namespace {

// Feeds frames to a key board at a time the test sets by hand. Nothing here sleeps: the clock
// moves when a test changes "now" or passes a later time.
class KeyBoardTest : public ::testing::Test {
protected:
    KeyBoardTest() : kb(cfg()) {}
    // Static, because it runs while the fixture's members are still being initialised. Version
    // 1.0.2 turns up again in the reply to the version query.
    static oklsim::KeyboardConfig cfg()
    {
        oklsim::KeyboardConfig c;
        c.main_ver = 1;
        c.minor_ver = 0;
        c.build_ver = 2;
        return c;
    }
    void feed(const Bytes &b) { kb.receive(b.data(), b.size(), now); }
    // Builds a text frame. The length byte counts the command, row, column and text, hence size +
    // 3; a text over 252 characters would wrap it.
    static Bytes lcd_frame(uint8_t row, uint8_t col, const std::string &text)
    {
        Bytes f{0xEB, 0x5F, 0x21, static_cast<uint8_t>(text.size() + 3), 0x04, row, col};
        f.insert(f.end(), text.begin(), text.end());
        f.push_back(0x0F);
        return f;
    }
    KeyBoard kb;
    // Starts above 0, because a change time of 0 stands for "not changed yet".
    uint64_t now = 1000000;
};

TEST_F(KeyBoardTest, LcdTextAndCursor)
{
    std::string row1 = "Video  In:01 Out:02                     ";
    ASSERT_EQ(row1.size(), 40u);
    Bytes f = lcd_frame(1, 0, row1);
    // Four header bytes, 43 counted bytes and the end byte: 4 + 43 + 1 = 48.
    EXPECT_EQ(f.size(), 48u);
    EXPECT_EQ(f[3], 43);
    feed(f);
    EXPECT_EQ(kb.row(1), row1);
    // 30 + 10 = 40, so the text just fits the row.
    feed(lcd_frame(0, 30, "0123456789"));
    EXPECT_EQ(kb.row(0), std::string(30, ' ') + "0123456789");
    // 30 + 11 > 40 and row 2 are outside the display: nothing changes.
    feed(lcd_frame(0, 30, "0123456789A"));
    feed(lcd_frame(2, 0, "X"));
    EXPECT_EQ(kb.row(0), std::string(30, ' ') + "0123456789");
    // Column 0x27 is 39, the last one. The frame after it asks for 0x28, which is 40, and the
    // cursor stays.
    feed({0xEB, 0x5F, 0x21, 0x03, 0x05, 0x01, 0x27, 0x0F});
    EXPECT_EQ(kb.lcd_json()["cursor"]["row"].asInt(), 1);
    EXPECT_EQ(kb.lcd_json()["cursor"]["col"].asInt(), 39);
    feed({0xEB, 0x5F, 0x21, 0x03, 0x05, 0x01, 0x28, 0x0F});
    EXPECT_EQ(kb.lcd_json()["cursor"]["col"].asInt(), 39);
    EXPECT_EQ(kb.lcd_json()["rows"][1].asString(), row1);
    // The text that is too long, the text for row 2 and the cursor at column 40.
    EXPECT_EQ(kb.status_json()["malformed"].asInt(), 3);
}

TEST_F(KeyBoardTest, LedBitmapsReplaceTheWholeMapOfTheirKind)
{
    feed({0xEB, 0x5F, 0x21, 0x05, 0x01, 0x80, 0x00, 0x00, 0x04, 0x0F});  // items 31 and 2 lit
    EXPECT_EQ(kb.lit(), 0x80000004u);
    Json::Value leds = kb.leds_json();
    EXPECT_EQ(leds["lit"]["mask"].asString(), "0x80000004");
    ASSERT_EQ(leds["lit"]["items"].size(), 2u);
    EXPECT_EQ(leds["lit"]["items"][0].asInt(), 2);
    EXPECT_EQ(leds["lit"]["items"][1].asInt(), 31);
    // Bit 5 replaces bits 31 and 2 instead of joining them. The end byte 0xA5 is accepted like
    // 0x0F.
    feed({0xEB, 0x5F, 0x21, 0x05, 0x01, 0x00, 0x00, 0x00, 0x20, 0xA5});
    EXPECT_EQ(kb.lit(), 0x20u);
    feed({0xEB, 0x5F, 0x21, 0x05, 0x02, 0x00, 0x00, 0x40, 0x00, 0x0F});
    EXPECT_EQ(kb.blinking(), 0x4000u);
    feed({0xEB, 0x5F, 0x21, 0x05, 0x06, 0x00, 0x01, 0xFF, 0xFF, 0xA5});
    // 0x1FFFF is 17 bits, one for each key code from 0 to 16.
    EXPECT_EQ(kb.enabled(), 0x1FFFFu);
    feed({0xEB, 0x5F, 0x21, 0x03, 0x03, 0x01, 0x14, 0x0F});
    EXPECT_EQ(kb.leds_json()["blink_period"].asInt(), 20);
    // 0x15 is 21, which is refused, so the period stays at 20.
    feed({0xEB, 0x5F, 0x21, 0x03, 0x03, 0x01, 0x15, 0x0F});
    EXPECT_EQ(kb.leds_json()["blink_period"].asInt(), 20);
}

TEST_F(KeyBoardTest, VersionQueryIsAnsweredUnlessSilent)
{
    Bytes query{0xEB, 0x5F, 0x21, 0x02, 0x00, 0x00, 0x0F};
    feed(query);
    EXPECT_EQ(kb.take_output(now), (Bytes{0xEB, 0x5F, 0x21, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0F}));
    kb.set_silent(true);
    feed(query);
    // Looks a second ahead, so that a reply which is merely late would be noticed too.
    EXPECT_TRUE(kb.take_output(now + 1000000).empty());
    // A silent key board still counts the query it does not answer.
    EXPECT_EQ(kb.status_json()["version_queries"].asInt(), 2);
}

TEST_F(KeyBoardTest, KeyPressIsTheKeyBitThenTheRelease)
{
    // The result is the number of reports queued: the key and its release.
    EXPECT_EQ(kb.press(2, 0, now), 2);
    EXPECT_EQ(kb.take_output(now), (Bytes{0xEB, 0x5F, 0x21, 0x05, 0x07, 0x00, 0x00, 0x00, 0x04, 0x0F}));
    // The first report was already taken, and the release is not due until the full gap has
    // passed.
    EXPECT_TRUE(kb.take_output(now + KeyBoard::kReportGapUs - 1).empty());
    EXPECT_EQ(kb.take_output(now + KeyBoard::kReportGapUs),
              (Bytes{0xEB, 0x5F, 0x21, 0x05, 0x07, 0x00, 0x00, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(kb.next_due(), UINT64_MAX);
}

TEST_F(KeyBoardTest, HoldRepeatsTheSameReportThenReleases)
{
    const Bytes lock{0xEB, 0x5F, 0x21, 0x05, 0x07, 0x00, 0x01, 0x00, 0x00, 0x0F};
    EXPECT_EQ(kb.press(KeyBoard::key_code("LOCK"), 3, now), 4);
    // A second key waits for the first one's release.
    kb.press(KeyBoard::key_code("menu"), 0, now);
    // Four reports for LOCK and two for MENU, 10 bytes each, make 60. They are spread over five
    // gaps, so ten gaps cover them.
    Bytes all = kb.take_output(now + 10 * KeyBoard::kReportGapUs);
    ASSERT_EQ(all.size(), 60u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Bytes(all.begin() + 10 * i, all.begin() + 10 * i + 10), lock) << i;
    EXPECT_EQ(all[38], 0x00) << "release";
    // The fifth report starts at byte 40 and its four mask bytes at 45, highest first; bit 15 is
    // the top bit of byte 47.
    EXPECT_EQ(all[47], 0x80) << "MENU is bit 15";
    EXPECT_EQ(all[58], 0x00) << "release";
}

// Names match in upper or lower case, and numbers may be decimal or hex. Codes end at 16; anything
// unknown gives -1.
TEST_F(KeyBoardTest, KeyNames)
{
    struct Case {
        const char *name;
        int code;
    } cases[] = {{"0", 0},      {"9", 9},        {"num7", 7},      {"NUM3", 3},  {"LEFT", 10},   {"right", 11},
                 {"BREAK", 12}, {"DEFAULT", 13}, {"TAKE", 14},     {"MENU", 15}, {"LOCK", 16},   {"16", 16},
                 {"0x0A", 10},  {"17", -1},      {"ENTER", -1},    {"", -1},     {"NUM10", -1}, {"-1", -1}};
    for (const auto &k : cases)
        EXPECT_EQ(KeyBoard::key_code(k.name), k.code) << k.name;
}

TEST_F(KeyBoardTest, MalformedFramesAreDroppedAndTheParserRecovers)
{
    // Noise before any start byte, a frame cut by a new start byte, a wrong second byte,
    // a zero length, an unknown kind, the controller's error reply: then a good frame.
    feed({0x12, 0x34});
    feed({0xEB, 0x5F, 0x21, 0x05, 0x01, 0x00});
    // The start byte that cuts the frame before must itself begin this one, or a good frame would
    // be lost as well.
    feed({0xEB, 0x5F, 0x21, 0x05, 0x01, 0x00, 0x00, 0x00, 0x01, 0x0F});
    EXPECT_EQ(kb.lit(), 1u);
    feed({0xEB, 0x60, 0x21, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02, 0x0F});
    feed({0xEB, 0x5F, 0x21, 0x00});
    feed({0xEB, 0x5F, 0x21, 0x01, 0x09, 0x0F});
    feed({0xEB, 0x5F, 0x21, 0x03, 0x00, 0x00, 0x00, 0x0F});  // version query of wrong length
    feed({0xEB, 0x5F, 0x00, 0x01, 0xF7, 0xA5});
    EXPECT_EQ(kb.lit(), 1u);
    EXPECT_TRUE(kb.take_output(now).empty());
    Json::Value st = kb.status_json();
    EXPECT_EQ(st["error_replies"].asInt(), 1);
    // The cut frame, the wrong second byte, the zero length, the unknown kind and the overlong
    // query. Leading noise is not counted, and the error reply has its own counter.
    EXPECT_EQ(st["malformed"].asInt(), 5);
    // Split across reads.
    Bytes f{0xEB, 0x5F, 0x21, 0x05, 0x01, 0x00, 0x00, 0x00, 0x08, 0x0F};
    // The parser has to keep its place between calls, since a read may end anywhere in a frame.
    for (uint8_t b : f)
        feed({b});
    EXPECT_EQ(kb.lit(), 8u);
}

// The times a benchmark measures a key's way to the LCD with.
TEST_F(KeyBoardTest, PressAndLcdChangeTimes)
{
    EXPECT_EQ(kb.lcd_json()["changed_us"].asUInt64(), 0u);
    kb.press(KeyBoard::key_code("MENU"), 0, now);
    EXPECT_EQ(kb.last_press_first_report_us(), now);
    // Queued behind the first press: its first report leaves a gap after the release.
    kb.press(KeyBoard::key_code("1"), 0, now);
    // The first key is reported at now and released one gap later, so the second key comes at two
    // gaps.
    EXPECT_EQ(kb.last_press_first_report_us(), now + 2 * KeyBoard::kReportGapUs);
    now += 5000;
    feed(lcd_frame(0, 0, "ABC"));
    EXPECT_EQ(kb.lcd_json()["changed_us"].asUInt64(), now);
    // The same text again changes nothing.
    const uint64_t changed = now;
    now += 5000;
    feed(lcd_frame(0, 0, "ABC"));
    // The time marks a change of the content, not the arrival of a frame; otherwise a repeated
    // text would distort the measurement.
    EXPECT_EQ(kb.lcd_json()["changed_us"].asUInt64(), changed);
}

}  // namespace
