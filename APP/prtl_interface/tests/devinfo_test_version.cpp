// Version records through the version tool (a stand-in on PATH that logs its arguments)
// and the number in the fan override file.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "okl_xbar_app_device_info.h"
#include "temp_root.h"

namespace {

// The version calls start a program found through PATH, so the fixture points PATH at a temporary
// directory where tool writes a small script in its place. That script logs its arguments and
// prints a chosen text, which lets the tests check both what was passed and how the answer was
// parsed. PATH belongs to the whole process and is put back after each test. The last test needs
// none of this and reads a number from a file under its own root.
class Version : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = root_.path("/bin");
        saved_path_ = getenv("PATH") ? getenv("PATH") : "";
        // PATH is replaced and not extended, so once the script is removed no other copy can be
        // found.
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
    // A version tool that records its arguments, one per line, and prints `output`.
    void tool(const std::string &output)
    {
        // The script gets by with what the shell has built in, since PATH leads to no other
        // programs. Arguments are appended, so the log grows over several calls.
        const std::string file = bin_ + "/okl_version";
        okltest::write_file(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >>'" + args_file() +
                                      "'; done\nprintf '%s' '" + output + "'\n");
        chmod(file.c_str(), 0755);
    }
    std::string args_file() const { return root_.path("/args"); }
    std::string args() const { return okltest::read_file(args_file()); }

    okltest::TempRoot root_{{"/bin"}};
    std::string bin_, saved_path_;
};

TEST_F(Version, ReadsTheFirstLine)
{
    // 2.5 sets two numbers, leaves the third at -7 and still returns 0, so a caller must preset
    // all three. An empty first line also returns 0; only no output at all gives -3.
    struct Case {
        std::string output;
        int result, major, minor, build;
    } cases[] = {
        {"1.0.4\n", 0, 1, 0, 4},
        {"3.4.5\n9.9.9\n", 0, 3, 4, 5},
        {"2.5", 0, 2, 5, -7},        // what does not parse keeps its value
        {"x.1.2\n", 0, -5, -6, -7},
        {"\n1.2.3\n", 0, -5, -6, -7},  // the first line only
        {"", -3, -5, -6, -7},
    };
    for (const Case &k : cases) {
        tool(k.output);
        int a = -5, b = -6, c = -7;
        EXPECT_EQ(k.result, okl_xbar_app_get_version("okl_hwsrv", &a, &b, &c)) << k.output;
        EXPECT_EQ(k.major, a) << k.output;
        EXPECT_EQ(k.minor, b) << k.output;
        EXPECT_EQ(k.build, c) << k.output;
    }
}

TEST_F(Version, ArgumentsGoAsAListWithoutAShell)
{
    tool("1.2.3");
    int a = 0, b = 0, c = 0;
    const std::string name = "a b;$(touch x)'";
    EXPECT_EQ(0, okl_xbar_app_get_version(name.c_str(), &a, &b, &c));
    EXPECT_EQ(name + "\n", args());
    okl_xbar_app_set_version("okl_cmdset", 2, 0, 17);
    // The setter joins the three numbers into one argument, 2.0.17, after the name.
    EXPECT_EQ(name + "\nokl_cmdset\n2.0.17\n", args());
    okl_xbar_app_get_keyb_ver(1, &a, &b, &c);
    okl_xbar_app_get_keyb_ver(0, &a, &b, &c);
    // Selector 1 asks for okl_panel_soft and 0 for okl_panel_hard.
    EXPECT_EQ(name + "\nokl_cmdset\n2.0.17\nokl_panel_soft\nokl_panel_hard\n", args());
}

TEST_F(Version, NullArgumentsAndAMissingTool)
{
    tool("1.2.3");
    int a = 9, b = 9, c = 9;
    EXPECT_EQ(-1, okl_xbar_app_get_version(nullptr, &a, &b, &c));
    EXPECT_EQ(-1, okl_xbar_app_get_version("x", nullptr, &b, &c));
    okl_xbar_app_get_keyb_ver(1, nullptr, &b, &c);
    okl_xbar_app_set_version(nullptr, 1, 2, 3);
    // An empty log proves that the tool was not started for any null argument.
    EXPECT_EQ("", args());
    EXPECT_EQ(9, a);
    unlink((bin_ + "/okl_version").c_str());
    EXPECT_EQ(-2, okl_xbar_app_get_version("x", &a, &b, &c));
    okl_xbar_app_set_version("x", 1, 2, 3);
    EXPECT_EQ(9, a);
}

TEST(ForceFanFile, NumberOrMinusOne)
{
    okltest::TempRoot root;
    const std::string file = root.path("/tmp/.forcefan");
    // The call takes the device's path, while the file is written under the temporary root.
    EXPECT_EQ(-1, isFileExist("/tmp/.forcefan"));
    EXPECT_EQ(-1, isFileExist(nullptr));
    // Blanks around the number are accepted. 99999999999 does not fit a 32-bit int and gives -1
    // instead of a cut value.
    struct Case {
        std::string text;
        int value;
    } cases[] = {{"8", 8}, {"10", 10}, {" 12\n", 12}, {"-3", -3}, {"", -1}, {"abc", -1}, {"99999999999", -1}};
    for (const Case &k : cases) {
        okltest::write_file(file, k.text);
        EXPECT_EQ(k.value, isFileExist("/tmp/.forcefan")) << k.text;
    }
}

}  // namespace
