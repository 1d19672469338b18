#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_basetool.h"
#include "okl_devtools.h"
#include "temp_root.h"

using okltest::TempRoot;

namespace {

// OKL_SOURCE_DIR decides when it is set. Otherwise the folder is derived from this source file's
// path, two levels above tests, so a relative __FILE__ works only from the matching working
// directory.
std::string standin_dir()
{
    if (const char *src = getenv("OKL_SOURCE_DIR"))
        return std::string(src) + "/platform/bin";
    return (std::filesystem::path(__FILE__).parent_path() / "../../platform/bin").lexically_normal().string();
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// search.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh root with the device tools' stand-ins first on PATH.
class DevTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything can fail, because TearDown writes it back even when SetUp stops
        // early. An unset PATH is restored as an empty one.
        saved_path_ = getenv("PATH") ? getenv("PATH") : "";
        ASSERT_TRUE(std::filesystem::exists(standin_dir() + "/okl_ifcfg"));
        setenv("PATH", (standin_dir() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    // Turns a failure into text such as "error -4", so one comparison covers both values and
    // codes.
    std::string get(const char *iface, const char *key)
    {
        char buf[128];
        const int n = okl_ifcfg_get(iface, key, buf, sizeof buf);
        return n < 0 ? "error " + std::to_string(n) : std::string(buf);
    }

    TempRoot root;

private:
    std::string saved_path_;
};

TEST_F(DevTools, NetworkDefaults)
{
    struct Case {
        const char *iface;
        const char *key;
        const char *value;
    } cases[] = {
        {"eth0", "IP", "192.168.1.39"},         {"eth0", "MASK", "255.255.255.0"},
        {"eth0", "GATEWAY", "192.168.1.1"},     {"eth0", "MAC", "00:1A:2B:3C:4D:5E"},
        {"eth0", "DHCP", "0"},                  {"eth0", "TCP_PORT", "5000"},
        {"eth0", "UDP_PORT", "50000"},          {"eth1", "IP", "192.168.2.39"},
        {"eth1", "MASK", "255.255.255.0"},      {"eth1", "GATEWAY", "192.168.2.1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get(c.iface, c.key), c.value) << c.iface << " " << c.key;
    // The two interfaces have different hardware addresses.
    EXPECT_NE(get("eth1", "MAC"), get("eth0", "MAC"));
    // Every value is in the form its readers parse.
    for (const char *iface : {"eth0", "eth1"}) {
        // The first argument picks the kind of check: 1 for a mask, 0 for an address, 3 for a
        // hardware address. Among these keys only MASK starts with 'M'.
        for (const char *key : {"IP", "MASK", "GATEWAY"})
            EXPECT_EQ(okl_btool_check_net_arg_str(key[0] == 'M' ? 1 : 0, get(iface, key).c_str(), "."), 0)
                << iface << " " << key;
        std::string mac = get(iface, "MAC");
        // The tool prints the address with colons while this check is asked for dashes, so they
        // are swapped first.
        for (char &ch : mac)
            if (ch == ':')
                ch = '-';
        EXPECT_EQ(okl_btool_check_net_arg_str(3, mac.c_str(), "-"), 0) << mac;
    }
}

TEST_F(DevTools, NetworkChanges)
{
    // The rows run in order on one root, and after is the value read back. A refused change
    // (status 2) leaves what an earlier row stored: DHCP "2" still reads "1", and UDP_PORT 70000
    // leaves the default 50000.
    struct Case {
        const char *iface;
        const char *key;
        const char *value;
        int status;
        const char *after;
    } cases[] = {
        {"eth0", "IP", "10.0.0.7", 0, "10.0.0.7"},
        {"eth1", "GATEWAY", "10.1.0.1", 0, "10.1.0.1"},
        {"eth0", "MAC", "02:AA:BB:CC:DD:EE", 0, "02:AA:BB:CC:DD:EE"},
        {"eth0", "DHCP", "1", 0, "1"},
        {"eth0", "TCP_PORT", "5100", 0, "5100"},
        {"eth0", "DHCP", "2", 2, "1"},
        {"eth0", "IP", "10.0.0.300", 2, "10.0.0.7"},
        {"eth0", "IP", "10.0.0.8; reboot", 2, "10.0.0.7"},
        {"eth0", "UDP_PORT", "70000", 2, "50000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(okl_ifcfg_set(c.iface, c.key, c.value), c.status) << c.key << " " << c.value;
        EXPECT_EQ(get(c.iface, c.key), c.after) << c.key << " " << c.value;
    }
    // The control ports belong to the device, whichever interface names them.
    EXPECT_EQ(get("eth1", "TCP_PORT"), "5100");
    // An unknown interface and an unknown key give the same code.
    EXPECT_EQ(get("eth2", "IP"), "error -4");
    EXPECT_EQ(get("eth0", "NOKEY"), "error -4");

    char small[6];
    EXPECT_EQ(okl_ifcfg_get("eth0", "IP", small, sizeof small), 5);
    EXPECT_STREQ(small, "10.0.");
    EXPECT_EQ(okl_ifcfg_get(nullptr, "IP", small, sizeof small), -2);

    const std::string log = read_file(root.path("/tmp/standin.log"));
    // The refused value was logged too, and on one line with the semicolon in it, so it reached
    // the tool as text and was not run by a shell.
    EXPECT_NE(log.find("okl_ifcfg eth0 IP 10.0.0.8; reboot\n"), std::string::npos) << log;
    EXPECT_NE(log.find("okl_ifcfg eth0 MAC\n"), std::string::npos) << log;
}

TEST_F(DevTools, ToolMissingFromPath)
{
    // No tool can be found now; TearDown puts PATH back. Each wrapper has its own code for this.
    setenv("PATH", "/nonexistent", 1);
    char buf[16];
    EXPECT_EQ(okl_ifcfg_get("eth0", "IP", buf, sizeof buf), -3);
    EXPECT_EQ(okl_ifcfg_set("eth0", "IP", "10.0.0.1"), -1);
    // The 7 must survive: a failed query leaves the caller's numbers alone.
    int major = 7;
    EXPECT_EQ(okl_version_query("nelvor_version", &major, nullptr, nullptr), -2);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(okl_version_list(nullptr, nullptr), -1);
    EXPECT_EQ(okl_version_record("x", 1, 2, 3), -1);
}

TEST_F(DevTools, VersionRecords)
{
    // Starting at -1 makes the checks below prove that all three were written.
    int major = -1, minor = -1, build = -1;
    EXPECT_EQ(okl_version_query("nelvor_version", &major, &minor, &build), 0);
    EXPECT_GE(major, 0);
    EXPECT_GE(minor, 0);
    EXPECT_GE(build, 0);

    EXPECT_EQ(okl_version_record("okl_hwsrv", 1, 0, 4), 0);
    EXPECT_EQ(okl_version_query("okl_hwsrv", &major, &minor, &build), 0);
    EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{1, 0, 4}));

    // An unknown record prints nothing; the numbers stay.
    EXPECT_EQ(okl_version_query("okl_nosuch", &major, &minor, &build), -3);
    EXPECT_EQ((std::vector<int>{major, minor, build}), (std::vector<int>{1, 0, 4}));

    // Names that would leave the record folder are refused.
    for (const char *name : {"../escape", "a/b", ".hidden", ""})
        EXPECT_NE(okl_version_record(name, 1, 2, 3), 0) << name;
    // This is where "../escape" would have landed.
    EXPECT_FALSE(std::filesystem::exists(root.path("/etc/okl/escape")));

    EXPECT_EQ(okl_version_record("okl_panel_soft", 2, 11, 30), 0);
    std::vector<std::string> lines;
    const int n = okl_version_list(
        [](void *user, const char *line) { static_cast<std::vector<std::string> *>(user)->push_back(line); },
        &lines);
    // The nelvor_version record was there from the start and two were added; the refused names
    // left none.
    EXPECT_EQ(n, 3);
    ASSERT_EQ(lines.size(), 3u);
    // Joined into one text so that the order of the records does not matter.
    const std::string all = lines[0] + "|" + lines[1] + "|" + lines[2];
    EXPECT_NE(all.find("okl_hwsrv 1.0.4"), std::string::npos) << all;
    EXPECT_NE(all.find("okl_panel_soft 2.11.30"), std::string::npos) << all;
    EXPECT_NE(all.find("nelvor_version "), std::string::npos) << all;

    const std::string log = read_file(root.path("/tmp/standin.log"));
    EXPECT_NE(log.find("okl_version okl_hwsrv 1.0.4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("okl_version --all\n"), std::string::npos) << log;
}

} // namespace
