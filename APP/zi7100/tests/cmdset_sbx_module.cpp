// Module and card commands through a protocol session on the 34-port simulated chassis:
// module lines, types and versions, parameter lists, UART speeds, raw frames to a slot
// (as the card heard them), EPLD registers, card parameter values, the version tool's
// records and the commit text.
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdset_fixture.h"
#include "okl_xbar_card_info_core.h"

namespace {

using cmdsettest::Session;

// One exchange of a table test, a command and the exact reply it must get.
struct Case {
    // The command without its leading "#" and closing carriage return, which run() adds.
    std::string in;
    // The whole reply including "\r\n", compared byte for byte.
    std::string out;
};

class CmdsetModule : public cmdsettest::Chassis {
protected:
    // Sends the cases in table order over one session, so a later case may rely on what an earlier
    // one wrote. A mismatch is reported with its command and the remaining cases still run.
    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const auto &c : cases)
            EXPECT_EQ(c.out, s.send("#" + c.in + "\r")) << c.in;
    }
    // The frames the simulator logged for a slot as spaced hex text, with the newest last.
    static std::vector<std::string> heard(int slot)
    {
        std::vector<std::string> out;
        const Json::Value v = okltest::simctl({"frames", std::to_string(slot)});
        for (const auto &f : v["frames"])
            out.push_back(f["hex"].asString());
        return out;
    }
};

TEST_F(CmdsetModule, ModuleLines)
{
    Session s(h_);
    // Slot n holds ports 2n-1 and 2n, so slot 3 shows 5,6 and slot 9 shows 17,18. Ids without
    // ports show 2,0,0,0 in those places, and so does slot 4, whose last field 3 is the offline
    // state.
    run(s, {
               {"MODULE-INFO? 3", "~01@MODULE-INFO 3,0,5,6,3,01.08.0002,0,0\r\n"},
               {"MODULE-INFO? 2", "~01@MODULE-INFO 2,0,3,4,54,02.01.0003,1,0\r\n"},
               {"MODULE-INFO? 9", "~01@MODULE-INFO 9,1,17,18,3,01.05.0007,0,0\r\n"},
               {"MODULE-INFO? 4", "~01@MODULE-INFO 4,2,0,0,0,00.00.0000,0,3\r\n"},
               {"MODULE-INFO? 0", "~01@MODULE-INFO 0,2,0,0,0,01.00.0006,1,0\r\n"},
               {"MODULE-INFO? 201", "~01@MODULE-INFO 201,2,0,0,0,00.00.0000,1,0\r\n"},
               {"MODULE-INFO? 203", "~01@MODULE-INFO 203,2,0,0,0,02.01.0004,1,0\r\n"},
               {"MODULE-INFO? 204", "~01@MODULE-INFO 204,2,0,0,0,01.02.0001,1,0\r\n"},
               {"MODULE-INFO? 205", "~01@MODULE-INFO 205,2,0,0,0,01.05.0002,1,0\r\n"},
               {"MODULE-INFO? 206", "~01@MODULE-INFO 206,2,0,0,0,00.00.0001,1,0\r\n"},
               {"MODULE-INFO? 18", "~01@MODULE-INFO ERR 003\r\n"},
               {"MODULE-INFO? 207", "~01@MODULE-INFO ERR 003\r\n"},
               {"MODULE-INFO? X", "~01@MODULE-INFO ERR 003\r\n"},
               {"MODULE-INFO? *1", "~01@MODULE-INFO ERR 001\r\n"},
           });
    // The version tool has to run before the query, which reads back what it recorded. The reply
    // pads the three parts to 2, 2 and 4 digits, so 1.0.2 becomes 01.00.0002.
    okltest::run({"okl_version", "okl_panel_hard", "1.0.2"});
    EXPECT_EQ("~01@MODULE-INFO 202,2,0,0,0,01.00.0002,0,0\r\n", s.send("#MODULE-INFO? 202\r"));

    const std::vector<std::string> all = cmdsettest::lines_of(s.send("#MODULE-INFO? *\r"));
    ASSERT_EQ(24u, all.size()) << "0, 1..17, 201..206";
    std::vector<std::string> ids;
    // "~01@MODULE-INFO " is 16 characters long, so the id starts at offset 16 and ends before the
    // first comma.
    for (const auto &l : all)
        ids.push_back(l.substr(16, l.find(',') - 16));
    const std::vector<std::string> want = {"0",  "1",  "2",  "3",  "4",   "5",   "6",   "7",   "8",   "9",   "10",  "11",
                                           "12", "13", "14", "15", "16",  "17",  "201", "202", "203", "204", "205", "206"};
    EXPECT_EQ(want, ids);
    // The list starts with id 0, so index 4 is slot 4. An offline slot keeps its line in the list.
    EXPECT_EQ("~01@MODULE-INFO 4,2,0,0,0,00.00.0000,0,3", all[4]);
}

