// GEDID, EXT-GEDID and CPEDID through protocol sessions on the default 34-port simulated
// chassis: the four-part GEDID reply with the raw EDID, card defaults for outputs without
// a display, and copies to inputs (odd ports first, the notice script before each write).
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cmdset_edid_support.h"
#include "cmdset_fixture.h"

namespace {

using cmdsettest::Edid;
using cmdsettest::Session;

class CmdsetEdid : public cmdsettest::Chassis {
protected:
    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        // Removed after the base set-up, so that nothing logged earlier counts as a copy made by
        // the test.
        unlink(okltest::path("/tmp/standin.log").c_str());
    }
    // The EDID bytes of a GEDID reply, after checking its frame.
    static std::string gedid_body(Session &s, const std::string &cmd, const std::string &args)
    {
        // The raw EDID may itself contain line ends and zero bytes, so the reply is cut by length
        // and never by searching for a separator.
        const std::string r = s.send("#" + cmd + " " + args + "\r");
        const std::string head = "~01@" + cmd + " " + args + ",256\r\n";
        const std::string tail = "\r\n~01@" + cmd + " " + args + " OK\r\n";
        EXPECT_EQ(head.size() + 256 + tail.size(), r.size()) << r;
        // The check above does not stop the function, and cutting a reply that is too short could
        // throw, so a wrong size returns an empty string.
        if (r.size() != head.size() + 256 + tail.size())
            return std::string();
        EXPECT_EQ(head, r.substr(0, head.size()));
        EXPECT_EQ(tail, r.substr(head.size() + 256));
        return r.substr(head.size(), 256);
    }
    static Edid real_edid(int port, EM_MATRIX_EDID_TYPE type)
    {
        // Filled with 0xFF beforehand, so bytes the read leaves untouched have a known value.
        Edid e(256, 0xFF);
        EXPECT_EQ(0, okl_xbar_get_port_real_edid(h_, static_cast<u32>(port), type, e.data(), 256)) << port;
        return e;
    }
    static void put_input_edid(int port, const Edid &e)
    {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(0, okl_xbar_set_port_edid(h_, static_cast<u32>(port), em_matrix_edid_in, e.data(),
                                            static_cast<int>(e.size())));
        drain_core();
    }
};

