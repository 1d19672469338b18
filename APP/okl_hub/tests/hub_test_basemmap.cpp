// The segment file store: files, header, builds, in-place replacements, locators and the
// limits that keep every text inside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "okl_basemmap.h"
#include "okl_hub_text.h"
#include "temp_root.h"

namespace {

// Checks the segment store from the mapped file down to its text helpers. Segment tests build a
// fragment in a fresh file, change it through a locator callback and mostly compare the whole
// text, so that size field, padding and closing brace are verified together. The remaining tests
// call the scanning, cleaning and escaping functions on plain buffers. Reading the mapping as a C
// string relies on a zero byte after the text.
std::string text_of(OKL_BMMAP_SEGMENT_OBJ *obj) { return std::string(obj->segment_mmap_point); }

// Locator of a flat fragment: the member named by the key.
int member_locator(char *data, const char *key, char **place)
{
    char *at = okl_basemmap_get_json_obj_start(data, nullptr, key);
    if (at == nullptr)
        return -1;
    // The locator hands back the length of the value and sets place to its first character; a
    // negative result means there is nothing to replace.
    return okl_basemmap_get_json_obj_value(at, nullptr, place);
}

// The temporary root is a member, so it exists before SetUp creates the file and outlives the
// destroy call in TearDown.
class Segment : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, okl_basemmap_create("route_cfg.segment", &seg_)); }
    void TearDown() override { okl_basemmap_destroy(&seg_); }
    okltest::TempRoot root_;
    OKL_BMMAP_SEGMENT_OBJ seg_{};
};

