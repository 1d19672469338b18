// okl_ferry's parsers: the image package name, the package kind, the container test and
// a system package's list info.xml.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_ferry.h"

namespace {

// Feeds literal names, paths, byte blocks and XML lines to the okl_ferry functions and compares
// the return codes and, in places, the filled structures. A package name passes two stages: the
// load function splits it into IAP_CMD_INFO, then the valid function judges those fields. The
// container and list tests work on real files, which the TempDir fixture writes into a fresh
// directory for each test. The list tests also share the library's global m_okl_iap_xpkb_subf
// tables, so okl_iap_xpkb_read_info_xml has to fill them before okl_iap_xpkb_update_info_xml
// compares them with a directory.
struct NameCase {
    std::string name;
    int load;   // okl_analyse_iapcmd_load
    int valid;  // okl_analyse_iapcmd_valid, when load is 0
};

TEST(FerryName, Table)
{
    // The load code tells which part of a name failed: -1 brackets, separators or widths, -2 port
    // or type, -3 version, -4 the part after the bracket. Widths come before values: a type of 32
    // ones gives -1, while 31 ones fit and fail only as a number, with -2. Likewise a 17-character
    // version gives -1 and a 15-character one with too large a build gives -3.
    const NameCase cases[] = {
        {"FW_[IN2_54_2.2.0]_2.xpka", 0, 0},
        {"FW_[IN2_12&13_1.2.30]_N.xpka", 0, 0},
        {"fw_[in2_54_2.2.0]_n.xpka", 0, 0},
        {"FW_[IN2_54_2.2.0]_2.xpka\r\n", 0, 0},
        {"[OUT4_12_1.0.0]_3.XPKA", 0, -5},
        {"[OUT4_12_1.0.0]_N.XPKA", 0, 0},
        {"[APP_X_1.0.5]_206.XPKA", 0, 0},
        {"[APP_X_1.0.5]_203.XPKA", 0, 0},
        {"[EDID_X_1.0.0]_204.XPKA", 0, 0},
        {"[EDID_X_1.0.0]_N.XPKA", -4, 0},
        {"[APP_12_1.0.1]_205.XPKA", -2, 0},
        {"[APP_X_1.0.1]_207.XPKA", 0, -4},
        {"[APP_X_1.0.1]_5.XPKA", 0, -4},
        {"[IN2_54_1.0.0]_18.XPKA", 0, -4},
        {"[IN2_54_1.0.0]_0.XPKA", 0, -4},
        {"[IN2_54_1.0.0]_256.XPKA", 0, -4},
        {"[IN2_12&&13_1.2.3]_5.XPKA", -2, 0},
        {"[IN2_&12_1.2.3]_5.XPKA", -2, 0},
        {"[IN2_12&_1.2.3]_5.XPKA", -2, 0},
        {"[IN2_12a_1.2.3]_5.XPKA", -2, 0},
        {"[INX_12_1.2.3]_5.XPKA", -2, 0},
        {"[IN2X_12_1.2.3]_5.XPKA", -2, 0},
        {"[HUB2_12_1.2.3]_5.XPKA", -2, 0},
        {"[IN2_12_1.2]_5.XPKA", -3, 0},
        {"[IN2_12_a.b.c]_5.XPKA", -3, 0},
        {"[IN2_12_99999999999.1.1]_5.XPKA", -3, 0},
        {"[IN2_12_1.2.3]_X.XPKA", -4, 0},
        {"[IN2_12_1.2.3]", -4, 0},
        {"FW_IN2_12_1.2.3_5.XPKA", -1, 0},
        {"FW_[_12_1.2.3]_5.XPKA", -1, 0},
        {"FW_[IN2__1.2.3]_5.XPKA", -1, 0},
        {"FW_[IN2_12_]_5.XPKA", -1, 0},
        {"FW_[IN2_12_1.2.3_5.XPKA", -1, 0},
        {"FW_[IN2-12-1.2.3]_5.XPKA", -1, 0},
        // Parts over their widths are refused, never cut.
        {"[IN0000002_12_1.2.3]_5.XPKA", -1, 0},
        {"[IN000004_12_1.2.3]_5.XPKA", -1, 0},
        {"[IN00004_12_1.2.3]_5.XPKA", 0, -5},
        {"[IN2_" + std::string(32, '1') + "_1.2.3]_5.XPKA", -1, 0},
        {"[IN2_" + std::string(31, '1') + "_1.2.3]_5.XPKA", -2, 0},
        {"[IN2_12_1.2.3000000000000]_5.XPKA", -1, 0},
        {"[IN2_12_1.2.30000000000]_5.XPKA", -3, 0},
        {"[IN2_12_1.2.3]_5.XPKA_________", -1, 0},
        {"[IN2_12_1.2.3]_5.XPKA________", 0, 0},
        {std::string(120, 'a') + "[IN2_12_1.2.3]_5.XPKA", -1, 0},
        {std::string(300, 'a'), -1, 0},
    };
    for (const NameCase &c : cases) {
        // A zeroed structure per row keeps fields of an earlier name from deciding this one.
        IAP_CMD_INFO info{};
        EXPECT_EQ(c.load, okl_analyse_iapcmd_load(c.name.c_str(), &info)) << c.name;
        // After a failed load the fields are not a parsed name, so the valid column of such rows
        // is just a filler 0.
        if (c.load == 0) {
            EXPECT_EQ(c.valid, okl_analyse_iapcmd_valid(&info)) << c.name;
        }
    }
}

TEST(FerryName, Fields)
{
    IAP_CMD_INFO info{};
    // Mixed case is accepted for parsing, but the stored name keeps its case and loses only the
    // line end.
    ASSERT_EQ(0, okl_analyse_iapcmd_load("Fw_[in2_12&13_1.2.30]_N.Xpka\n", &info));
    EXPECT_EQ(0, info.app_flag);
    EXPECT_EQ(2, info.port_number);
    // The letter N in the slot position is stored as 255.
    EXPECT_EQ(255, info.slot_id);
    ASSERT_EQ(2, info.type_number);
    EXPECT_EQ(12, info.type_value[0]);
    EXPECT_EQ(13, info.type_value[1]);
    EXPECT_EQ(1, info.ver_major);
    EXPECT_EQ(2, info.ver_minor);
    EXPECT_EQ(30, info.ver_build);
    EXPECT_STREQ("Fw_[in2_12&13_1.2.30]_N.Xpka", info.name);

    // Eleven types are listed but only the first ten are kept; the surplus one does not make the
    // load fail.
    ASSERT_EQ(0, okl_analyse_iapcmd_load("[OUT2_1&2&3&4&5&6&7&8&9&10&11_1.0.0]_4.XPKA", &info));
    EXPECT_EQ(1, info.app_flag);
    EXPECT_EQ(10, info.type_number);
    EXPECT_EQ(10, info.type_value[9]);

    // The same structure is reused on purpose: type_number must fall from 10 to 0 and port_number
    // from 2 to -1, so the load has to reset what an X name does not supply.
    ASSERT_EQ(0, okl_analyse_iapcmd_load("[APP_X_3.4.5]_205.xpka", &info));
    EXPECT_EQ(2, info.app_flag);
    EXPECT_EQ(-1, info.port_number);
    EXPECT_EQ(0, info.type_number);
    EXPECT_EQ(205, info.slot_id);
}

TEST(FerryName, PathRefusedBeforeAnyCard)
{
    IAP_CMD_INFO info{};
    // This file name loads in the table above; here it comes without a directory part. The first
    // argument is null in all three calls, so each refusal has to come without a usable one.
    EXPECT_EQ(-1, okl_iap_xpka_cmdinfo_is_valid(nullptr, "FW_[IN2_54_2.2.0]_2.xpka", &info));
    // The path is 5 + 120 + 1 + 24 = 150 characters long, although its file name alone is
    // acceptable.
    const std::string long_path = "/tmp/" + std::string(120, 'd') + "/FW_[IN2_54_2.2.0]_2.xpka";
    EXPECT_EQ(-1, okl_iap_xpka_cmdinfo_is_valid(nullptr, long_path.c_str(), &info));
    // The directory is fine here, but the name has no brackets, which the load refuses with -1.
    EXPECT_EQ(-1, okl_iap_xpka_cmdinfo_is_valid(nullptr, "/tmp/FW_IN2_54_2.2.0_2.xpka", &info));
}

TEST(FerryKind, Table)
{
    EXPECT_EQ(em_ferry_file_xpkb, system_check_file_type("/tmp/SYS_1.0.xpkb"));
    EXPECT_EQ(em_ferry_file_xpkb, system_check_file_type("/tmp/TEST_XPKB_1.XPKB"));
    // The text armv7ve, in either case, turns an xpkb package into an unknown one; the xpka row
    // below shows that it does not matter there.
    EXPECT_EQ(em_ferry_file_unknown, system_check_file_type("/tmp/sys_armv7ve_1.xpkb"));
    EXPECT_EQ(em_ferry_file_unknown, system_check_file_type("/tmp/SYS_ArmV7ve.XPKB"));
    EXPECT_EQ(em_ferry_file_xpka, system_check_file_type("/tmp/FW_[IN2_54_2.2.0]_2.xpka"));
    EXPECT_EQ(em_ferry_file_xpka, system_check_file_type("/tmp/armv7ve_[APP_X_1.0.0]_203.xpka"));
    EXPECT_EQ(em_ferry_file_unknown, system_check_file_type("/tmp/FW.bin"));
    // The extension is right, but the path has 5 + 200 + 5 = 210 characters, and an overlong path
    // is reported as unknown.
    EXPECT_EQ(em_ferry_file_unknown, system_check_file_type(("/tmp/" + std::string(200, 'a') + ".xpka").c_str()));
}

// Builds a container image: 8 magic bytes, a 4-byte length, then a counting pattern as body. The
// length field is independent of the real body size, so a test can make a file that is longer or
// shorter than it claims.
std::vector<u8> container(u32 len_field, size_t body)
{
    std::vector<u8> b = {'O', 'K', 'L', 'U', 'P', '0', '0', '0'};
    // The length is stored high byte first: 70 becomes 00 00 00 46 in hex.
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<u8>(len_field >> (8 * i)));
    for (size_t i = 0; i < body; ++i)
        b.push_back(static_cast<u8>(i));
    return b;
}

