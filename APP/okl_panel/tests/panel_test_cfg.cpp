// The panel text configuration file: keys, values between braces, widths, flags, long and
// odd lines, and every one of the 84 keys reaching its target.
#include <cstring>
#include <string>

#include "okl_menu_cfg.h"
#include "okl_menu_text.h"
#include "okl_test_support.h"
#include "temp_root.h"

#include <gtest/gtest.h>

namespace {

// Takes exactly 40 bytes whatever they hold, so trailing blanks, control bytes and even a zero
// byte take part in a comparison.
std::string row(int r) { return std::string(reinterpret_cast<const char *>(MENU_ITEM_STR[r]), 40); }
// Reads up to the terminator, unlike row(), so it relies on each head ending in a zero byte.
std::string head(int h) { return std::string(reinterpret_cast<const char *>(MENU_SPC_HEAD[h])); }
// The text must be at most 40 characters: for a longer one the unsigned subtraction wraps and the
// string constructor throws.
std::string padded(const std::string &text) { return text + std::string(40 - text.size(), ' '); }

// The rows, heads and flags are globals that outlive a test, so the fixture puts the defaults back
// before each one. The test framework builds a new fixture per test, so no test sees a
// configuration file written by another.
class Cfg : public ::testing::Test {
protected:
    void SetUp() override
    {
        okl_menu_text_defaults();
        okl_menu_shortcut_defaults();
    }
    // Does not restore the defaults first: whatever the text leaves alone keeps its value from an
    // earlier load. A test that expects a default after a second load has to reset the tables
    // itself.
    void load(const std::string &text)
    {
        okltest::write_file(root.path(OKL_PANEL_CFG_PATH), text);
        okl_cfg_loadfile(OKL_PANEL_CFG_PATH);
    }
    okltest::TempRoot root;
};

TEST_F(Cfg, CasesOfTheFileFormat)
{
    struct Case {
        const char *name;
        std::string text;
        int row;                  // the row to look at
        std::string want;         // its 40 characters
    };
    // Defaults are spelled out with their centring blanks: 6 + 26 + 8 = 40 here, and 11 + 14 + 15
    // = 40 for the matrix name.
    const std::string vendor_default = std::string(6, ' ') + "NELVOR ELECTRONICS Co.,LTD" + std::string(8, ' ');
    const std::string matrix_default = std::string(11, ' ') + "QJ-34QZ MATRIX" + std::string(15, ' ');
    // The length cases turn on a read limit of 127 characters. The key with "={" takes 24, so 24 +
    // 102 + 1 for the brace is exactly 127. With 120 dashes in front, the first piece ends after
    // "Manual_" and the second starts with "cfg_vendor_name", so neither holds the key.
    const Case cases[] = {
        {"vendor name", "Manual_cfg_vendor_name={ACME}\n", 1, padded("ACME")},
        {"blank before the brace", "Manual_cfg_matrix_name= {X}\n", 2, padded("X")},
        {"blank before the equals sign: no key", "Manual_cfg_matrix_name = {X}\n", 2, matrix_default},
        {"no closing brace: the line end ends the value", "Manual_cfg_vendor_name={ABC\n", 1, padded("ABC")},
        {"no braces: blank", "Manual_cfg_vendor_name=ACME\n", 1, std::string(40, ' ')},
        {"empty value: blank", "Manual_cfg_vendor_name={}\n", 1, std::string(40, ' ')},
        {"two keys in a line: the first tried wins", "Manual_cfg_matrix_name={M} Manual_cfg_vendor_name={V}\n", 2,
         matrix_default},
        {"text around the key", "# Manual_cfg_vendor_name= x {IN} trailing }\n", 1, padded("IN")},
        {"percent signs are text", "Manual_cfg_update_percentage={%s%n%d XXX%}\n", 24, padded("%s%n%d XXX%")},
        {"cut at 40", "Manual_cfg_vendor_name={" + std::string(45, 'W') + "}\n", 1, std::string(40, 'W')},
        {"control and other bytes are copied", "Manual_cfg_vendor_name={\x01\x7F\xFF\t}\n", 1,
         padded("\x01\x7F\xFF\t")},
        {"last line without a line end", "Manual_cfg_vendor_name={END}", 1, padded("END")},
        {"empty file", "", 1, vendor_default},
        {"a line of 127 characters holds its whole value",
         "Manual_cfg_vendor_name={" + std::string(102, 'A') + "}\n", 1, std::string(40, 'A')},
        // Longer than 127: read as two lines; the key sits across the cut and is lost.
        {"key across the cut of a long line", std::string(120, '-') + "Manual_cfg_vendor_name={LOST}\n", 1,
         vendor_default},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the "empty file" case would still find END from the case before it.
        okl_menu_text_defaults();
        load(c.text);
        EXPECT_EQ(c.want, row(c.row));
    }
}

TEST_F(Cfg, HeadsAreSixCharactersWithTheirTerminator)
{
    load("Manual_cfg_switch_video_head_line1={VIDEO OUT:}\nManual_cfg_audio_swall_head_line1={A}\n");
    EXPECT_EQ("VIDEO ", head(0));
    EXPECT_EQ("A     ", head(9));
    EXPECT_EQ('\0', MENU_SPC_HEAD[0][6]);
    // The neighbouring head keeps its default, which shows that the ten-character value for head 0
    // was cut and did not run on into the next entry.
    EXPECT_EQ("VISW: ", head(1));
}

TEST_F(Cfg, ShortcutFlags)
{
    // Only the first character after the opening brace decides: "1abc" sets the flag, a blank
    // before the 1 clears it, and so does a 1 without braces.
    const std::pair<const char *, bool> values[] = {{"{1}", true}, {"{1abc}", true}, {"{0}", false},
                                                    {"{}", false}, {"{ 1}", false},  {"1", false}};
    for (const auto &v : values) {
        SCOPED_TRACE(v.first);
        // Starts from the opposite of the expected value, so a load that never touches the flag
        // fails the check.
        g_okl_shortcut_key1 = !v.second;
        load(std::string("Manual_cfg_switch_all_key_1_valid=") + v.first + "\n");
        EXPECT_EQ(v.second, g_okl_shortcut_key1 != 0);
    }
    // The last case above leaves key 1 cleared; back at its default of set, the {0} below has to
    // clear it for the check to hold.
    okl_menu_shortcut_defaults();
    load("Manual_cfg_switch_all_key_1_valid={0}\nManual_cfg_cppy_edid_key_7_valid={0}\n"
         "Manual_cfg_set_delay_key_9_valid={1}\n");
    EXPECT_FALSE(g_okl_shortcut_key1);
    EXPECT_FALSE(g_okl_shortcut_key7);
    EXPECT_TRUE(g_okl_shortcut_key9);
}

TEST_F(Cfg, EveryKeyReachesItsTarget)
{
    int keys = 0;
// Expanded once per entry of the key list. A key's own function returns 1 for a line without its
// key and 0 once it has taken the value; the whole-line parser must then accept the same line. The
// braces keep the trace and the line local to one key.
#define CHECK_KEY(fn, key, kind, target)                                                          \
    {                                                                                             \
        SCOPED_TRACE(key);                                                                        \
        ++keys;                                                                                   \
        okl_menu_text_defaults();                                                                 \
        okl_menu_shortcut_defaults();                                                             \
        const std::string line = std::string("Manual_cfg_") + key + "={1Q}";                      \
        EXPECT_EQ(1, okl_menu_cfg_##fn("Manual_cfg_other={1Q}"));                                  \
        EXPECT_EQ(0, okl_menu_cfg_##fn(line.c_str()));                                            \
        EXPECT_EQ(0, okl_cfg_parse_line(line.c_str()));                                           \
        if ((kind) == OKL_CFG_ROW) {                                                              \
            EXPECT_EQ(padded("1Q"), row(target));                                                 \
        } else if ((kind) == OKL_CFG_HEAD) {                                                      \
            EXPECT_EQ("1Q    ", head(target));                                                    \
        }                                                                                         \
    }
    OKL_PANEL_CFG_KEYS(CHECK_KEY)
#undef CHECK_KEY
    EXPECT_EQ(84, keys);
    // Compares the library's own count with the expansions counted here, so a key added on one
    // side only is noticed.
    EXPECT_EQ(84, okl_cfg_key_count());
    EXPECT_EQ(1, okl_cfg_parse_line("no key here"));
    // A null line gets the same answer as a line without a key.
    EXPECT_EQ(1, okl_cfg_parse_line(nullptr));
}

TEST_F(Cfg, RowsThatNoKeyReplaces)
{
    std::string all;
// Builds one file from the same key list, so a new key joins this test without an edit here.
#define ALL_KEYS(fn, key, kind, target) all += std::string("Manual_cfg_") + key + "={Z}\n";
    OKL_PANEL_CFG_KEYS(ALL_KEYS)
#undef ALL_KEYS
    load(all);
    for (int r : {0, 5, 6, 7, 8, 16, 74, 75, 76, 77}) {
        SCOPED_TRACE(r);
        u8 buf[41];
        // The reset has to come before the copy: all keys were already loaded, and a copy of a
        // replaced row would match itself after the next load.
        okl_menu_text_defaults();
        std::memcpy(buf, MENU_ITEM_STR[r], 40);
        load(all);
        EXPECT_EQ(0, std::memcmp(buf, MENU_ITEM_STR[r], 40));
    }
    // Rows that do have a key show that the load took effect; otherwise the unchanged rows above
    // would prove nothing.
    EXPECT_EQ(padded("Z"), row(1));
    EXPECT_EQ(padded("Z"), row(73));
}

TEST_F(Cfg, MissingFileOrPathKeepsTheDefaults)
{
    // Nothing has been written to the temporary root in this test, so the second call meets a
    // missing file; both calls must return with the tables untouched.
    okl_cfg_loadfile(nullptr);
    okl_cfg_loadfile(OKL_PANEL_CFG_PATH);
    EXPECT_EQ(std::string(6, ' ') + "NELVOR ELECTRONICS Co.,LTD" + std::string(8, ' '), row(1));
    EXPECT_TRUE(g_okl_shortcut_key1);
}

}  // namespace
