// LDEDID through protocol sessions on the default 34-port simulated chassis: the command
// step, the EDID uploaded in numbered packets, the checks and, in safe mode, the repairs;
// and the EDID checks and repairs on their own.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdset_edid_support.h"
#include "cmdset_fixture.h"

namespace {

using cmdsettest::Edid;
using cmdsettest::Session;

// Builds one upload packet: a two-byte id and a two-byte length, both high byte first, then the
// payload and two trailing bytes.
std::string packet(u16 id, const std::string &data)
{
    // The length counts the payload and the two trailing bytes but not the four bytes of id and
    // length before them: a 128-byte EDID gives 130, sent as 00 82, and a 256-byte one gives 258,
    // sent as 01 02.
    const u32 len = static_cast<u32>(data.size() + 2);
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    // The payload is a std::string, so zero bytes inside an EDID survive. The literal appends
    // exactly two bytes because neither of them is zero.
    return p + data + "\x12\x34";
}

template <typename Fn>
Fn sym(const char *name)
{
    // dlsym gives null for a name the library does not export, so a caller has to test the result
    // before calling through it.
    return reinterpret_cast<Fn>(dlsym(cmdsettest::Lib::get().dl, name));
}

class CmdsetLdedid : public cmdsettest::Chassis {
protected:
    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        // The log is removed before the test body, so script calls of an earlier test cannot be
        // counted as this one's.
        unlink(okltest::path("/tmp/standin.log").c_str());
    }
    static Edid real_edid(int port, EM_MATRIX_EDID_TYPE type)
    {
        // Filled with 0xFF beforehand, so bytes the call leaves alone do not pass for zeros of the
        // EDID.
        Edid e(256, 0xFF);
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot stand in
        // a function that returns the EDID.
        EXPECT_EQ(0, okl_xbar_get_port_real_edid(h_, static_cast<u32>(port), type, e.data(), 256)) << port;
        return e;
    }
    // The command, then the EDID in one packet; everything the session answered.
    static std::string load(Session &s, const std::string &params, const Edid &e)
    {
        // The command has to be answered before the packet goes out, since it is what puts the
        // session into upload mode. The READY line therefore comes first in the collected text.
        std::string out = s.send("#LDEDID " + params + "\r");
        out += s.send(packet(1, cmdsettest::as_text(e)));
        return out;
    }
    static bool upload_left(const std::string &name) { return access(okltest::path("/tmp/" + name).c_str(), F_OK) == 0; }
};