// Fixture with a private directory per test. The aliases below give it a second and third name, so
// that test results are grouped by subject while the code is shared.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An OKL_ROOT inherited from the caller's environment must not influence the library calls
        // of these tests.
        unsetenv("OKL_ROOT");
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ferry_units.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed; dir_ is then still empty and there is nothing to
        // remove.
        if (!dir_.empty())
            system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string put(const std::string &name, const std::vector<u8> &b)
    {
        const std::string p = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the data is flushed
        // and closed before the caller hands the path to the library. An existing file of that
        // name is replaced.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                  static_cast<std::streamsize>(b.size()));
        return p;
    }
    std::string put_text(const std::string &name, const std::string &t)
    {
        return put(name, std::vector<u8>(t.begin(), t.end()));
    }
    static std::string read(const std::string &p)
    {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

using FerryContainerFile = TempDir;

TEST_F(FerryContainerFile, SubImageIsExtracted)
{
    char out[256];
    // L = 70: the 74 bytes from offset 8; bytes after them are ignored.
    auto b = container(70, 80);
    std::string p = put("c70", b);
    ASSERT_EQ(1, okl_analize_updatefile(p.c_str(), out, sizeof out));
    EXPECT_EQ(p + "-1", std::string(out));
    // The extracted part starts with the length field itself: 4 + 70 bytes, offsets 8 to 81. The
    // file has 12 + 80 = 92 bytes, so the last 10 must be missing from the output.
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 82), read(out));
    // L = 69: a plain image, nothing left behind.
    p = put("c69", container(69, 69));
    // With the case above this pins the limit: a length of 70 is a container, 69 is not, even
    // though the magic matches.
    EXPECT_EQ(0, okl_analize_updatefile(p.c_str(), out, sizeof out));
    EXPECT_NE(0, access((p + "-1").c_str(), F_OK));
    // A container that ends early fails; nothing is left behind.
    for (u32 l : {100u, 0xFFFFFFFFu}) {
        // The file has 12 + 99 = 111 bytes, one less than a length of 100 needs. With 0xFFFFFFFF,
        // adding the 4 length bytes in 32 bits would wrap to 3 and look short enough, so that case
        // must fail too.
        p = put("short", container(l, 99));
        EXPECT_EQ(-1, okl_analize_updatefile(p.c_str(), out, sizeof out)) << l;
        EXPECT_NE(0, access((p + "-1").c_str(), F_OK)) << l;
    }
    // Empty, missing or magic-only files are plain.
    p = put("empty", {});
    EXPECT_EQ(0, okl_analize_updatefile(p.c_str(), out, sizeof out));
    EXPECT_EQ(0, okl_analize_updatefile((dir_ + "/missing").c_str(), out, sizeof out));
    // Ten bytes: the magic is complete but the length field is cut after two bytes.
    p = put("magic", {'O', 'K', 'L', 'U', 'P', '0', '0', '0', 0, 0});
    EXPECT_EQ(0, okl_analize_updatefile(p.c_str(), out, sizeof out));
    b = container(70, 70);
    // Only the last magic byte differs, so a container that is otherwise complete counts as plain.
    b[7] = '1';
    p = put("other", b);
    EXPECT_EQ(0, okl_analize_updatefile(p.c_str(), out, sizeof out));
    EXPECT_NE(0, access((p + "-1").c_str(), F_OK));
}