TEST_F(CmdsetModule, TypesVersionsAndUartSpeeds)
{
    Session s(h_);
    struct utsname u {};
    uname(&u);
    // Version 220 follows the kernel of the machine running the test: 01.00.0001 if "2018" occurs
    // anywhere in the joined uname fields, otherwise 01.00.0000. The expected value is therefore
    // worked out here and not fixed.
    const std::string kernel = std::string(u.sysname) + u.nodename + u.release + u.version + u.machine;
    const std::string os = kernel.find("2018") != std::string::npos ? "01.00.0001" : "01.00.0000";
    // The commands differ in what they refuse. Id 0 has a version but no type. Offline slot 4
    // still answers its type query with state 3, while its version and UART speed give 034. Slot
    // 18 is 003 for type and version but 034 for the UART speed.
    run(s, {
               {"MODULE-TYPE? 3", "~01@MODULE-TYPE 3,3,0\r\n"},
               {"MODULE-TYPE? 6", "~01@MODULE-TYPE 6,56,0\r\n"},
               {"MODULE-TYPE? 4", "~01@MODULE-TYPE 4,0,3\r\n"},
               {"MODULE-TYPE? 18", "~01@MODULE-TYPE ERR 003\r\n"},
               {"MODULE-TYPE? 0", "~01@MODULE-TYPE ERR 003\r\n"},
               {"MODULE-TYPE? 3X", "~01@MODULE-TYPE ERR 001\r\n"},
               {"MODULE-VER? 3", "~01@MODULE-VER 3,01.08.0002\r\n"},
               {"MODULE-VER? 0", "~01@MODULE-VER 0,01.00.0006\r\n"},
               {"MODULE-VER? 220", "~01@MODULE-VER 220," + os + "\r\n"},
               {"MODULE-VER? 4", "~01@MODULE-VER ERR 034\r\n"},
               {"MODULE-VER? 18", "~01@MODULE-VER ERR 003\r\n"},
               {"MODULE-VER?", "~01@MODULE-VER ERR 001\r\n"},
               {"MODULE-UART? 2", "~01@MODULE-UART 2,230400\r\n"},
               {"MODULE-UART? 3", "~01@MODULE-UART 3,19200\r\n"},
               {"MODULE-UART? 4", "~01@MODULE-UART ERR 034\r\n"},
               {"MODULE-UART? 18", "~01@MODULE-UART ERR 034\r\n"},
               {"MODULE-UART? A", "~01@MODULE-UART ERR 001\r\n"},
           });
    // Text after the star is ignored here, whereas MODULE-INFO refuses "*1". The lines cover slots
    // 1 to 17, so slot n is at index n-1.
    const std::vector<std::string> types = cmdsettest::lines_of(s.send("#MODULE-TYPE? *X\r"));
    ASSERT_EQ(17u, types.size());
    EXPECT_EQ("~01@MODULE-TYPE 1,3,0", types[0]);
    EXPECT_EQ("~01@MODULE-TYPE 17,3,0", types[16]);
    // Stored states other than normal (the hardware server's records).
    OKL_XBAR_OBJ_CARD saved{};
    // Kept so that each state below starts from the same record and the slot can be put back
    // afterwards.
    ASSERT_EQ(0, okl_xbar_get_card_information(h_, 17, &saved));
    ASSERT_EQ(em_matrix_card_normal, saved.card_status);
    struct StateCase {
        EM_MATRIX_CARD_STATE state;
        std::string type, info;
    };
    // MODULE-INFO answers in each of these states, with init and iap both shown as 1. MODULE-TYPE
    // reports only the UART error and offline states, as 2 and 3, and refuses the other two with
    // 034.
    const std::vector<StateCase> states = {
        {em_matrix_card_uart_error, "~01@MODULE-TYPE 17,0,2\r\n", "~01@MODULE-INFO 17,2,0,0,0,00.00.0000,0,2\r\n"},
        {em_matrix_card_init, "~01@MODULE-TYPE ERR 034\r\n", "~01@MODULE-INFO 17,2,0,0,0,00.00.0000,0,1\r\n"},
        {em_matrix_card_iap, "~01@MODULE-TYPE ERR 034\r\n", "~01@MODULE-INFO 17,2,0,0,0,00.00.0000,0,1\r\n"},
        {em_matrix_card_offline, "~01@MODULE-TYPE 17,0,3\r\n", "~01@MODULE-INFO 17,2,0,0,0,00.00.0000,0,3\r\n"},
    };
    for (const auto &c : states) {
        // Only the state changes and the rest of the record stays valid, so the zeros in the
        // replies come from the state alone.
        OKL_XBAR_OBJ_CARD card = saved;
        card.card_status = c.state;
        okl_xbar_set_card_information(h_, 17, &card);
        EXPECT_EQ(c.type, s.send("#MODULE-TYPE? 17\r")) << c.state;
        EXPECT_EQ(c.info, s.send("#MODULE-INFO? 17\r")) << c.state;
    }
    okl_xbar_set_card_information(h_, 17, &saved);
    EXPECT_EQ("~01@MODULE-TYPE 17,3,0\r\n", s.send("#MODULE-TYPE? 17\r"));
}

