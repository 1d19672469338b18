// The okl_version and okl_ifcfg wrappers against stand-in tools on PATH that record their
// arguments and print a prepared answer: results, refusals that start no tool, line ends,
// and values handed over as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_baseshelltool.h"
#include "temp_root.h"

namespace {

// Each call appends its arguments, one per line, then "--"; it prints the file <tool>.out.
const char *kTool =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "n=$(basename \"$0\")\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$d/$n.args\"; done\n"
    "echo -- >>\"$d/$n.args\"\n"
    "[ -f \"$d/$n.out\" ] && cat \"$d/$n.out\"\n"
    "exit 0\n";

// Puts two recording scripts in front of the real PATH, so the wrappers start them instead of the
// real tools. A test prepares the output with answer, runs a wrapper and reads the recorded
// arguments with calls.
class ShellTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = root_.dir() + "/toolbin";
        mkdir(bin_.c_str(), 0755);
        for (const char *t : {"okl_ifcfg", "okl_version"}) {
            const std::string p = bin_ + "/" + t;
            std::ofstream(p) << kTool;
            // Without the execute bit the PATH search would pass over the script and could find a
            // real tool further on.
            chmod(p.c_str(), 0755);
        }
        // The value is copied into saved_path_ before setenv, which may invalidate the pointer
        // from getenv.
        const char *old = std::getenv("PATH");
        saved_path_ = old ? old : "";
        // The old PATH stays behind the new directory because the scripts themselves need dirname,
        // basename and cat.
        setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    // Replaces the earlier answer. An empty text leaves an empty file, so the tool prints nothing
    // but still exits with 0.
    void answer(const std::string &tool, const std::string &text) { std::ofstream(bin_ + "/" + tool + ".out") << text; }
    // Every call's arguments, joined by '|'.
    std::vector<std::string> calls(const std::string &tool)
    {
        // When the tool was never started there is no file, the loop does not run and the list is
        // empty. The refusal tests rely on this.
        std::ifstream in(bin_ + "/" + tool + ".args");
        std::vector<std::string> out;
        std::string line, cur;
        bool first = true;
        while (std::getline(in, line)) {
            if (line == "--") {
                out.push_back(cur);
                cur.clear();
                first = true;
                continue;
            }
            // The flag, not an empty cur, decides about the separator, so empty arguments stay
            // visible: "eth0", "DHCP" and "" become "eth0|DHCP|".
            cur += (first ? "" : "|") + line;
            first = false;
        }
        return out;
    }
    // The scripts append to their record, so it must be removed before a case that expects exactly
    // one call.
    void forget(const std::string &tool) { unlink((bin_ + "/" + tool + ".args").c_str()); }

    okltest::TempRoot root_;
    std::string bin_;
    std::string saved_path_;
};

struct RefusalCase {
    const char *name;
    int eth, flag, buflen;
    bool null_buffer;
    int result;
};

TEST_F(ShellTools, ReadRefusalsStartNoTool)
{
    // With an answer ready, a refusal cannot be confused with a tool that printed nothing.
    answer("okl_ifcfg", "x\n");
    // 64 bytes is the smallest buffer accepted: 63 is refused here, and 64 works in
    // ReadingOneValue. eth1 refuses the two ports and DHCP, although its gateway can be read.
    // Selectors outside the table are refused on both sides, 7 as well as -1.
    const RefusalCase cases[] = {
        {"null buffer", 0, em_shell_ifcfg_eth_IP, 64, true, -1},
        {"63-byte buffer", 0, em_shell_ifcfg_eth_IP, 63, false, -2},
        {"eth1 TCP port", 1, em_shell_ifcfg_eth_TCPPORT, 64, false, -2},
        {"eth1 UDP port", 1, em_shell_ifcfg_eth_UDPPORT, 64, false, -2},
        {"eth1 DHCP", 1, em_shell_ifcfg_eth_DHCP, 64, false, -2},
        {"value past the table", 0, 7, 64, false, -2},
        {"negative value", 0, -1, 64, false, -2},
    };
    for (const RefusalCase &c : cases) {
        std::vector<char> buf(static_cast<size_t>(c.buflen), 'Z');
        EXPECT_EQ(c.result, okl_shell_get_ifcfg(c.eth, c.flag, c.null_buffer ? nullptr : buf.data(), c.buflen))
            << c.name;
    }
    // The element after << is evaluated only when the check fails, that is when the list has an
    // entry.
    EXPECT_TRUE(calls("okl_ifcfg").empty()) << calls("okl_ifcfg")[0];
}

// args is the complete argument list the tool must receive, in the form calls returns.
struct ReadCase {
    int eth, flag;
    std::string printed;
    int result;
    std::string text;
    std::string args;
};