TEST_F(Segment, CreatedFilesAreZeroedAndNotYetValid)
{
    std::ifstream in(root_.path("/tmp/route_cfg.segment"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(std::string(4096, '\0'), s.str());
    std::ifstream twin(root_.path("/tmp/route_cfg.segment.size"), std::ios::binary);
    EXPECT_TRUE(twin.good());
    // A file of zeros has no header yet, so the format check, the output and the data pointer all
    // refuse it until the first build.
    EXPECT_EQ(-2, okl_basemmap_check_file_format(&seg_));
    EXPECT_EQ(-3, okl_basemmap_writefile(stdout, &seg_));
    EXPECT_EQ(nullptr, okl_basemmap_get_file_data_point(&seg_));
}

TEST_F(Segment, NamesOfThirtyTwoCharactersAreRefused)
{
    OKL_BMMAP_SEGMENT_OBJ other{};
    EXPECT_EQ(-2, okl_basemmap_create(std::string(32, 'a').c_str(), &other));
    EXPECT_EQ(-2, okl_basemmap_create("", &other));
    EXPECT_EQ(0, okl_basemmap_create(std::string(31, 'a').c_str(), &other));
    okl_basemmap_destroy(&other);
}

TEST_F(Segment, BuildWritesHeaderDataAndBrace)
{
    ASSERT_EQ(0, okl_basemmap_build(&seg_, "\"a\":1"));
    // The size field is six characters wide and right-aligned. It counts the fragment alone, here
    // the 5 characters of "a":1, without the header, the comma after it or the braces.
    EXPECT_EQ("{\"datasize\":     5,\"a\":1}", text_of(&seg_));
    EXPECT_EQ(5, okl_basemmap_get_file_datasize(&seg_));
    // The new value is one character longer, so the closing brace moves and the size goes from 5
    // to 6.
    EXPECT_EQ(1, okl_basemmap_set_segment_string(&seg_, member_locator, "a", "12", 0) > 0);
    EXPECT_EQ("{\"datasize\":     6,\"a\":12}", text_of(&seg_));
}

struct Replace {
    const char *value;
    int force;
    const char *text;
};

TEST_F(Segment, ReplacementsInPlaceAndMoving)
{
    // The fragment has 24 characters. Writing 8 characters over 12 without force pads with four
    // blanks and keeps the size; with force the tail moves up and the size falls to 20. A value of
    // equal length needs neither.
    const Replace cases[] = {
        {"abcdefgh", 0, "{\"datasize\":    24,\"n\":\"abcdefgh    \",\"x\":1}"},
        {"abcdefgh", 1, "{\"datasize\":    20,\"n\":\"abcdefgh\",\"x\":1}"},
        {"abcdefghijkl", 0, "{\"datasize\":    24,\"n\":\"abcdefghijkl\",\"x\":1}"},
    };
    for (const Replace &c : cases) {
        ASSERT_EQ(0, okl_basemmap_build(&seg_, "\"n\":\"0123456789ab\",\"x\":1"));
        // The result is the length of the value passed in, not the padded width: 8 for the first
        // case.
        EXPECT_EQ(static_cast<int>(strlen(c.value)),
                  okl_basemmap_set_segment_string(&seg_, member_locator, "n", c.value, c.force));
        EXPECT_EQ(c.text, text_of(&seg_)) << c.value << " force " << c.force;
        EXPECT_EQ(0, okl_basemmap_check_file_format(&seg_));
    }
}

TEST_F(Segment, UnknownKeyLeavesTheTextAlone)
{
    okl_basemmap_build(&seg_, "\"a\":1");
    // A missing key gives the -1 that member_locator returns, while a null key and a null locator
    // have codes of their own; none of the three calls may touch the text.
    EXPECT_EQ(-1, okl_basemmap_set_segment_string(&seg_, member_locator, "b", "2", 0));
    EXPECT_EQ(-2, okl_basemmap_set_segment_string(&seg_, member_locator, nullptr, "2", 0));
    EXPECT_EQ(-10, okl_basemmap_set_segment_string(&seg_, nullptr, "a", "2", 0));
    EXPECT_EQ("{\"datasize\":     5,\"a\":1}", text_of(&seg_));
}

TEST_F(Segment, AReplacementThatDoesNotFitIsRefused)
{
    const std::string filler(OKL_BMMAP_FRAGMENT_MAX - 6, 'f');
    // The members around the filler take 12 characters and the filler is 12 short of the maximum,
    // so this fragment fills the room exactly and is still accepted. Nine digits in place of one
    // would need 8 more.
    ASSERT_EQ(0, okl_basemmap_build(&seg_, "\"a\":1,\"z\":\"" + filler.substr(0, filler.size() - 6) + "\""));
    const std::string before = text_of(&seg_);
    EXPECT_EQ(OKL_BMMAP_ERR_NOROOM, okl_basemmap_set_segment_string(&seg_, member_locator, "a", "123456789", 0));
    EXPECT_EQ(before, text_of(&seg_));
    EXPECT_EQ(OKL_BMMAP_ERR_NOROOM, okl_basemmap_build(&seg_, std::string(OKL_BMMAP_FRAGMENT_MAX + 1, 'x')));
}

TEST_F(Segment, AHeaderOverwrittenFromOutsideIsAFormatError)
{
    okl_basemmap_build(&seg_, "\"a\":1");
    // The size field starts at offset 12, right after {"datasize": in the text, and the six bytes
    // written cover exactly that field.
    std::memcpy(seg_.segment_mmap_point + 12, "999999", 6);
    EXPECT_EQ(-2, okl_basemmap_check_file_format(&seg_));
    EXPECT_EQ(-3, okl_basemmap_set_segment_string(&seg_, member_locator, "a", "2", 0));
    EXPECT_EQ(-3, okl_basemmap_writefile(stdout, &seg_));
    // A datasize that does not end at the closing brace is refused as well.
    okl_basemmap_build(&seg_, "\"a\":1");
    // The fragment has 5 characters, so a size of 3 looks for the closing brace two characters too
    // early.
    std::memcpy(seg_.segment_mmap_point + 12, "     3", 6);
    EXPECT_EQ(-2, okl_basemmap_check_file_format(&seg_));
}

struct ValueCase {
    const char *text;
    int result;
    const char *value;
};

TEST(JsonValue, ReadingValues)
{
    // A value runs from the colon to the next comma or closing brace. Surrounding quotes are
    // dropped but leading blanks stay and count, so "  7" has length 3. A missing colon gives -2
    // and a missing end mark -3.
    const ValueCase cases[] = {
        {"\"a\":12,", 2, "12"},
        {"\"a\":\"xyz\"}", 3, "xyz"},
        {"\"a\":\"a,b\"}", 2, "\"a"},  // a comma inside quotes cuts the value
        {"\"a\":  7}", 3, "  7"},
        {"\"a\" 7", -2, ""},
        {"\"a\":7", -3, ""},
    };
    for (const ValueCase &c : cases) {
        std::string buf = c.text;
        char *place = nullptr;
        const int n = okl_basemmap_get_json_obj_value(&buf[0], nullptr, &place);
        EXPECT_EQ(c.result, n) << c.text;
        if (n > 0) {
            EXPECT_EQ(c.value, std::string(place, static_cast<size_t>(n))) << c.text;
        }
    }
}

TEST(JsonRange, MarksAndLimits)
{
    std::string text = "xx{aa}yy{bb}";
    char *start = &text[0];
    char *end = nullptr;
    // The marks are found at 2 and 5 and the result is their distance, 3; the range therefore
    // includes the start mark and stops before the end mark.
    EXPECT_EQ(3, okl_basemmap_get_range_point(&start, &end, "{aa", "}yy"));
    EXPECT_EQ(&text[2], start);
    EXPECT_EQ(&text[5], end);
    char *s2 = &text[0];
    char *e2 = nullptr;
    // "{aa" does occur in the text, but before "yy", and an end mark counts only behind the start.
    EXPECT_EQ(-3, okl_basemmap_get_range_point(&s2, &e2, "yy", "{aa"));
    char *s3 = &text[0];
    // An end pointer set on entry limits the search: these marks lie at 8 and 10, beyond position
    // 3.
    char *e3 = &text[3];
    EXPECT_EQ(-4, okl_basemmap_get_range_point(&s3, &e3, "{bb", "b}"));
    EXPECT_EQ(-2, okl_basemmap_get_range_point(&s3, &e3, "nope", "}"));
    EXPECT_EQ(-1, okl_basemmap_get_range_point(&s3, &e3, nullptr, "}"));
}

TEST(JsonNames, KeyCleaning)
{
    char a[] = "In [1]";
    // Blanks go first, giving "In[1]", then each bracket becomes an underscore.
    okl_basemmap_delete_string_sp(a);
    okl_json_replace_keychar(a);
    EXPECT_STREQ("In_1_", a);
    char b[] = "   ";
    okl_basemmap_delete_string_sp(b);
    EXPECT_STREQ("", b);
    char c[] = "ab  ";
    okl_basemmap_delete_string_right_blank(c);
    EXPECT_STREQ("ab", c);
    EXPECT_EQ(1, okl_json_char_flag(':'));
    EXPECT_EQ(7, okl_json_char_flag(','));
    EXPECT_EQ(0, okl_json_char_flag('a'));
}

TEST(JsonText, OutsideTextCannotEndAValue)
{
    EXPECT_EQ("a\\u0022b\\u005Cc\\u002Cd\\u005De\\u007Df\\u000A", okl_json_escape("a\"b\\c,d]e}f\n"));
    EXPECT_EQ("0", okl_json_int_text(""));
    // Text that is not wholly a number becomes "0" rather than its leading digits; outer white
    // space and leading zeros are removed, as JSON allows no number like 0050.
    EXPECT_EQ("0", okl_json_int_text("12ab"));
    EXPECT_EQ("5000", okl_json_int_text(" 5000\n"));
    EXPECT_EQ("50", okl_json_int_text("0050"));
}

TEST(SegmentText, StopsBeforeAMemberThatDoesNotFit)
{
    // The 1 keeps room for the closing bracket. Each member takes 101 characters with its comma,
    // so the number that fits is (maximum - 1) / 101, rounded down.
    OklSegmentText t(1);
    int added = 0;
    while (t.add(std::string(100, 'x') + ","))
        ++added;
    // Each member brought its own comma, so the last one has to go before the bracket.
    t.drop_last_comma();
    t.close("]");
    EXPECT_LE(t.str().size(), static_cast<size_t>(OKL_BMMAP_FRAGMENT_MAX));
    EXPECT_EQ(static_cast<int>((OKL_BMMAP_FRAGMENT_MAX - 1) / 101), added);
    EXPECT_EQ(']', t.str().back());
}

}  // namespace
