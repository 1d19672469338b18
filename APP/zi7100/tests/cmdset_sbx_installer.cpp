// The exported in-process package installer: info.xml into the sub-file table (plain
// names, bounded fields, a full table), the copy of a sub-file, container analysis, board
// mapping, and a package whose image goes to the upload tool and whose script asks for the
// update reboot.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdset_fixture.h"
#include "okl_basetool.h"
#include "okl_cmdset_iap.h"

namespace {

using cmdsettest::Lib;

template <typename F>
F sym(const char *name)
{
    return reinterpret_cast<F>(dlsym(Lib::get().dl, name));
}

// Each function pointer looks itself up with its own declared type, so a signature is written
// once. Nothing compares it with the library's: a changed signature there has to be changed here
// by hand. The last two members point at the library's own arrays, so reading them shows its live
// state.
struct Api {
    int (*read_xml)(const char *, OBJ_ZPACK_SUB_FILE **) = sym<decltype(read_xml)>("okl_iap_xpkb_read_info_xml");
    int (*update_xml)(OBJ_OKL_XBAR_HANDLE *) = sym<decltype(update_xml)>("okl_iap_xpkb_update_info_xml");
    void (*init_buff)(void) = sym<decltype(init_buff)>("okl_iap_xpkb_init_subf_buff");
    int (*new_node)(OBJ_ZPACK_SUB_FILE **) = sym<decltype(new_node)>("okl_iap_xpkb_new_subf_node");
    int (*update_file)(OBJ_OKL_IAP *, FILE *) = sym<decltype(update_file)>("okl_iap_update_file");
    int (*analize)(const char *, char *, int) = sym<decltype(analize)>("okl_analize_updatefile");
    int (*board)(OBJ_OKL_XBAR_HANDLE *, int, int, int, u32, const char *) =
        sym<decltype(board)>("okl_iap_signal_board_process");
    int (*subboard)(OBJ_OKL_XBAR_HANDLE *, IAP_CMD_INFO *) = sym<decltype(subboard)>("okl_iap_subboard_process");
    OBJ_ZPACK_SUB_FILE *table = static_cast<OBJ_ZPACK_SUB_FILE *>(dlsym(Lib::get().dl, "m_okl_iap_xpkb_subf_buff"));
    u8 *flags = static_cast<u8 *>(dlsym(Lib::get().dl, "m_okl_iap_xpkb_subf_flag"));
};

// The tests open files through this sandbox path but hand the library the plain /tmp name; both
// have to lead to the same file.
std::string tmp(const std::string &name) { return okltest::path("/tmp/" + name); }

// The size is written in decimal and the CRC in hex, so "1000" is read as 1000 and "1A2B" as
// 0x1A2B.
std::string entry(const std::string &name, const std::string &size, const std::string &crc)
{
    return "<File name='" + name + "' size='" + size + "' crc='" + crc + "'/>\n";
}

class CmdsetInstaller : public cmdsettest::Chassis {
protected:
    static void SetUpTestSuite() { SetUpChassis(false); }
    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        // A skip or failure in the base set-up does not end this function by itself, so it is
        // tested before the library is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(api_.read_xml && api_.update_xml && api_.init_buff && api_.new_node && api_.update_file &&
                    api_.analize && api_.board && api_.subboard && api_.table && api_.flags);
        // The table is global in the library and outlives a test, so it is emptied before each
        // one.
        api_.init_buff();
    }
    int used() const
    {
        int n = 0;
        // A slot is in use when its flag is not zero; flag i belongs to table entry i.
        for (int i = 0; i < OKL_IAP_SUBF_MAX; ++i)
            n += api_.flags[i] != 0;
        return n;
    }
    Api api_;
};