TEST_F(ShellTools, ReadingOneValue)
{
    const std::string long_line(100, '7');
    const ReadCase cases[] = {
        {0, em_shell_ifcfg_eth_IP, "10.0.0.1\n", 8, "10.0.0.1", "eth0|IP"},
        {0, em_shell_ifcfg_eth_MAC, "00:1a:2b:3c:4d:5e\n", 17, "00:1a:2b:3c:4d:5e", "eth0|MAC"},
        {0, em_shell_ifcfg_eth_MASK, "255.0.0.0", 9, "255.0.0.0", "eth0|MASK"},
        {0, em_shell_ifcfg_eth_GATE, "10.0.0.254\nsecond line\n", 10, "10.0.0.254", "eth0|GATEWAY"},
        {0, em_shell_ifcfg_eth_TCPPORT, "5000\n", 4, "5000", "eth0|TCP_PORT"},
        {0, em_shell_ifcfg_eth_UDPPORT, "50000\n", 5, "50000", "eth0|UDP_PORT"},
        {0, em_shell_ifcfg_eth_DHCP, "1\n", 1, "1", "eth0|DHCP"},
        {1, em_shell_ifcfg_eth_GATE, "192.168.9.1\n", 11, "192.168.9.1", "eth1|GATEWAY"},
        {0, em_shell_ifcfg_eth_IP, "", -4, "", "eth0|IP"},
        {0, em_shell_ifcfg_eth_IP, long_line, 63, long_line.substr(0, 63), "eth0|IP"},
    };
    for (const ReadCase &c : cases) {
        answer("okl_ifcfg", c.printed);
        forget("okl_ifcfg");
        // The filler exposes a missing terminator, also in the case without output, where the text
        // must become empty.
        std::vector<char> buf(64, 'Z');
        EXPECT_EQ(c.result, okl_shell_get_ifcfg(c.eth, c.flag, buf.data(), 64)) << c.args << " " << c.printed;
        EXPECT_EQ(c.text, std::string(buf.data())) << c.args;
        // Stops the test here if there is no call, because the next line reads entry 0.
        ASSERT_EQ(1u, calls("okl_ifcfg").size()) << c.args;
        EXPECT_EQ(c.args, calls("okl_ifcfg")[0]);
    }
}

TEST_F(ShellTools, SettingAValueHandsItOverAsOneArgument)
{
    // The refusals match those for reading: -1 for a null value, -2 for a setting the interface
    // lacks or an unknown selector.
    EXPECT_EQ(-1, okl_shell_set_ifcfg(0, em_shell_ifcfg_eth_IP, nullptr));
    EXPECT_EQ(-2, okl_shell_set_ifcfg(1, em_shell_ifcfg_eth_TCPPORT, "80"));
    EXPECT_EQ(-2, okl_shell_set_ifcfg(0, 9, "80"));
    EXPECT_TRUE(calls("okl_ifcfg").empty());

    // Had the value passed through a shell, the semicolon would end the command and touch would
    // create a file. It must arrive unchanged as the third argument.
    const std::string odd = "1.2.3.4; touch hacked $(id) `id` 'q' \"d\"";
    EXPECT_EQ(0, okl_shell_set_ifcfg(0, em_shell_ifcfg_eth_IP, odd.c_str()));
    EXPECT_EQ(0, okl_shell_set_ifcfg(1, em_shell_ifcfg_eth_MAC, "00-11-22-33-44-55"));
    EXPECT_EQ(0, okl_shell_set_ifcfg(0, em_shell_ifcfg_eth_DHCP, ""));
    const auto c = calls("okl_ifcfg");
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ("eth0|IP|" + odd, c[0]);
    EXPECT_EQ("eth1|MAC|00-11-22-33-44-55", c[1]);
    // An empty value is still handed over as an argument, which shows as the trailing '|'.
    EXPECT_EQ("eth0|DHCP|", c[2]);
    // The file is looked for both beside the tools and in the current directory, where a relative
    // touch would put it.
    EXPECT_NE(0, access((bin_ + "/hacked").c_str(), F_OK));
    EXPECT_NE(0, access("hacked", F_OK));
}

struct VersionCase {
    std::string printed;
    int result;
    int major, minor, build;
};

TEST_F(ShellTools, ReadingAVersion)
{
    int a = 0, b = 0, c = 0;
    // The name and each of the three outputs are required; one null pointer is enough for -1,
    // before any tool starts.
    EXPECT_EQ(-1, okl_shell_get_version(nullptr, &a, &b, &c));
    EXPECT_EQ(-1, okl_shell_get_version("x", nullptr, &b, &c));
    EXPECT_EQ(-1, okl_shell_get_version("x", &a, nullptr, &c));
    EXPECT_EQ(-1, okl_shell_get_version("x", &a, &b, nullptr));
    EXPECT_TRUE(calls("okl_version").empty());

    // Fields the line does not give keep the caller's values (here 70, 71, 77).
    const VersionCase cases[] = {
        {"1.2.3\n", 0, 1, 2, 3}, {"2.10.1234", 0, 2, 10, 1234}, {"1.0\n", 0, 1, 0, 77},
        {"junk\n", 0, 70, 71, 77}, {"", -3, 70, 71, 77},
    };
    // A line without numbers still counts as success: "junk" returns 0 and changes nothing, "1.0"
    // sets two fields and leaves build at 77. Only a tool that prints nothing gives -3.
    for (const VersionCase &v : cases) {
        answer("okl_version", v.printed);
        forget("okl_version");
        int major = 70, minor = 71, build = 77;
        EXPECT_EQ(v.result, okl_shell_get_version("nelvor_version", &major, &minor, &build)) << v.printed;
        EXPECT_EQ(v.major, major) << v.printed;
        EXPECT_EQ(v.minor, minor) << v.printed;
        EXPECT_EQ(v.build, build) << v.printed;
        ASSERT_EQ(1u, calls("okl_version").size());
        EXPECT_EQ("nelvor_version", calls("okl_version")[0]);
    }
}

TEST_F(ShellTools, RecordingAVersion)
{
    // The three numbers are joined with dots into one argument. The second call has no name and
    // must start no tool, so a single call is recorded.
    okl_shell_set_version("okl_hub", 1, 0, 15);
    okl_shell_set_version(nullptr, 1, 0, 15);
    const auto c = calls("okl_version");
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ("okl_hub|1.0.15", c[0]);
}

}  // namespace