TEST_F(CmdsetModule, ParameterLists)
{
    Session s(h_);
    // The argument is a port, not a slot. Port 7 belongs to offline slot 4, so its line is -1,
    // then slot 4 and port 7, with no parameter ids.
    run(s, {
               {"MODULE-HELP? 7", "~01@MODULE-HELP -1,4,7\r\n"},
               {"MODULE-HELP? 35", "~01@MODULE-HELP ERR 003\r\n"},
               {"MODULE-HELP? X", "~01@MODULE-HELP ERR 003\r\n"},
           });
    const std::string two = s.send("#MODULE-HELP? 3\r");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // slot 2, port 3, then the ids.
    EXPECT_EQ(0u, two.rfind("~01@MODULE-HELP 1,2,3,", 0)) << two;
    // The leading comma ties the match to the start of an id, so 181 would not pass for 81.
    for (const char *id : {",81", ",91", ",110", ",165"})
        EXPECT_NE(std::string::npos, two.find(id)) << two;
    EXPECT_EQ(34u, cmdsettest::lines_of(s.send("#MODULE-HELP? *\r")).size());
}

TEST_F(CmdsetModule, RawFramesToASlot)
{
    Session s(h_);
    // The log may already hold frames from earlier traffic, so the test counts the growth instead
    // of expecting a fixed size.
    const size_t before = heard(3).size();
    const std::string r = s.send("#MODULE-DBG 3,20,0102\r");
    const std::vector<std::string> h = heard(3);
    ASSERT_EQ(before + 1, h.size()) << r;
    // After EB 5F come the command 20, the data length 02, the two data bytes and a closing A5.
    EXPECT_EQ("EB 5F 20 02 01 02 A5", h.back());
    // The reply's bytes after its head, without the check byte.
    EXPECT_EQ("~01@MODULE-DBG 3,20,01 F2 \r\n", r);
    // EB is refused as a command byte. Missing fields give 002, empty data or a slot out of range
    // 003, and offline slot 4 gives 034.
    run(s, {
               {"MODULE-DBG 3,EB,00", "~01@MODULE-DBG ERR 003\r\n"},
               {"MODULE-DBG 3", "~01@MODULE-DBG ERR 002\r\n"},
               {"MODULE-DBG 3,20", "~01@MODULE-DBG ERR 002\r\n"},
               {"MODULE-DBG 25,20,00", "~01@MODULE-DBG ERR 003\r\n"},
               {"MODULE-DBG 0,20,00", "~01@MODULE-DBG ERR 003\r\n"},
               {"MODULE-DBG 3,20,", "~01@MODULE-DBG ERR 003\r\n"},
               {"MODULE-DBG 4,20,00", "~01@MODULE-DBG ERR 034\r\n"},
           });
    // The longest data a line carries: the rest of the line is cut at 256 characters.
    EXPECT_EQ("~01@MODULE-DBG 3,20,00 FA 00 \r\n", s.send("#MODULE-DBG 3,20," + std::string(300, '0') + "\r"));
    // Of the 256 characters, "MODULE-DBG 3,20," takes 16, which leaves 240 hex digits or 120 data
    // bytes. The length byte is therefore 0x78.
    std::string frame = "EB 5F 20 78";
    for (int i = 0; i < 120; ++i)
        frame += " 00";
    EXPECT_EQ(frame + " A5", heard(3).back());
}