TEST_F(CmdsetLdedid, CommandRefusals)
{
    Session s(h_);
    // The mask needs its 0X prefix, and bit n stands for port n + 1. 0X400000000 is bit 34, which
    // would be port 35 on this 34-port chassis, so it is refused with 003 just like the empty mask
    // 0X0. The lengths 127 and 257 lie one step outside the accepted range of 128 to 256.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"LDEDID 0,5,128,1", "~01@LDEDID ERR 001\r\n"},
        {"LDEDID 1,0X5,128,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID X,0X5,128,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5", "~01@LDEDID ERR 001\r\n"},
        {"LDEDID 0,0X0,128,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X400000000,128,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5,127,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5,257,1", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5,128,2", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5,128,1X", "~01@LDEDID ERR 003\r\n"},
        {"LDEDID 0,0X5,128", "~01@LDEDID ERR 001\r\n"},
        {"LDEDID 0,0X5,X,1", "~01@LDEDID ERR 001\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    // Two hundred hex digits are far more than a 64-bit mask holds; the answer must be the
    // out-of-range error and not a load to whatever bits remain.
    EXPECT_EQ("~01@LDEDID ERR 003\r\n", s.send("#LDEDID 0,0X" + std::string(200, '1') + ",128,1\r"));
    // After the refusals the session must not be waiting for packets, nor the device be left
    // marked busy.
    EXPECT_EQ(em_q7_mode_normal, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
}

TEST_F(CmdsetLdedid, LoadsIntoTheSelectedInputs)
{
    Session s(h_);
    const Edid e = cmdsettest::edid_two_blocks(0x24);
    // 0X5 has bits 0 and 2 set, which selects inputs 1 and 3. The READY line pads the mask to two
    // digits, 0x05, while the final answer below writes 0x5.
    EXPECT_EQ("~01@LDEDID 0,0x05,256,0 READY\r\n", s.send("#LDEDID 0,0X5,256,0\r"));
    // The device counts as busy from the READY answer until the upload has been dealt with.
    EXPECT_EQ(em_matrix_dev_busy, devstat());
    // Two answers come back for the one packet: the receipt with the packet's number in four
    // digits, then the result of the whole command.
    EXPECT_EQ("~0001 OK\r\n~01@LDEDID 0,0x5,256,0 OK\r\n", s.send(packet(1, cmdsettest::as_text(e))));
    EXPECT_EQ(em_q7_mode_normal, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    // The upload's name is made of length, safe flag and padded mask. It must be gone once the
    // command is over, whether the load succeeded or not.
    EXPECT_FALSE(upload_left("ldedid_256_0_05"));
    // The script runs once for each selected input, in port order, with length, port and safe flag
    // as arguments.
    EXPECT_EQ((std::vector<std::string>{"okl_echo_ldedid 256 1 0", "okl_echo_ldedid 256 3 0"}),
              cmdsettest::standin_lines("okl_echo_ldedid"));
    EXPECT_EQ(e, real_edid(1, em_matrix_edid_in));
    EXPECT_EQ(e, real_edid(3, em_matrix_edid_in));
    drain_core();
}

TEST_F(CmdsetLdedid, SafeModeRepairsAOneBlockEdid)
{
    Session s(h_);
    Edid e = cmdsettest::edid_block0(0x42);
    // XOR with a non-zero value changes the byte whatever it was, so the checksum is certain to be
    // wrong.
    e[127] ^= 0x5A;  // a wrong checksum
    // Without safe mode the upload is refused.
    EXPECT_EQ("~01@LDEDID 0,0x04,128,0 READY\r\n~0001 OK\r\n~01@LDEDID ERR 003\r\n", load(s, "0,0X4,128,0", e));
    // The packet itself was accepted; the EDID is checked after the upload, so a refusal at that
    // point must still keep the script from running and remove the file.
    EXPECT_TRUE(cmdsettest::standin_lines("okl_echo_ldedid").empty());
    EXPECT_FALSE(upload_left("ldedid_128_0_04"));

    EXPECT_EQ("~01@LDEDID 0,0x04,128,1 READY\r\n~0001 OK\r\n~01@LDEDID 0,0x4,128,1 OK\r\n", load(s, "0,0X4,128,1", e));
    // The script is told the uploaded length, 128, although the input ends up with 256 bytes.
    EXPECT_EQ((std::vector<std::string>{"okl_echo_ldedid 128 3 1"}), cmdsettest::standin_lines("okl_echo_ldedid"));
    const Edid def = real_edid(0, em_matrix_edid_default);
    Edid want = cmdsettest::edid_block0(0x42);
    // The repaired EDID gains a second block, so its extension count becomes 1. That changes the
    // sum of block 0, which is why its checksum is recomputed after this line and not before.
    want[126] = 1;
    cmdsettest::fix_checksum(want, 0);
    // The missing block is taken from bytes 128 to 255 of the default EDID, read here through port
    // 0.
    want.insert(want.end(), def.begin() + 128, def.end());
    cmdsettest::fix_checksum(want, 1);
    EXPECT_EQ(want, real_edid(3, em_matrix_edid_in));
    drain_core();
}

TEST_F(CmdsetLdedid, WrongSizeEndsAfterTheUpload)
{
    Session s(h_);
    // 200 lies between 128 and 256, so the command is accepted, and the size is refused only once
    // the data is in. Safe mode does not rescue it.
    const Edid e(200, 0x11);
    EXPECT_EQ("~01@LDEDID 0,0x04,200,1 READY\r\n~0001 OK\r\n~01@LDEDID ERR 003\r\n", load(s, "0,0X4,200,1", e));
    EXPECT_FALSE(upload_left("ldedid_200_1_04"));
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    // A negative safe flag is no safe mode; the script is told 0.
    const Edid ok = cmdsettest::edid_two_blocks(0x19);
    EXPECT_EQ("~01@LDEDID 0,0x04,256,-1 READY\r\n~0001 OK\r\n~01@LDEDID 0,0x4,256,-1 OK\r\n", load(s, "0,0X4,256,-1", ok));
    EXPECT_EQ((std::vector<std::string>{"okl_echo_ldedid 256 3 0"}), cmdsettest::standin_lines("okl_echo_ldedid"));
    drain_core();
}

// The checks and repairs on their own.
TEST_F(CmdsetLdedid, ChecksAndRepairs)
{
    auto valid = sym<int (*)(u8 *, int)>("okl_cmdset_ediddata_is_valid");
    auto offset = sym<void (*)(u8 *, int)>("okl_cmdset_update_ediddata_block2_offset");
    auto dids = sym<void (*)(u8 *, int)>("okl_cmdset_update_ediddata_block2_DIDsnum");
    auto blocknum = sym<void (*)(u8 *, int)>("okl_cmdset_update_ediddata_blocknum");
    // Stops the test here if a function was not found, before a null pointer is called.
    ASSERT_TRUE(valid && offset && dids && blocknum);

    Edid two = cmdsettest::edid_two_blocks(0x10);
    EXPECT_EQ(0, valid(two.data(), 256));
    EXPECT_EQ(-1, valid(two.data(), 200));

    // A block whose checksum byte is 0 is valid when 0 is its checksum.
    Edid zero = cmdsettest::edid_block0(0x10);
    // Adding the old checksum to byte 125 makes bytes 0 to 126 sum to 0 modulo 256, so the
    // recomputed checksum is 0.
    zero[125] = static_cast<u8>(zero[125] + zero[127]);
    cmdsettest::fix_checksum(zero, 0);
    ASSERT_EQ(0, zero[127]);
    EXPECT_EQ(0, valid(zero.data(), 128));

    // One byte of a good EDID is changed per row and the checksum is not redone, yet the expected
    // codes differ from the -6 that a wrong sum in the second block gives below.
    const struct {
        const char *what;
        size_t at;
        u8 value;
        int rc;
    } broken[] = {
        {"header", 0, 0x01, -1}, {"no preferred timing", 54, 0, -1}, {"three blocks", 126, 2, -4},
        {"not CEA", 128, 0x04, -1}, {"offset", 130, 110, -2}, {"timings", 131, 0x0F, -3}, {"byte 254", 254, 1, -4},
    };
    for (const auto &b : broken) {
        Edid e = two;
        e[b.at] = b.value;
        // The timing counts as missing when bytes 54 and 55 are both 0, so the second one is
        // cleared too.
        if (b.at == 54)
            e[55] = 0;
        EXPECT_EQ(b.rc, valid(e.data(), 256)) << b.what;
    }
    Edid sum = two;
    sum[200] ^= 1;
    EXPECT_EQ(-6, valid(sum.data(), 256));
    // The check is not read-only: the call that returned -6 also stored the right checksum, so the
    // same buffer passes the second time.
    EXPECT_EQ(0, valid(sum.data(), 256)) << "the check wrote the checksum";
    Edid announced = cmdsettest::edid_block0(0x20);
    announced[126] = 1;
    cmdsettest::fix_checksum(announced, 0);
    EXPECT_EQ(-4, valid(announced.data(), 128)) << "an extension announced but not sent";
    // Sets the extension count to fit the length given, here 128 bytes and therefore no extension.
    blocknum(announced.data(), 128);
    EXPECT_EQ(0, valid(announced.data(), 128));

    // Data-block end: the walk from 132 ends at the first tag 0.
    Edid off = two;
    off[130] = 120;
    offset(off.data(), 256);
    // The offset counts from the start of the second block: the walk stops at byte 140, and 140 -
    // 128 = 12.
    EXPECT_EQ(12, off[130]);
    EXPECT_EQ(0, valid(off.data(), 256));
    // A walk that runs past the block's end changes nothing and reads nothing beyond it.
    Edid walk = two;
    walk[130] = 120;
    // The fill reaches byte 255, so no tag 0 turns up inside the block and the walk finds no end
    // to report.
    for (size_t i = 132; i < 256; ++i)
        walk[i] = 0x20;  // tag 1, one byte each
    offset(walk.data(), 256);
    EXPECT_EQ(120, walk[130]);

    Edid timing = two;
    timing[131] = 0x7F;
    dids(timing.data(), 256);
    // The high four bits, 7, are kept and the low four are cut from 15 to the number of 18-byte
    // timings that fit: 115 / 18 rounds down to 6.
    EXPECT_EQ(0x76, timing[131]) << "(127 - 12) / 18 = 6";
    EXPECT_EQ(0, valid(timing.data(), 256));
}

}  // namespace