// The parser returns 1 for an entry to install, 0 for a line to pass over and -1 for a broken
// entry. The name is judged first: readme.txt without size and crc gives 0, while a.xpka without
// them gives -1. The .xpka match is case-sensitive, and names with a slash or two dots in a row
// are refused.
TEST(FerryInfoXml, Lines)
{
    struct Case {
        const char *line;
        int result;
    } cases[] = {
        {"<File name='a.xpka' size='10' crc='0x1A2B'/>", 1},
        {"  <File name='updatecfg' size='3' crc='ffff' type='script'/>", 1},
        {"<File name='xupdatecfg' size='3' crc='1'/>", 1},
        {"<File name='readme.txt' size='3' crc='1'/>", 0},
        {"<File name='FW.XPKA' size='3' crc='1'/>", 0},
        {"<File name='readme.txt'/>", 0},
        {"<Package version='1'>", 0},
        {"", 0},
        {"<File name='a.xpka size='10' crc='1'/>", -1},  // the name ends at the next apostrophe
        {"<File name='a.xpka", -1},
        {"<File name='a.xpka' crc='1'/>", -1},
        {"<File name='a.xpka' size='10'/>", -1},
        {"<File name='a.xpka' size='10' crc='1/>", -1},
        {"<File name='a.xpka' size='1x' crc='1'/>", -1},
        {"<File name='a.xpka' size='10' crc='xyz'/>", -1},
        {"<File name='a.xpka' size='10' crc=''/>", -1},
        {"<File name='a.xpka' size='99999999999' crc='1'/>", -1},
        {"<File name='a.xpka' size='10' crc='123456789'/>", -1},
        {"<File name='../a.xpka' size='10' crc='1'/>", -1},
        {"<File name='sub/updatecfg' size='10' crc='1'/>", -1},
        {"<File name='a..xpka' size='10' crc='1'/>", -1},
    };
    for (const Case &c : cases) {
        OBJ_ZPACK_SUB_FILE e{};
        EXPECT_EQ(c.result, okl_iap_xpkb_parse_info_line(c.line, &e)) << c.line;
    }
    OBJ_ZPACK_SUB_FILE e{};
    // 58 + 5 = 63 characters is the longest name accepted; one more is refused rather than cut.
    const std::string n63 = std::string(58, 'n') + ".xpka";
    EXPECT_EQ(1, okl_iap_xpkb_parse_info_line(("<File name='" + n63 + "' size='1' crc='2'/>").c_str(), &e));
    EXPECT_STREQ(n63.c_str(), e.name);
    EXPECT_EQ(-1, okl_iap_xpkb_parse_info_line(("<File name='n" + n63 + "' size='1' crc='2'/>").c_str(), &e));
    ASSERT_EQ(1, okl_iap_xpkb_parse_info_line("<File name='a.xpka' size='10' crc='0x1A2B'/>", &e));
    EXPECT_EQ(10u, e.size);
    // The crc text is read as hexadecimal, with or without the 0x prefix.
    EXPECT_EQ(0x1A2Bu, e.check_value);
    EXPECT_EQ(em_check_crc16, e.check_type);
    EXPECT_EQ(em_zpack_sfile_xpka, e.type);
}

