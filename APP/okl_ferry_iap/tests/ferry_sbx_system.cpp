// okl_ferry's system packages: a zip with info.xml, an image, a readme and the update
// script, built in the test byte by byte so that hostile members (absolute, "../", links)
// can be written as an attacker would. Only a whole, checked package runs its script.
#include <sys/stat.h>

#include <functional>

#include "ferry_sbx_support.h"
#include "okl_basetool.h"

namespace {

using namespace ferrytest;

// Must begin with "/tmp/": the tests cut these five characters off with substr(5), because
// put_package puts them in front again.
const char kPackage[] = "/tmp/SYS_PPC32_1.0.2.xpkb";
const char kFolder[] = "/tmp/okl_ferry_xpkb";
const char kHook[] = "/nandflash/run.d/A00precdel.sh";
const char kScript[] = "#!/bin/sh\ntouch \"$1/marker\"\n";

struct Member {
    std::string name;
    std::string data;
    // For a link, data holds the target path, and zip() stores it like file content, with the mode
    // telling the two apart.
    bool link = false;  // a symbolic link to data
};

// Zip's CRC-32, bit by bit from the low end. The term 0u - (c & 1u) is all ones when the low bit
// is set and zero otherwise, so the polynomial is mixed in without a branch. An empty string gives
// 0.
u32 crc32(const std::string &s)
{
    u32 c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends the n low bytes of v, lowest first: 0x031E with n = 2 becomes 1E 03.
void le(std::string &o, u32 v, int n)
{
    for (int i = 0; i < n; ++i)
        o.push_back(static_cast<char>(v >> (8 * i)));
}

// A zip of stored members, made on Unix (so that link modes are honoured by unzip).
std::string zip(const std::vector<Member> &members)
{
    std::string out, central;
    for (const Member &m : members) {
        // Taken before this member's header is appended, since the central directory must point at
        // the header's first byte; the first member gets 0.
        const u32 off = static_cast<u32>(out.size());
        const u32 crc = crc32(m.data);
        const u32 n = static_cast<u32>(m.data.size());
        // These 24 bytes are identical in the local header and the central record, so they are
        // built once. Both size fields get n because stored data is not compressed.
        std::string common;
        le(common, 0, 2);     // flags
        le(common, 0, 2);     // stored
        le(common, 0, 2);     // time
        le(common, 0x21, 2);  // date
        le(common, crc, 4);
        le(common, n, 4);
        le(common, n, 4);
        le(common, static_cast<u32>(m.name.size()), 2);
        le(common, 0, 2);  // extra
        le(out, 0x04034b50, 4);
        le(out, 10, 2);
        out += common + m.name + m.data;
        le(central, 0x02014b50, 4);
        le(central, 0x031E, 2);  // made by Unix
        le(central, 10, 2);
        central += common;
        le(central, 0, 2);  // comment
        le(central, 0, 2);  // disk
        le(central, 0, 2);  // internal attributes
        // The Unix mode sits in the upper 16 bits: 0120777 (a link) gives 0xA1FF0000, 0100644 (a
        // plain file) gives 0x81A40000.
        le(central, (m.link ? 0120777u : 0100644u) << 16, 4);
        le(central, off, 4);
        central += m.name;
    }
    const u32 cd_off = static_cast<u32>(out.size());
    out += central;
    // The end record closes the archive. Its directory offset is valid because cd_off was read
    // before central was appended.
    le(out, 0x06054b50, 4);
    le(out, 0, 4);
    le(out, static_cast<u32>(members.size()), 2);
    le(out, static_cast<u32>(members.size()), 2);
    le(out, static_cast<u32>(central.size()), 4);
    le(out, cd_off, 4);
    le(out, 0, 2);
    return out;
}

u16 crc16(const std::string &data)
{
    return okl_btool_do_crc16(0, reinterpret_cast<const u8 *>(data.data()), static_cast<u32>(data.size()));
}

// A non-zero crc_delta records a CRC that does not match the data; the mask keeps it to 16 bits,
// so 0xFFFF + 1 wraps to 0.
std::string entry(const std::string &name, const std::string &data, int crc_delta = 0)
{
    char hex[16];
    snprintf(hex, sizeof hex, "%X", static_cast<unsigned>((crc16(data) + crc_delta) & 0xFFFF));
    return "  <File name='" + name + "' size='" + std::to_string(data.size()) + "' crc='" + hex + "'/>\n";
}

const std::string kImage(3000, 'i');
const std::string kReadme = "Release notes\n";

// The well-formed package's members; the list is passed in.
std::vector<Member> package(const std::string &list)
{
    return {{"info.xml", "<Package>\n" + list + "</Package>\n"},
            {"FW_[IN2_54_2.2.0]_2.xpka", kImage},
            {"readme.txt", kReadme},
            {"updatecfg", kScript}};
}

std::string good_list()
{
    // The readme is listed by name alone, so the good package also covers an entry without size
    // and CRC.
    return entry("FW_[IN2_54_2.2.0]_2.xpka", kImage) + "  <File name='readme.txt'/>\n" + entry("updatecfg", kScript);
}

class FerrySystem : public FerryTest {
protected:
    void SetUp() override
    {
        FerryTest::SetUp();
        // A fatal failure or skip in the base SetUp returns from that function only, so it has to
        // be checked here.
        if (HasFatalFailure() || IsSkipped())
            return;
        // The device's boot-script folder.
        mkdir(okltest::path("/nandflash/run.d").c_str(), 0755);
        unlink(okltest::path(kHook).c_str());
    }
    int install(const std::vector<Member> &members)
    {
        // Removed first, so that a hook found afterwards comes from this run.
        unlink(okltest::path(kHook).c_str());
        const std::string z = zip(members);
        put_package(std::string(kPackage).substr(5), std::vector<u8>(z.begin(), z.end()));
        return run_ferry({kPackage});
    }
    // kScript touches the marker in the folder it gets as its first argument, so the file shows
    // that the script ran, and with that folder.
    bool marker() const { return exists(okltest::path(std::string(kFolder) + "/marker")); }
};

TEST_F(FerrySystem, CheckedPackageRunsItsScriptAndLeavesTheBootHook)
{
    EXPECT_EQ(0, install(package(good_list())));
    EXPECT_TRUE(marker());
    const std::string hook = okltest::path(kHook);
    EXPECT_EQ("rm -rf /tmp/db/matrix_server.db \n", okltest::read_file(hook));
    struct stat st {};
    ASSERT_EQ(0, stat(hook.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777);
    ASSERT_EQ(0, stat(okltest::path(kFolder).c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    const std::vector<int> v = announced();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(1, v.front());
    EXPECT_EQ(5, v.back());
}

// Each case runs after an installed package: its folder (and marker) must be gone, the
// script not run, no boot hook, nothing written outside the tool's folder.
TEST_F(FerrySystem, DamagedAndHostilePackagesRunNothing)
{
    // "../ferry_escaped" seen from kFolder is this same path, so one check serves both the dot-dot
    // and the absolute member.
    const std::string escaped = "/tmp/ferry_escaped";
    std::string list65;
    std::vector<Member> many = package("");
    for (int i = 0; i < 64; ++i) {
        many.push_back({"f" + std::to_string(i) + ".xpka", "x"});
        list65 += entry("f" + std::to_string(i) + ".xpka", "x");
    }
    // Index 0 is info.xml, as package() orders it. The 64 fillers and the script make 65 entries,
    // each with a matching CRC, so the number is what sets this list apart.
    many[0].data = "<Package>\n" + list65 + entry("updatecfg", kScript) + "</Package>\n";

    auto with = [](std::vector<Member> m, const Member &extra) {
        m.push_back(extra);
        return m;
    };
    struct Case {
        const char *what;
        std::vector<Member> members;
    };
    // Most cases keep a correct updatecfg entry, so the script would be runnable if the defect
    // were overlooked. The broken line lacks a quote and is followed by a correct one for the same
    // file.
    const std::vector<Case> cases = {
        {"one wrong CRC", package(entry("FW_[IN2_54_2.2.0]_2.xpka", kImage, 1) + entry("updatecfg", kScript))},
        {"dot-dot member", with(package(good_list()), {"../ferry_escaped", "x"})},
        {"absolute member", with(package(good_list()), {okltest::path(escaped), "x"})},
        {"link to a folder", with(package(good_list()), {"lnk", "/nandflash", true})},
        {"link to a file", with(package(good_list()), {"lnk", "/nandflash/run.d/A00precdel.sh", true})},
        {"listed xupdatecfg beside an unlisted updatecfg",
         with(package(entry("FW_[IN2_54_2.2.0]_2.xpka", kImage) + entry("xupdatecfg", kScript)),
              {"xupdatecfg", kScript})},
        {"65 entries", many},
        {"broken line", package(entry("FW_[IN2_54_2.2.0]_2.xpka", kImage) + "  <File name='updatecfg size='3'/>\n" +
                                entry("updatecfg", kScript))},
        {"listed file missing", package(good_list() + entry("gone.xpka", "x"))},
        {"no info.xml", {{"updatecfg", kScript}}},
        {"not a zip", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The good install leaves a marker, so its absence later shows that the rejected run
        // cleared the folder.
        ASSERT_EQ(0, install(package(good_list())));
        ASSERT_TRUE(marker());
        std::vector<Member> m = c.members;
        int st;
        // This case is picked by its text, which must match the table; its member list is unused.
        // It bypasses install(), so it has to remove the good install's hook itself.
        if (std::string(c.what) == "not a zip") {
            unlink(okltest::path(kHook).c_str());
            put_package(std::string(kPackage).substr(5), std::vector<u8>(100, 'z'));
            st = run_ferry({kPackage});
        } else {
            st = install(m);
        }
        EXPECT_EQ(2, st);
        EXPECT_FALSE(marker());
        EXPECT_FALSE(exists(okltest::path(kHook)));
        EXPECT_FALSE(exists(okltest::path(escaped)));
        const std::vector<int> v = announced(800ms);
        // Only the last value is compared, as the good install before it sends announcements too.
        EXPECT_TRUE(!v.empty() && v.back() == 3);
        // Keeps a file that escaped in one case from failing the following ones.
        unlink(okltest::path(escaped).c_str());
    }
}

}  // namespace