TEST_F(CmdsetModule, Registers)
{
    Session s(h_);
    // The order matters, since the write of 0x33 is proved by the reads after it. The first
    // address is cut to 16 bits, so 0x10000 reads as 0x0000. A value above 0xFF is refused, as is
    // a number without 0x or without digits after it.
    run(s, {
               {"MODULE-REG? FPGA,0x0,0xFE0", "~01@MODULE-REG FPGA,0x0000,0x0FE0,0x5A\r\n"},
               {"MODULE-REG FPGA,0x0,0xFE0,0x33", "~01@MODULE-REG FPGA,0x0000,0x0FE0,0x33\r\n"},
               {"MODULE-REG? FPGA,0x0,0xFE0", "~01@MODULE-REG FPGA,0x0000,0x0FE0,0x33\r\n"},
               {"MODULE-REG? FPGA,0x10000,0xFE0", "~01@MODULE-REG FPGA,0x0000,0x0FE0,0x33\r\n"},
               {"MODULE-REG FPGA,0x0,0xFE0,0x100", "~01@MODULE-REG ERR 003\r\n"},
               {"MODULE-REG FPGA,0x0,0xFE0", "~01@MODULE-REG ERR 003\r\n"},
               {"MODULE-REG? FPGA,0,0xFE0", "~01@MODULE-REG ERR 003\r\n"},
               {"MODULE-REG? FPGA,0x,0xFE0", "~01@MODULE-REG ERR 003\r\n"},
               {"MODULE-REG? GPU,0x0,0x0", "~01@MODULE-REG ERR 003\r\n"},
               {"MODULE-REG? FPGA,0x0,0xFE0,0x1", "~01@MODULE-REG ERR 003\r\n"},
               // Reads of a chip that is not there answer 0xFE; writes to it fail.
               {"MODULE-REG? SWCHIP,0x0205,0x0", "~01@MODULE-REG SWCHIP,0x0205,0x0000,0xFE\r\n"},
               {"MODULE-REG SWCHIP,0x0205,0x0,0x1", "~01@MODULE-REG ERR 034\r\n"},
           });
    // Reads the register from the simulator itself, so the write is proved without relying on the
    // command's own reply.
    EXPECT_EQ(0x33, okltest::simctl({"reg", "0x0FE0"})["value"].asInt());
    // Puts back the value the first read found.
    s.send("#MODULE-REG FPGA,0x0,0xFE0,0x5A\r");
    EXPECT_EQ(0x5A, okltest::simctl({"reg", "0x0FE0"})["value"].asInt());
}