TEST_F(CmdsetInstaller, InfoXmlTakesPlainBoundedEntries)
{
    std::string xml = "<?xml version='1.0'?>\n<Package>\n";
    xml += entry("fw[in2_12_1.2.3]_5.xpka", "1000", "1A2B");
    xml += entry("updatecfg.sh", "20", "ffff");
    xml += entry("readme.txt", "5", "0");
    xml += entry("../evil.xpka", "5", "0");
    xml += entry("sub/evil.xpka", "5", "0");
    // 64 letters and the ending make 69 characters, too long for the name field; the entry is
    // dropped rather than stored with a cut name.
    xml += entry(std::string(64, 'a') + ".xpka", "5", "0");
    xml += entry("nosize.xpka", "", "12");
    xml += entry("badcrc.xpka", "5", "XYZ");
    xml += entry("huge.xpka", "99999999999999999999", "1");
    // The closing quote is missing, so this line must not yield an entry.
    xml += "<File name='unterminated.xpka\n";
    xml += "</Package>\n";
    okltest::write_file(tmp("info.xml"), xml);
    OBJ_ZPACK_SUB_FILE *script = nullptr;
    // Unusable entries are passed over and the read still succeeds. Of everything listed above,
    // just the first image and the script reach the table.
    EXPECT_EQ(0, api_.read_xml("/tmp/info.xml", &script));
    ASSERT_EQ(2, used());
    EXPECT_STREQ("fw[in2_12_1.2.3]_5.xpka", api_.table[0].name);
    EXPECT_EQ(1000u, api_.table[0].size);
    EXPECT_EQ(0x1A2Bu, api_.table[0].check_value);
    EXPECT_EQ(em_check_crc16, api_.table[0].check_type);
    EXPECT_EQ(em_zpack_sfile_xpka, api_.table[0].type);
    // The script comes back as a pointer into the table, not as a copy, so it stops being
    // meaningful once the table is cleared.
    ASSERT_EQ(&api_.table[1], script);
    EXPECT_EQ(em_zpack_sfile_script, script->type);
    EXPECT_EQ(0xFFFFu, script->check_value);
    EXPECT_EQ(-1, api_.read_xml("/tmp/no-such-info.xml", nullptr));

    // A full table: the entry that finds no room fails the read.
    api_.init_buff();
    std::string many;
    // One entry more than the 64 slots. The read fails, but the 64 entries stored before that
    // remain in use until the table is cleared.
    for (int i = 0; i < 65; ++i)
        many += entry("f" + std::to_string(i) + ".xpka", "1", "1");
    okltest::write_file(tmp("info.xml"), many);
    EXPECT_EQ(-1, api_.read_xml("/tmp/info.xml", nullptr));
    EXPECT_EQ(64, used());
    // Starts out non-null, so that the null written by the failed request can be seen.
    OBJ_ZPACK_SUB_FILE *node = &api_.table[0];
    EXPECT_EQ(-1, api_.new_node(&node));
    EXPECT_EQ(nullptr, node);
    api_.init_buff();
    EXPECT_EQ(0, used());
    EXPECT_EQ(0, api_.new_node(&node));
    EXPECT_EQ(&api_.table[0], node);
}

TEST_F(CmdsetInstaller, SubFileCopy)
{
    const std::string data = "0123456789abcdef";
    okltest::write_file(tmp("src.bin"), data);
    FILE *src = std::fopen(tmp("src.bin").c_str(), "rb");
    ASSERT_NE(nullptr, src);
    OBJ_OKL_IAP info{};
    std::snprintf(info.fname, sizeof(info.fname), "COPY.BIN");
    // Fewer bytes than the 16 in the source: the size field and not the end of the file decides
    // how much is copied.
    info.size = 10;
    EXPECT_EQ(0, api_.update_file(&info, src));
    EXPECT_EQ("0123456789", okltest::read_file(tmp("COPY.BIN")));
    // The check value is the plain sum of the copied bytes: 48 + 49 + ... + 57 = 525.
    EXPECT_EQ(525u, info.check_value);  // '0'..'9'
    // One byte more than the whole source holds, so the copy cannot be completed. The file of the
    // same name from the first call must be gone as well.
    info.size = 17;
    EXPECT_EQ(-1, api_.update_file(&info, src)) << "the source ends first";
    EXPECT_NE(0, access(tmp("COPY.BIN").c_str(), F_OK)) << "no short copy is left";
    std::fclose(src);
    EXPECT_EQ(-1, api_.update_file(&info, nullptr));
    std::snprintf(info.fname, sizeof(info.fname), "no/such/dir.bin");
    FILE *again = std::fopen(tmp("src.bin").c_str(), "rb");
    info.size = 4;
    // A target that cannot be created gives -2, which keeps it apart from the -1 for a missing or
    // short source.
    EXPECT_EQ(-2, api_.update_file(&info, again));
    std::fclose(again);
}

