// okl_hub.cfg and matrix_app_switchgroup.cfg: defaults, reading, junk lines and the
// rewrite of one group line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_ParameterCfg.h"
#include "okl_hub_text.h"
#include "temp_root.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same to the caller.
std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call reads it. Earlier contents are replaced, not added to.
void write_text(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// The section text and the format bring their own line ends. The extra one at the end stands for
// the empty line that closes a default file, which makes 1 + 34 + 1 = 36 line ends.
std::string default_file(const char *section, const char *fmt)
{
    std::string t = section;
    for (int n = 1; n <= 34; ++n)
        t += okl_fmt(fmt, n);
    return t + "\n";
}

// The first load finds no file, writes the defaults and leaves the table alone; only the second
// load reads values. The table has 16 entries while the file still gets all 34 lines.
TEST(DefaultInputs, MissingFileIsCreatedWith34LinesOnAnyChassis)
{
    okltest::TempRoot root;
    std::vector<s32> table(16, 5);
    okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, table.data(), 16);
    EXPECT_EQ(default_file("[MATRIX_APP_SYSTEM]\n", "OUTPORT%03d=0\n"), read_text(root.path(OKL_CFG_DEFINPUT_FILE)));
    EXPECT_EQ(std::vector<s32>(16, 5), table);  // the table keeps its values
    okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, table.data(), 16);
    EXPECT_EQ(std::vector<s32>(16, 0), table);
}

// Ports count from 1 and table entries from 0, so port 7 is checked in table[6].
struct LineCase {
    const char *line;
    int port;   // 0: nothing set
    int value;
};

TEST(DefaultInputs, LinesThatSetAndLinesThatDoNot)
{
    okltest::TempRoot root;
    // The number needs three digits, so OUTPORT7 sets nothing, and it must lie within 1 to 34. The
    // seven characters before it are not compared: XXXXXXX017=4 sets port 17. An empty value after
    // a valid port reads as 0.
    const LineCase cases[] = {
        {"OUTPORT007=12", 7, 12},  {"OUTPORT035=3", 0, 0}, {"OUTPORT000=3", 0, 0}, {"OUTPORT7=3", 0, 0},
        {"=3", 0, 0},              {"a=", 0, 0},           {"junk", 0, 0},         {"OUTPORT034=", 34, 0},
        {"XXXXXXX017=4", 17, 4},
    };
    for (const LineCase &c : cases) {
        write_text(root.path(OKL_CFG_DEFINPUT_FILE), std::string("[MATRIX_APP_SYSTEM]\n") + c.line + "\n");
        // The fill of -7 tells an entry that was set to 0, as by "OUTPORT034=", from one that was
        // never written.
        std::vector<s32> table(34, -7);
        okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, table.data(), 34);
        // Every entry is compared, so a value stored under a wrong port shows up too.
        for (int p = 1; p <= 34; ++p)
            EXPECT_EQ(p == c.port ? c.value : -7, table[p - 1]) << c.line << " port " << p;
    }
}

TEST(DefaultInputs, LongAndBinaryLinesAreSkipped)
{
    okltest::TempRoot root;
    std::string text = "[MATRIX_APP_SYSTEM]\n";
    text += "OUTPORT001=" + std::string(500, '9') + "\n";
    // The end of this line looks like a valid setting. A reader that took long lines in pieces
    // could pick it up and set port 2.
    text += std::string(500, 'x') + "OUTPORT002=4\n";
    // The length 5 counts three binary bytes, the equals sign and the line end.
    text += std::string("\x01\x02\xff=\n", 5);
    text += "OUTPORT003=2\nOUTPORT003=6\n";
    write_text(root.path(OKL_CFG_DEFINPUT_FILE), text);
    std::vector<s32> table(34, 0);
    okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, table.data(), 34);
    EXPECT_EQ(0, table[0]);
    EXPECT_EQ(0, table[1]);
    EXPECT_EQ(6, table[2]);  // a later line wins
}