using FerryInfoXmlFile = TempDir;

TEST_F(FerryInfoXmlFile, TableOf64)
{
    std::string xml = "<Package>\n";
    for (int i = 0; i < 64; ++i)
        xml += "<File name='f" + std::to_string(i) + ".xpka' size='1' crc='" + std::to_string(i) + "'/>\n";
    put_text("info64.xml", xml + "</Package>\n");
    EXPECT_EQ(0, okl_iap_xpkb_read_info_xml((dir_ + "/info64.xml").c_str()));
    int used = 0;
    // Each used entry has the flag 1, so the sum is the number of entries.
    for (u8 f : m_okl_iap_xpkb_subf_flag)
        used += f;
    EXPECT_EQ(64, used);
    EXPECT_STREQ("f63.xpka", m_okl_iap_xpkb_subf_buff[63].name);
    // The closing tag was added only to the written copy, so this text still ends after entry 63.
    // Its absence is not what fails: the lists in the Check test have no Package tags and are read
    // with 0. The 65th entry is.
    xml += "<File name='f64.xpka' size='1' crc='1'/>\n";
    put_text("info65.xml", xml);
    EXPECT_EQ(-1, okl_iap_xpkb_read_info_xml((dir_ + "/info65.xml").c_str()));
    // A file that cannot be opened has its own code, apart from the -1 for bad content.
    EXPECT_EQ(-2, okl_iap_xpkb_read_info_xml((dir_ + "/none.xml").c_str()));
}