TEST_F(CmdsetInstaller, Containers)
{
    // Builds a container: eight characters of mark, a four-byte length with the high byte first,
    // and a body whose size is chosen separately so that the two can disagree. The running letters
    // would expose a shifted copy.
    auto container = [](u32 len, size_t body) {
        std::string s = "OKLUP000";
        s += static_cast<char>(len >> 24);
        s += static_cast<char>(len >> 16);
        s += static_cast<char>(len >> 8);
        s += static_cast<char>(len);
        for (size_t i = 0; i < body; ++i)
            s += static_cast<char>('a' + i % 26);
        return s;
    };
    char out[128] = {0};
    okltest::write_file(tmp("c.bin"), container(100, 100));
    // 1 means a container was found and its content written next to it, with -1 added to the name;
    // the new path is returned in out.
    EXPECT_EQ(1, api_.analize("/tmp/c.bin", out, sizeof(out)));
    EXPECT_STREQ("/tmp/c.bin-1", out);
    // The extracted file begins after the mark and so keeps the four length bytes: 4 + 100 = 104
    // bytes.
    EXPECT_EQ(container(100, 100).substr(8), okltest::read_file(tmp("c.bin-1")));
    okltest::write_file(tmp("c.bin"), container(100, 99));
    EXPECT_EQ(-1, api_.analize("/tmp/c.bin", out, sizeof(out))) << "length past the end";
    // The largest 32-bit length; adding anything to it in 32 bits would wrap to a small number, so
    // it must be refused and not pass as fitting.
    okltest::write_file(tmp("c.bin"), container(0xFFFFFFFF, 10));
    EXPECT_EQ(-1, api_.analize("/tmp/c.bin", out, sizeof(out)));
    // 200 bytes follow and would be enough, but a length of 69 is not taken for a container, so
    // the answer is 0 and not an error.
    okltest::write_file(tmp("c.bin"), container(69, 200));
    EXPECT_EQ(0, api_.analize("/tmp/c.bin", out, sizeof(out))) << "too short a length: a plain image";
    okltest::write_file(tmp("c.bin"), "plain image bytes");
    EXPECT_EQ(0, api_.analize("/tmp/c.bin", out, sizeof(out)));
    // The file is shorter than the mark itself and counts as a plain image.
    okltest::write_file(tmp("c.bin"), "OKLUP");
    EXPECT_EQ(0, api_.analize("/tmp/c.bin", out, sizeof(out)));
    EXPECT_EQ(-1, api_.analize("/tmp/none.bin", out, sizeof(out)));

    // Boards: only the fixed boards' images, and a damaged container is never flashed.
    okltest::write_file(tmp("c.bin"), container(100, 50));
    EXPECT_EQ(-1, api_.board(h_, 2, 202, 255, 0x1201, "/tmp/c.bin"));
    EXPECT_EQ(-1, api_.board(h_, 0, 205, 255, 0x1201, "/tmp/c.bin"));
    EXPECT_EQ(-2, api_.board(h_, 2, 205, 255, 0x1201, "/tmp/c.bin"));
    IAP_CMD_INFO cmd{};
    cmd.app_flag = 0;
    cmd.port_number = 4;
    EXPECT_EQ(-2, api_.subboard(h_, &cmd));
    EXPECT_EQ(-2, api_.subboard(h_, nullptr));
}

TEST_F(CmdsetInstaller, PackageStartsItsImagesAndAsksForTheUpdateReboot)
{
    const std::string ferry = okltest::path("/nandflash/bin/okl_ferry");
    unlink(ferry.c_str());
    // Takes the place of the upload tool and appends its arguments to a log, so the test can see
    // how often and with what it was started.
    okltest::write_file(ferry, "#!/bin/sh\necho \"okl_ferry $*\" >>\"$OKL_ROOT/tmp/installer.argv\"\n");
    chmod(ferry.c_str(), 0755);
    unlink(tmp("installer.argv").c_str());
    const std::string image(700, 'I');
    const std::string script = "#!/bin/sh\n";
    okltest::write_file(tmp("fw[in2_12_1.2.3]_5.xpka"), image);
    okltest::write_file(tmp("bad.xpka"), image);
    okltest::write_file(tmp("updatecfg"), script);
    // Gives the CRC as four hex digits, computed with start value 0 by the library's own routine.
    auto crc = [](const std::string &s) {
        char b[8];
        std::snprintf(b, sizeof(b), "%04X",
                      okl_btool_do_crc16(0, reinterpret_cast<const u8 *>(s.data()), static_cast<u32>(s.size())));
        return std::string(b);
    };
    // bad.xpka has the same content as the good image and differs in its declared CRC alone, so
    // the mismatch is the only reason left for not starting it.
    okltest::write_file(tmp("info.xml"), entry("fw[in2_12_1.2.3]_5.xpka", "700", crc(image)) +
                                             entry("bad.xpka", "700", "0001") +
                                             entry("updatecfg", std::to_string(script.size()), crc(script)));
    ASSERT_EQ(0, api_.read_xml("/tmp/info.xml", nullptr));
    drain_core();
    EXPECT_EQ(200, api_.update_xml(h_));
    // The copy is stored under the name in upper case, and that is the path the tool gets.
    EXPECT_EQ(image, okltest::read_file(tmp("FW[IN2_12_1.2.3]_5.XPKA")));
    // The tool runs as a separate process, so its log is waited for. Comparing the whole log
    // afterwards also proves that there was a single start.
    EXPECT_TRUE(okltest::eventually([] { return !okltest::read_file(tmp("installer.argv")).empty(); }));
    EXPECT_EQ("okl_ferry /tmp/FW[IN2_12_1.2.3]_5.XPKA 1\n", okltest::read_file(tmp("installer.argv")))
        << "the image whose CRC differs is not started";
    // The tool's start is announced for it (upload progress 1, the tool's pid), then the reboot.
    const std::string started = core_event();
    const size_t space = started.find(' ');
    // Checked before the text is split at the blank, since both parts depend on its position.
    ASSERT_NE(std::string::npos, space) << started;
    // The lower 16 bits carry the tool's pid, which differs from run to run; the shift leaves the
    // signal code.
    EXPECT_EQ(0x0119ul, std::stoul(started.substr(0, space)) >> 16) << started;
    EXPECT_EQ("2000", started.substr(space + 1)) << started;
    // Read second on purpose: the reboot request has to come after the announcement of the upload.
    EXPECT_EQ("3 1000", core_event()) << "update reboot requested";
    EXPECT_EQ(0, used()) << "the table is cleared";
}

}  // namespace