struct GroupWrite {
    int group;
    std::vector<s32> members;
    const char *line;
};

TEST(SwitchGroups, RewritingOneGroupLine)
{
    okltest::TempRoot root;
    okl_cfg_build_switch_group_file();
    const std::string path = root.path(OKL_CFG_SWITCHGROUP_FILE);
    EXPECT_EQ(default_file("[MATRIX_APP_SWITCH_GROUP]\n", "G%03d=0\n"), read_text(path));
    const GroupWrite cases[] = {
        {3, {2, 4}, "G003=2,2,4"}, {3, {}, "G003=0"}, {34, {1, 3, 5}, "G034=3,1,3,5"}};
    for (const GroupWrite &c : cases) {
        // An empty group is passed as a null pointer with count 0, and its line becomes G003=0
        // without a list.
        ASSERT_EQ(0, okl_cfg_update_file_switch_group(c.group, c.members.empty() ? nullptr : c.members.data(),
                                                      static_cast<int>(c.members.size())));
        const std::string text = read_text(path);
        // With a line end on both sides the whole line has to match, so members left over from the
        // earlier G003=2,2,4 would be noticed.
        EXPECT_NE(std::string::npos, text.find(std::string("\n") + c.line + "\n")) << c.line;
        // The count stays at 36 only if the line is replaced in place, not added a second time or
        // dropped.
        EXPECT_EQ(36u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    }
    // A file without the group's line stays as it is; a missing file is refused.
    write_text(path, "[MATRIX_APP_SWITCH_GROUP]\nG001=0\n");
    EXPECT_EQ(0, okl_cfg_update_file_switch_group(9, nullptr, 0));
    EXPECT_EQ("[MATRIX_APP_SWITCH_GROUP]\nG001=0\n", read_text(path));
    std::remove(path.c_str());
    EXPECT_EQ(-1, okl_cfg_update_file_switch_group(9, nullptr, 0));
}

// The group and members are compared only where applies is 1.
struct GroupParse {
    const char *line;
    int applies, group;
    std::vector<s32> members;
};

TEST(SwitchGroups, ParsingGroupLines)
{
    // The text has 300 characters: 8 up to the count, 18 for members 1 to 9, 270 for 10 to 99 and
    // 4 for the last one.
    const std::string hundred = "G005=100" + [] {
        std::string s;
        for (int i = 1; i <= 100; ++i)
            s += "," + std::to_string(i);
        return s;
    }();
    // The number after the equals sign caps the members that are read: with 3, the fourth value 13
    // is dropped. If fewer follow, the count returned is what was found, so G006=4,1 gives 1.
    const GroupParse cases[] = {
        {"G005=3,7,9,11,13", 1, 5, {7, 9, 11}},
        {"G005=0", 0, 0, {}},
        {"G000=2,1,3", 0, 0, {}},
        {"G5=2,1,3", 0, 0, {}},
        {"junk", 0, 0, {}},
        {"G006=4,1", 1, 6, {1}},
        {"G001=100,1,2", 1, 1, {1, 2}},
    };
    for (const GroupParse &c : cases) {
        int group = 0, count = 0;
        s32 members[OKL_CFG_GROUP_MEMBERS_MAX] = {0};
        EXPECT_EQ(c.applies, okl_cfg_parse_group_line(c.line, &group, members, &count)) << c.line;
        if (c.applies) {
            EXPECT_EQ(c.group, group) << c.line;
            EXPECT_EQ(c.members, std::vector<s32>(members, members + count)) << c.line;
        }
    }
    // A long line is not a setting at all; within 127 characters at most 64 members.
    int group = 0, count = 0;
    s32 members[OKL_CFG_GROUP_MEMBERS_MAX] = {0};
    EXPECT_EQ(0, okl_cfg_parse_group_line(hundred.c_str(), &group, members, &count));
}

}  // namespace