TEST_F(CmdsetModule, CardParameterValues)
{
    Session s(h_);
    // The fields are parameter id, stage, port and, for a write, the value. On port 3 a query with
    // stage 3 is answered as stage 0, but a write with stage 3 is refused. The 60 read back is the
    // value written one case earlier.
    run(s, {
               {"MODULE-FUNC? 81,0,3", "~01@MODULE-FUNC 81,0,3,100\r\n"},
               {"MODULE-FUNC 81,0,3,60", "~01@MODULE-FUNC 81,0,3,60\r\n"},
               {"MODULE-FUNC? 81,3,3", "~01@MODULE-FUNC 81,0,3,60\r\n"},
               {"MODULE-FUNC? 81,1,3", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC 81,3,3,1", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC? 81,2,3", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC 35,1,410,3", "~01@MODULE-FUNC ERR 034\r\n"},
               {"MODULE-FUNC? 125,0,3", "~01@MODULE-FUNC ERR 034\r\n"},
               {"MODULE-FUNC? 235,0,3", "~01@MODULE-FUNC ERR 034\r\n"},
               {"MODULE-FUNC? 256,0,3", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC? 81,0,0", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC? 81,0,35", "~01@MODULE-FUNC ERR 003\r\n"},
               {"MODULE-FUNC? 81,0", "~01@MODULE-FUNC ERR 001\r\n"},
               {"MODULE-FUNC 81,0,3", "~01@MODULE-FUNC ERR 001\r\n"},
               {"MODULE-FUNC 81,0,3,1,", "~01@MODULE-FUNC ERR 001\r\n"},
               {"MODULE-FUNC? 172,9,410", "~01@MODULE-FUNC ERR 003\r\n"},
           });
    // Port 3 is on slot 2, so the new value must show in that card's state.
    EXPECT_EQ(60, okltest::simctl({"status", "2"})["card"]["parameters"]["81"][0].asInt());
    // The board ports take no stage check: the monitor's buzzer.
    EXPECT_EQ("~01@MODULE-FUNC 172,1,410,1\r\n", s.send("#MODULE-FUNC 172,1,410,1\r"));
    // Written with stage 1, the value is read back with stage 0.
    EXPECT_EQ("~01@MODULE-FUNC 172,0,410,1\r\n", s.send("#MODULE-FUNC? 172,0,410\r"));
    s.send("#MODULE-FUNC 81,0,3,100\r");
}

TEST_F(CmdsetModule, VersionRecords)
{
    Session s(h_);
    okltest::run({"okl_version", "okl_panel_soft", "1.2.3"});
    // Names are sent in capitals but looked up and answered in lower case. An unknown name gets
    // 0.0.0 and not an error, while a name with a leading dash, the form of an option, is refused.
    run(s, {
               {"EXT-MODULE-VER? OKL_PANEL_SOFT", "~01@EXT-MODULE-VER okl_panel_soft,1.2.3\r\n"},
               {"EXT-MODULE-VER? NO_SUCH", "~01@EXT-MODULE-VER no_such,0.0.0\r\n"},
               {"EXT-MODULE-VER?", "~01@EXT-MODULE-VER ERR 001\r\n"},
               {"EXT-MODULE-VER? --ALL", "~01@EXT-MODULE-VER ERR 003\r\n"},
               {"EXT-MODULE-VER? -H", "~01@EXT-MODULE-VER ERR 003\r\n"},
               {"EXT-MODULE-VER? " + std::string(128, 'A'), "~01@EXT-MODULE-VER ERR 003\r\n"},
           });
    // The full list puts a blank between name and version, where a single query puts a comma.
    const std::string all = s.send("#EXT-MODULE-VER? *\r");
    EXPECT_NE(std::string::npos, all.find("~01@EXT-MODULE-VER nelvor_version 1.0.6\r\n")) << all;
    EXPECT_NE(std::string::npos, all.find("~01@EXT-MODULE-VER okl_panel_soft 1.2.3\r\n")) << all;
    EXPECT_EQ(std::string::npos, all.find("no_such")) << "a failed query records nothing";

    // The exported setter that no row reaches.
    auto set = reinterpret_cast<void (*)(OBJ_Q7_MSG *)>(
        dlsym(cmdsettest::Lib::get().dl, "okl_cmdset_set_ext_module_version"));
    ASSERT_NE(nullptr, set);
    // Fills the message by hand, with a blank after the name and after the parameters, then calls
    // the setter directly and collects the reply from the session.
    const auto call = [&](const std::string &params) {
        OBJ_Q7_MSG *m = s.msg();
        std::snprintf(m->commandMessage.currentName, sizeof(m->commandMessage.currentName), "EXT-MODULE-VER ");
        std::snprintf(m->commandMessage.currentParameters, sizeof(m->commandMessage.currentParameters), "%s ",
                      params.c_str());
        set(m);
        return s.take();
    };
    EXPECT_EQ("~01@EXT-MODULE-VER my_tool,2.3.45\r\n", call("MY_TOOL,2.3.45"));
    // Reading it back through the normal query shows that the setter stored the version as well as
    // echoing it.
    EXPECT_EQ("~01@EXT-MODULE-VER my_tool,2.3.45\r\n", s.send("#EXT-MODULE-VER? MY_TOOL\r"));
    // The limits follow the digit widths: 100 no longer fits two digits and 10000 no longer fits
    // four.
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 003\r\n", call("MY_TOOL,100.0.0"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 003\r\n", call("MY_TOOL,1.0.10000"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 003\r\n", call("--ALL,1.0.0"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 003\r\n", call("-V,1.0.0"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 003\r\n", call("*,1.0.0"));
    // An empty name, a missing version or a version of two parts is a form error, 001, unlike the
    // refused values above.
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 001\r\n", call(",1.0.0"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 001\r\n", call("MY_TOOL"));
    EXPECT_EQ("~01@EXT-MODULE-VER ERR 001\r\n", call("MY_TOOL,1.0"));
}

TEST_F(CmdsetModule, CommitText)
{
    Session s(h_);
    const std::string file = okltest::path("/nandflash/.commit");
    // Kept for the comparison and to restore the file at the end.
    const std::string text = okltest::read_file(file);
    ASSERT_FALSE(text.empty()) << "provided with the firmware";
    EXPECT_EQ("~01@EXT-COMMIT READY\r\n" + text + "~01@EXT-COMMIT OK\r\n", s.send("#EXT-COMMIT?\r"));
    // The 50 lines come to 1590 bytes (10 of 31 and 40 of 32), so the reply must carry a text far
    // longer than a command line without cutting it.
    std::string big;
    for (int i = 0; i < 50; ++i)
        big += "line " + std::to_string(i) + " of a longer commit text\n";
    okltest::write_file(file, big);
    EXPECT_EQ("~01@EXT-COMMIT READY\r\n" + big + "~01@EXT-COMMIT OK\r\n", s.send("#EXT-COMMIT?\r"));
    // With the file gone the reply is the error alone, with no READY line before it.
    unlink(file.c_str());
    EXPECT_EQ("~01@EXT-COMMIT ERR 012\r\n", s.send("#EXT-COMMIT?\r"));
    okltest::write_file(file, text);
}

}  // namespace