// Checks against the files: a missing one fails even with a listed CRC of 0; only the
// entry named exactly "updatecfg" is the script.
TEST_F(FerryInfoXmlFile, Check)
{
    put_text("a.xpka", "image");
    put_text("updatecfg", "#!/bin/sh\n");
    put_text("xupdatecfg", "#!/bin/sh\n");
    auto crc = [&](const char *name) {
        return std::to_string(okl_btool_file_crc16((dir_ + "/" + name).c_str()));
    };
    // Rewrites info.xml and reads it before the comparison. Each read has to replace the previous
    // list, or the updatecfg entry of the first call would hide its absence in the second.
    auto list = [&](const std::string &body) {
        put_text("info.xml", body);
        EXPECT_EQ(0, okl_iap_xpkb_read_info_xml((dir_ + "/info.xml").c_str()));
        return okl_iap_xpkb_update_info_xml(dir_.c_str());
    };
    auto line = [](const std::string &name, const std::string &c) {
        char hex[16];
        // The crc helper returns decimal text, but the list holds hexadecimal: 26 has to be
        // written as 1A.
        snprintf(hex, sizeof hex, "%X", std::stoi(c));
        // The size is 1 for every entry although a.xpka has 5 bytes, so the comparison rests on
        // the CRC and not on the size.
        return "<File name='" + name + "' size='1' crc='" + hex + "'/>\n";
    };
    EXPECT_EQ(0, list(line("a.xpka", crc("a.xpka")) + line("updatecfg", crc("updatecfg"))));
    // Result 1 means that the files match but the list names no script.
    EXPECT_EQ(1, list(line("a.xpka", crc("a.xpka")) + line("xupdatecfg", crc("xupdatecfg"))));
    // One wrong CRC fails the whole list, even though the script entry is correct.
    EXPECT_EQ(-1, list(line("a.xpka", "1") + line("updatecfg", crc("updatecfg"))));
    EXPECT_EQ(-1, list(line("gone.xpka", "0") + line("updatecfg", crc("updatecfg"))));
}

}  // namespace