TEST_F(CmdsetEdid, Refusals)
{
    Session s(h_);
    // Code 034 answers a port in range that does not fit the type: 17 is an output asked for as
    // input, 1 an input asked for as output. The bitmap 0X400000000 has only bit 34 set, which is
    // port 35, one past the last. CPEDID tells a missing field (001) from a bad value (003), while
    // GEDID answers both with 003.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"GEDID 0,0", "~01@GEDID ERR 034\r\n"},
        {"GEDID 0,17", "~01@GEDID ERR 034\r\n"},
        {"GEDID 1,1", "~01@GEDID ERR 034\r\n"},
        {"GEDID 2,7", "~01@GEDID ERR 034\r\n"},
        {"GEDID 3,1", "~01@GEDID ERR 003\r\n"},
        {"GEDID 0,35", "~01@GEDID ERR 003\r\n"},
        {"GEDID 0,-1", "~01@GEDID ERR 003\r\n"},
        {"GEDID 0", "~01@GEDID ERR 003\r\n"},
        {"GEDID 0,1X", "~01@GEDID ERR 003\r\n"},
        {"EXT-GEDID 2,0", "~01@EXT-GEDID ERR 003\r\n"},
        {"EXT-GEDID 1,1", "~01@EXT-GEDID ERR 034\r\n"},
        {"CPEDID 0,1,0,0X0", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0X400000000", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0X12345678901", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0XG1", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,1,0X4", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 3,1,0,0X4", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,35,0,0X4", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0X4,2", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0X4,1X", "~01@CPEDID ERR 003\r\n"},
        {"CPEDID 0,1,0,0X", "~01@CPEDID ERR 001\r\n"},
        {"CPEDID 0,1,0X4", "~01@CPEDID ERR 001\r\n"},
        {"CPEDID 0,17,0,0X4", "~01@CPEDID ERR 034\r\n"},
        {"CPEDID 1,1,0,0X4", "~01@CPEDID ERR 034\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    // A bitmap far longer than any buffer of the scan.
    EXPECT_EQ("~01@CPEDID ERR 003\r\n", s.send("#CPEDID 0,1,0,0X" + std::string(200, '1') + "\r"));
    EXPECT_EQ("~01@CPEDID ERR 003\r\n", s.send("#CPEDID 0,1,0,0X" + std::string(200, '1') + ",1\r"));
    // The notice script runs before each write, so an empty log means that no refused command got
    // as far as copying.
    EXPECT_TRUE(cmdsettest::standin_lines("okl_echo_cpedid").empty()) << "nothing was copied";
}

TEST_F(CmdsetEdid, ReadsPortEdids)
{
    Session s(h_);
    const Edid mine = cmdsettest::padded(cmdsettest::edid_two_blocks(0x31));
    put_input_edid(1, mine);
    EXPECT_EQ(cmdsettest::as_text(mine), gedid_body(s, "GEDID", "0,1"));
    EXPECT_EQ(cmdsettest::as_text(mine), gedid_body(s, "EXT-GEDID", "0,1"));

    // Port 18 is an output without a display: its card's default EDID.
    const std::string def18 = gedid_body(s, "GEDID", "2,18");
    ASSERT_EQ(256u, def18.size());
    // The length is given because the header starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8), def18.substr(0, 8));
    // Type 1 asks for the display's EDID and type 2 for the default; with no display on port 18
    // both must return the same bytes.
    EXPECT_EQ(def18, gedid_body(s, "GEDID", "1,18"));
    EXPECT_EQ(def18, gedid_body(s, "EXT-GEDID", "1,18"));

    // The matrix's own default.
    const std::string def0 = gedid_body(s, "GEDID", "2,0");
    EXPECT_EQ(cmdsettest::as_text(real_edid(0, em_matrix_edid_default)), def0);
}

TEST_F(CmdsetEdid, CopiesToInputsOddPortsFirst)
{
    Session s(h_);
    const Edid mine = cmdsettest::padded(cmdsettest::edid_two_blocks(0x52));
    put_input_edid(1, mine);
    const Edid before2 = real_edid(2, em_matrix_edid_in);
    // If port 2 already held the source's EDID, the comparison after the copy would prove nothing.
    ASSERT_NE(mine, before2);

    // Ports 1-4 selected: 1 is the source, 3 comes before 2 and 4.
    EXPECT_EQ("~01@CPEDID 0,1,0,0x0F\r\n", s.send("#CPEDID 0,1,0,0XF\r"));
    // The script's arguments are type, source and destination. Port 1 has no line because a port
    // is not copied onto itself.
    EXPECT_EQ((std::vector<std::string>{"okl_echo_cpedid 0 1 3", "okl_echo_cpedid 0 1 2", "okl_echo_cpedid 0 1 4"}),
              cmdsettest::standin_lines("okl_echo_cpedid"));
    for (int p : {2, 3, 4})
        EXPECT_EQ(mine, real_edid(p, em_matrix_edid_in)) << p;
    EXPECT_EQ(mine, real_edid(1, em_matrix_edid_in));
    drain_core();

    // Outputs and empty ports in the bitmap are passed over.
    unlink(okltest::path("/tmp/standin.log").c_str());
    // Bits 16, 32 and 33 are set: ports 17, 33 and 34. Port 17 is an output and drops out without
    // an error. The optional last field, here 0, is handed on to the script as a fourth argument.
    EXPECT_EQ("~01@CPEDID 0,1,0,0x0300010000,0\r\n", s.send("#CPEDID 0,1,0,0X300010000,0\r"));
    EXPECT_EQ((std::vector<std::string>{"okl_echo_cpedid 0 1 33 0", "okl_echo_cpedid 0 1 34 0"}),
              cmdsettest::standin_lines("okl_echo_cpedid"));
    drain_core();
}

TEST_F(CmdsetEdid, SafeCopyOfOneBlockGetsTheDefaultExtension)
{
    Session s(h_);
    const Edid one = cmdsettest::padded(cmdsettest::edid_block0(0x11));
    put_input_edid(1, one);
    // 0X4 has bit 2 set, so port 3 is the target; the final 1 asks for the safe copy.
    EXPECT_EQ("~01@CPEDID 0,1,0,0x04,1\r\n", s.send("#CPEDID 0,1,0,0X4,1\r"));
    EXPECT_EQ((std::vector<std::string>{"okl_echo_cpedid 0 1 3 1"}), cmdsettest::standin_lines("okl_echo_cpedid"));
    const Edid got = real_edid(3, em_matrix_edid_in);
    const Edid def = real_edid(0, em_matrix_edid_default);
    Edid want = cmdsettest::edid_block0(0x11);
    // Byte 126 of an EDID counts its extension blocks. Changing it spoils the sum of block 0, so
    // that checksum is renewed; the one of block 1 can be set only once the default's second half
    // has been appended.
    want[126] = 1;
    cmdsettest::fix_checksum(want, 0);
    want.insert(want.end(), def.begin() + 128, def.end());
    cmdsettest::fix_checksum(want, 1);
    EXPECT_EQ(want, got);
    drain_core();
}

TEST_F(CmdsetEdid, DefaultsAndDisplaylessOutputs)
{
    Session s(h_);
    // Both inputs first get EDIDs of their own, so finding the defaults there afterwards shows
    // that the copy wrote them.
    put_input_edid(2, cmdsettest::padded(cmdsettest::edid_two_blocks(0x77)));
    put_input_edid(3, cmdsettest::padded(cmdsettest::edid_two_blocks(0x78)));
    // Type 2 of port 0: each destination gets its own card's default.
    EXPECT_EQ("~01@CPEDID 2,0,0,0x06\r\n", s.send("#CPEDID 2,0,0,0X6\r"));
    EXPECT_EQ((std::vector<std::string>{"okl_echo_cpedid 2 0 3", "okl_echo_cpedid 2 0 2"}),
              cmdsettest::standin_lines("okl_echo_cpedid"));
    EXPECT_EQ(real_edid(2, em_matrix_edid_default), real_edid(2, em_matrix_edid_in));
    EXPECT_EQ(real_edid(3, em_matrix_edid_default), real_edid(3, em_matrix_edid_in));
    drain_core();

    // An output with a display: its display's EDID is copied.
    const Edid shown = real_edid(17, em_matrix_edid_load);
    EXPECT_EQ("~01@CPEDID 1,17,0,0x08\r\n", s.send("#CPEDID 1,17,0,0X8\r"));
    EXPECT_EQ(shown, real_edid(4, em_matrix_edid_in));
    drain_core();

    // An output without a display: the destinations get their own defaults too.
    put_input_edid(5, cmdsettest::padded(cmdsettest::edid_two_blocks(0x79)));
    // 0X10 has bit 4 set, port 5. The reply and the request keep type 1, though the bytes written
    // are the default ones.
    EXPECT_EQ("~01@CPEDID 1,18,0,0x10\r\n", s.send("#CPEDID 1,18,0,0X10\r"));
    EXPECT_EQ(real_edid(5, em_matrix_edid_default), real_edid(5, em_matrix_edid_in));
    drain_core();
}

TEST_F(CmdsetEdid, CardsSettleAfterEachPass)
{
    Session s(h_);
    // The waits are switched on for this one command and off again before the check. Only port 1
    // is selected, so the even pass has nothing to copy, yet its 3 seconds are still expected. The
    // bound is a minimum, since a busy machine may take longer.
    cmdsettest::Lib::get().set_pacing(1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ("~01@CPEDID 2,0,0,0x01\r\n", s.send("#CPEDID 2,0,0,0X1\r"));
    const auto waited = std::chrono::steady_clock::now() - t0;
    cmdsettest::Lib::get().set_pacing(0);
    EXPECT_GE(waited, std::chrono::seconds(6)) << "3 s after the odd and after the even ports";
    drain_core();
}

}  // namespace
