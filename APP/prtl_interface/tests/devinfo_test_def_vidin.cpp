// Default inputs in okl_hub.cfg: reading one output's line and rewriting it in place of
// the stream editor, every other byte kept.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "okl_xbar_app_device_info.h"
#include "temp_root.h"

namespace {

// Each test writes a small config text under a temporary root, calls the get or set function for
// an output's default input, and compares the return code and the file text afterwards. A test
// that never calls put runs without a file. Reads find an output by line position, while writes
// find it by the name OUTPORT and three digits at the start of a line, so the two agree when the
// lines stand in order. This text mixes plain numbers with a line without an equals sign, one
// ending in CR and one without a number.
const char kDefault[] =
    "[MATRIX_APP_SYSTEM]\n"
    "OUTPORT001=0\n"
    "OUTPORT002=7\n"
    "OUTPORT003=5\n"
    "OUTPORT004\n"
    "OUTPORT005=12\r\n"
    "OUTPORT006=abc\n";

class DefVidin : public ::testing::Test {
protected:
    std::string cfg() const { return root_.path("/nandflash/config/okl_hub.cfg"); }
    void put(const std::string &text) { okltest::write_file(cfg(), text); }
    std::string text() const { return okltest::read_file(cfg()); }

    okltest::TempRoot root_;
};

TEST_F(DefVidin, ReadsTheNumberAfterTheFirstEqualsOfLineOutputPlusOne)
{
    put(kDefault);
    // Output 4's line has no equals sign and gives -3. Output 6 has one but no digits after it and
    // gives 0. Output 7 is past the last line and gives -2, like 0 and negative outputs.
    struct Case {
        int out, result;
    } cases[] = {{1, 0}, {2, 7}, {3, 5}, {4, -3}, {5, 12}, {6, 0}, {7, -2}, {100, -2}, {0, -2}, {-4, -2}};
    for (const Case &k : cases)
        EXPECT_EQ(k.result, okl_xbar_app_get_def_vidin(k.out)) << k.out;
    // The line position counts, not the name on it.
    put("[MATRIX_APP_SYSTEM]\nOUTPORT009=4\nX=8=9\n");
    EXPECT_EQ(4, okl_xbar_app_get_def_vidin(1));
    // The number ends at the second equals sign, so X=8=9 gives 8.
    EXPECT_EQ(8, okl_xbar_app_get_def_vidin(2));
    // A long line is one line.
    put("[MATRIX_APP_SYSTEM]\n" + std::string(300, 'x') + "=1\nOUTPORT002=6");
    EXPECT_EQ(1, okl_xbar_app_get_def_vidin(1));
    // The last line has no newline and is still read.
    EXPECT_EQ(6, okl_xbar_app_get_def_vidin(2));
}

TEST_F(DefVidin, MissingFileGivesMinusOne)
{
    EXPECT_EQ(-1, okl_xbar_app_get_def_vidin(3));
    EXPECT_EQ(-1, okl_xbar_app_set_def_vidin(3, 5));
    EXPECT_EQ("", text()) << "no file is created";
}

TEST_F(DefVidin, SetChangesOnlyThatOutputsLines)
{
    // The name is matched as a prefix: output 12 also rewrites OUTPORT0123=4, but not
    // xOUTPORT012=5, which starts differently. An output without a line, such as 7, returns 0 and
    // adds nothing.
    struct Case {
        int out, in;
        std::string before, after;
    } cases[] = {
        {3, 9, kDefault,
         "[MATRIX_APP_SYSTEM]\nOUTPORT001=0\nOUTPORT002=7\nOUTPORT003=9\nOUTPORT004\nOUTPORT005=12\r\n"
         "OUTPORT006=abc\n"},
        {4, 2, kDefault,
         "[MATRIX_APP_SYSTEM]\nOUTPORT001=0\nOUTPORT002=7\nOUTPORT003=5\nOUTPORT004=2\nOUTPORT005=12\r\n"
         "OUTPORT006=abc\n"},
        // The whole line goes, its CR too (as the stream editor's .* takes it).
        {5, 0, kDefault,
         "[MATRIX_APP_SYSTEM]\nOUTPORT001=0\nOUTPORT002=7\nOUTPORT003=5\nOUTPORT004\nOUTPORT005=0\n"
         "OUTPORT006=abc\n"},
        {7, 1, kDefault, kDefault},
        {12, 3, "OUTPORT012=1\nOUTPORT0123=4\nxOUTPORT012=5\nOUTPORT012", "OUTPORT012=3\nOUTPORT012=3\nxOUTPORT012=5\nOUTPORT012=3"},
        {1, 1, "", ""},
        {2, 34, std::string(200, 'y') + "\nOUTPORT002=1\n\n", std::string(200, 'y') + "\nOUTPORT002=34\n\n"},
    };
    for (const Case &k : cases) {
        put(k.before);
        EXPECT_EQ(0, okl_xbar_app_set_def_vidin(k.out, k.in)) << k.out;
        EXPECT_EQ(k.after, text()) << k.out;
    }
    put(kDefault);
    ASSERT_EQ(0, okl_xbar_app_set_def_vidin(3, 11));
    EXPECT_EQ(11, okl_xbar_app_get_def_vidin(3));
}

TEST_F(DefVidin, BadArgumentsLeaveTheFile)
{
    put(kDefault);
    chmod(cfg().c_str(), 0640);
    // Output numbers must fit three digits, so 1000 is refused along with 0 and negatives; a
    // negative input is refused too.
    for (auto [out, in] : {std::pair{0, 1}, {-3, 1}, {1000, 1}, {2, -1}})
        EXPECT_EQ(-1, okl_xbar_app_set_def_vidin(out, in)) << out << ">" << in;
    EXPECT_EQ(kDefault, text());
    ASSERT_EQ(0, okl_xbar_app_set_def_vidin(1, 4));
    struct stat st {};
    ASSERT_EQ(0, stat(cfg().c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777) << "the file keeps its mode";
}

}  // namespace
