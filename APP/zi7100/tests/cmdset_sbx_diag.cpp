// Diagnostic, clock, default-input, serial-speed and device-request commands on the
// simulated chassis: the switch-chip dump against the chips, card voltages and
// temperatures from the chassis file, the log tail over rotated files, the simulated
// clock, default inputs in okl_hub.cfg, the stored serial speed and its signal, the reboot
// requests, the welcome text and the flush.
#include <linux/rtc.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "cmdset_fixture.h"
#include "okl_basetool.h"

namespace {

using cmdsettest::lines_of;
using cmdsettest::Session;

// The line goes without the leading "#" and the closing "\r", which run() adds; the reply is the
// exact full text, line ends included.
struct Case {
    std::string line, reply;
};

// Builds one configuration line with the number padded to three digits: 3 gives "OUTPORT003=0".
std::string outport_line(int k)
{
    char b[32];
    std::snprintf(b, sizeof(b), "OUTPORT%03d=0\n", k);
    return b;
}

class CmdsetDiag : public cmdsettest::Chassis {
protected:
    // The code fills the upper 16 bits and the low half of the process id the lower ones: code
    // 0x18 with pid 1234 gives 1572864 + 1234, so "1574098 2000". The pid is the test's own, so an
    // event sent from another process would not match.
    static std::string sys_event(u32 code) { return std::to_string(code << 16 | (getpid() & 0xFFFF)) + " 2000"; }

    // All cases share one session and go in order, so a later case may rely on what an earlier one
    // stored. A mismatch is reported with its command and the rest still run.
    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const Case &c : cases)
            EXPECT_EQ(c.reply, s.send("#" + c.line + "\r")) << c.line;
    }
    // Writes the status digits that the "*" queries answer from; a null pointer removes the file
    // instead, so that its absence can be tested too.
    static void monitor_status(const char *digits)
    {
        const std::string f = okltest::path("/tmp/tmp_emonitor_status.cfg");
        if (digits == nullptr)
            unlink(f.c_str());
        else
            okltest::write_file(f, digits);
    }
};

TEST_F(CmdsetDiag, SwitchChipDumpReadsTheListedRegisters)
{
    Session s(h_);
    const std::string out = s.send("#EXT-SWITCH-REG?\r");
    const std::vector<std::string> lines = lines_of(out);
    // One opening line, three page titles, three blocks of 34 rows and one closing line make 107.
    // The fixed indices used below depend on this count, hence the assertion that stops the test.
    ASSERT_EQ(1u + 3u + 3u * 34u + 1u, lines.size()) << out.substr(0, 400);
    EXPECT_EQ("~01@EXT-SWITCH-REG 34QZ,12G Ready", lines.front());
    EXPECT_EQ("~01@EXT-SWITCH-REG 34QZ,12G Over", lines.back());
    EXPECT_EQ("Input Port Open or Close, Page_0x07", lines[1]);
    EXPECT_EQ("Output Port Open or Close, Page_0X0C", lines[36]);
    EXPECT_EQ("Switching, Page_0X03", lines[71]);
    // Each line's values are the chip's registers on the page above it.
    const std::regex row("(IN|OUT)PORT_(\\d\\d):\\{(\\d{3}),(\\d{3}),(\\d{3}),(\\d{3})\\}="
                         "\\{(\\d{3}),(\\d{3}),(\\d{3}),(\\d{3})\\}");
    // The samples are the first and last input row (2, 35), the first output row (37) and the
    // first and last switching row (72, 105).
    for (size_t i : {2u, 35u, 37u, 72u, 105u}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        // The page is not in the row itself, so it follows from the position: titles stand at 1,
        // 36 and 71, and a row belongs to the title before it.
        const int page = i < 36 ? 0x07 : i < 71 ? 0x0C : 0x03;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::stoi(m[7 + k]), okl_xbar_read_register(h_, em_reg_type_swchip, page, std::stoi(m[3 + k])))
                << lines[i];
    }
    EXPECT_EQ("INPORT_01:{030,037,036,028}=", lines[2].substr(0, 28));
    EXPECT_EQ("OUTPORT_34:{148,151,142,159}=", lines[70].substr(0, 29));
    EXPECT_EQ("~01@EXT-SWITCH-REG ERR 001\r\n", s.send("#EXT-SWITCH-REG? 1\r"));
    const std::string listing = okltest::path("/nandflash/config/reg_34QZ_12G.cfg");
    // With the register listing moved aside the command must answer 034. It is renamed rather than
    // deleted so that it can be put back for later use.
    ASSERT_EQ(0, rename(listing.c_str(), (listing + ".away").c_str()));
    EXPECT_EQ("~01@EXT-SWITCH-REG ERR 034\r\n", s.send("#EXT-SWITCH-REG?\r"));
    ASSERT_EQ(0, rename((listing + ".away").c_str(), listing.c_str()));
}

TEST_F(CmdsetDiag, VoltagesAndTemperatures)
{
    Session s(h_);
    // Code 001 answers malformed arguments, 003 a number outside the accepted ones, and 034 an
    // accepted number without a reading: card 4 gives 034 but card 18 gives 003. On the 12.00
    // supply 13.90 is still OK and 14.10 is WARN, which brackets the limit.
    run(s, {
               {"EXT-VOLT? 1", "~01@EXT-VOLT 1 : 1/2 : 5.00 : 5.02 : OK\r\n~01@EXT-VOLT 1 : 2/2 : 3.30 : 3.31 : OK\r\n"},
               {"EXT-VOLT? 3", "~01@EXT-VOLT 3 : 1/4 : 5.00 : 5.60 : WARN\r\n~01@EXT-VOLT 3 : 2/4 : 12.00 : 13.90 : OK\r\n"
                               "~01@EXT-VOLT 3 : 3/4 : 12.00 : 14.10 : WARN\r\n"
                               "~01@EXT-VOLT 3 : 4/4 : 3.30 : 3.30 : WARN\r\n"},
               {"EXT-VOLT? 4", "~01@EXT-VOLT ERR 034\r\n"},
               {"EXT-VOLT? 0", "~01@EXT-VOLT ERR 003\r\n"},
               {"EXT-VOLT? 18", "~01@EXT-VOLT ERR 003\r\n"},
               {"EXT-VOLT? 1X", "~01@EXT-VOLT ERR 001\r\n"},
               {"EXT-VOLT?", "~01@EXT-VOLT ERR 001\r\n"},
               {"HW-TEMP? 205", "~01@HW-TEMP 205,35.50\r\n"},
               {"HW-TEMP? 203", "~01@HW-TEMP ERR 034\r\n"},
               {"HW-TEMP? 201", "~01@HW-TEMP ERR 034\r\n"},
               {"HW-TEMP? 30", "~01@HW-TEMP ERR 003\r\n"},
               {"HW-TEMP? 200", "~01@HW-TEMP ERR 003\r\n"},
               {"HW-TEMP? -1", "~01@HW-TEMP ERR 003\r\n"},
               {"HW-TEMP? 4", "~01@HW-TEMP ERR 034\r\n"},
               {"HW-TEMP? A", "~01@HW-TEMP ERR 001\r\n"},
               {"HW-TEMP? *,1", "~01@HW-TEMP ERR 001\r\n"},
           });
    // The second digit decides the voltage summary and the first the temperature summary. Setting
    // one at a time shows that neither query looks at the other's digit.
    monitor_status("0100000");
    run(s, {{"EXT-VOLT? *", "~01@EXT-VOLT *:WARN\r\n"}, {"HW-TEMP? *", "~01@HW-TEMP *,OK\r\n"}});
    monitor_status("1000000");
    run(s, {{"EXT-VOLT? *", "~01@EXT-VOLT *:OK\r\n"}, {"HW-TEMP? *", "~01@HW-TEMP *,WARN\r\n"}});
    monitor_status(nullptr);
    run(s, {{"EXT-VOLT? *", "~01@EXT-VOLT ERR 034\r\n"}, {"HW-TEMP? *", "~01@HW-TEMP ERR 034\r\n"}});
}

TEST_F(CmdsetDiag, LogTailReadsRotatedFilesOldestFirst)
{
    const std::string log = okltest::path("/nandflash/log/messages");
    // Ages follow the numeric suffix, so .10 is the oldest here, although a text sort would put it
    // between .1 and .2. The .old file carries no number and must not appear in the tail.
    okltest::write_file(log + ".10", "a1\na2\n");
    okltest::write_file(log + ".2", "b1\nb2\n");
    okltest::write_file(log + ".1", "c1\nc2\n");
    okltest::write_file(log + ".0", "d1\nd2\n");
    okltest::write_file(log + ".old", "x1\nx2\n");
    std::string current;
    for (int i = 1; i <= 12; ++i)
        current += "e" + std::to_string(i) + "\n";
    okltest::write_file(log, current);
    Session s(h_);
    // The current file holds 12 lines, so asking for 13 takes exactly one more from the newest
    // rotated file, "d2". The prefix of 14 characters covers the leading line end and three lines
    // of four.
    EXPECT_EQ("\r\nd2\r\ne1\r\ne2\r\n", s.send("#LOG-TAIL? 13\r").substr(0, 14));
    std::string ten = "\r\n";
    for (int i = 3; i <= 12; ++i)
        ten += "e" + std::to_string(i) + "\r\n";
    // Without a count the tail is ten lines: of the twelve in the current file, e3 to e12.
    EXPECT_EQ(ten, s.send("#LOG-TAIL?\r"));
    // More lines are asked for than the 20 in the numbered files and the current one, so the reply
    // starts at the very oldest, "a1".
    EXPECT_EQ("\r\na1\r\na2\r\nb1\r\nb2\r\nc1\r\n", s.send("#LOG-TAIL? 100\r").substr(0, 22));
    EXPECT_EQ("\r\n", s.send("#LOG-TAIL? 0\r"));
    run(s, {
               {"LOG-TAIL? 70000", "~01@LOG-TAIL ERR 003\r\n"},
               {"LOG-TAIL? -1", "~01@LOG-TAIL ERR 003\r\n"},
               {"LOG-TAIL? 5X", "~01@LOG-TAIL ERR 001\r\n"},
           });
    for (const char *f : {".10", ".2", ".1", ".0", ".old", ""})
        unlink((log + f).c_str());
    // With every log file gone the reply is the bare line end, the same as for a count of zero,
    // and not an error.
    EXPECT_EQ("\r\n", s.send("#LOG-TAIL? 3\r"));
}

TEST_F(CmdsetDiag, ClockIsReadAndSet)
{
    Session s(h_);
    const std::string now = s.send("#TIME?\r");
    // The time at the start is unknown, so only the form of the reply is checked.
    EXPECT_TRUE(std::regex_match(now, std::regex("~01@TIME (SUN|MON|TUE|WED|THU|FRI|SAT),\\d\\d-\\d\\d-\\d{4},"
                                                 "\\d\\d:\\d\\d:\\d\\d\r\n")))
        << now;
    const std::string log = okltest::path("/tmp/standin.log");
    // The log may already hold text, so its size is kept and only what the command appends is
    // searched for the hwclock call.
    const size_t before = okltest::read_file(log).size();
    EXPECT_EQ("~01@TIME MON,14-12-2026,23:05:09 \r\n", s.send("#TIME MON,14-12-2026,23:05:09\r"));
    struct rtc_time tm {};
    ASSERT_EQ(0, okl_btool_get_rc(&tm));
    EXPECT_EQ(14, tm.tm_mday);
    // rtc_time counts months from 0 and years from 1900, so December is 11 and 2026 is 126.
    EXPECT_EQ(11, tm.tm_mon);
    EXPECT_EQ(126, tm.tm_year);
    // The clock runs on from the time set: a busy machine may read it seconds later.
    const int set_s = 23 * 3600 + 5 * 60 + 9, read_s = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    // The comparison uses seconds of the day: 23:05:09 is 83109, which leaves 3291 seconds before
    // midnight would break it.
    EXPECT_GE(read_s, set_s);
    EXPECT_LE(read_s, set_s + static_cast<int>(okltest::patient(std::chrono::seconds(10)).count() / 1000));
    EXPECT_NE(std::string::npos, okltest::read_file(log).substr(before).find("hwclock -s"))
        << "the system clock is taken from the hardware clock";
    // The year 4294969322 is 2^32 + 2026 and would pass as 2026 if cut to 32 bits. 31-02 has
    // fields that look valid one by one but names no real day. A missing or surplus part gives 001
    // instead of 003.
    run(s, {
               {"TIME XYZ,14-12-2026,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON;14-12-2026,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON,14-12-2039,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON,14-12-1969,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON,31-02-2026,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON,14-12-2026,25:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME MON,14-12-2026,23:05", "~01@TIME ERR 001\r\n"},
               {"TIME MON,14-12-2026,23:05:09X", "~01@TIME ERR 001\r\n"},
               {"TIME MON,14-12-4294969322,23:05:09", "~01@TIME ERR 003\r\n"},
               {"TIME? 1", "~01@TIME ERR 001\r\n"},
           });
}

TEST_F(CmdsetDiag, DefaultInputs)
{
    const std::string cfg = okltest::path("/nandflash/config/okl_hub.cfg");
    std::string text = "[MATRIX_APP_SYSTEM]\n";
    for (int k = 1; k <= 34; ++k)
        text += outport_line(k);
    okltest::write_file(cfg, text);
    Session s(h_);
    // Events left from before are thrown away, so the next one read belongs to the command under
    // test.
    drain_core();
    EXPECT_EQ("~01@EXT-DEF-VIDIN *,3 \r\n", s.send("#EXT-DEF-VIDIN *,3\r"));
    EXPECT_EQ(sys_event(0x18), core_event());
    std::string all = "~01@EXT-DEF-VIDIN *";
    // Setting all outputs to input 3 passes over output 3, which keeps the 0 written above: an
    // output cannot take the input of its own number. The same pair given singly, "3,3", is
    // refused with 004.
    for (int k = 1; k <= 34; ++k)
        all += k == 3 ? ",0" : ",3";
    EXPECT_EQ(all + "\r\n", s.send("#EXT-DEF-VIDIN? *\r"));
    EXPECT_EQ(all + "\r\n", s.send("#EXT-DEF-VIDIN? -1\r"));
    // The order matters: 5 is read back after it was set to 7. Output 0 is refused with 002 when
    // setting but 003 when asking, and a successful setting has a space before the line end that
    // the query lacks.
    run(s, {
               {"EXT-DEF-VIDIN 5,7", "~01@EXT-DEF-VIDIN 5,7 \r\n"},
               {"EXT-DEF-VIDIN? 5", "~01@EXT-DEF-VIDIN 5,7\r\n"},
               {"EXT-DEF-VIDIN? 3", "~01@EXT-DEF-VIDIN 3,0\r\n"},
               {"EXT-DEF-VIDIN 3,3", "~01@EXT-DEF-VIDIN ERR 004\r\n"},
               {"EXT-DEF-VIDIN 35,1", "~01@EXT-DEF-VIDIN ERR 004\r\n"},
               {"EXT-DEF-VIDIN 0,3", "~01@EXT-DEF-VIDIN ERR 002\r\n"},
               {"EXT-DEF-VIDIN 1,35", "~01@EXT-DEF-VIDIN ERR 003\r\n"},
               {"EXT-DEF-VIDIN 1,-1", "~01@EXT-DEF-VIDIN ERR 003\r\n"},
               {"EXT-DEF-VIDIN 1", "~01@EXT-DEF-VIDIN ERR 001\r\n"},
               {"EXT-DEF-VIDIN 1,2X", "~01@EXT-DEF-VIDIN ERR 001\r\n"},
               {"EXT-DEF-VIDIN? 0", "~01@EXT-DEF-VIDIN ERR 003\r\n"},
               {"EXT-DEF-VIDIN? 35", "~01@EXT-DEF-VIDIN ERR 003\r\n"},
               {"EXT-DEF-VIDIN?", "~01@EXT-DEF-VIDIN ERR 001\r\n"},
               {"EXT-DEF-VIDIN? X", "~01@EXT-DEF-VIDIN ERR 001\r\n"},
           });
    // Without the file the query still answers in its normal form, with -1 as the input.
    unlink(cfg.c_str());
    EXPECT_EQ("~01@EXT-DEF-VIDIN 5,-1\r\n", s.send("#EXT-DEF-VIDIN? 5\r")) << "unreadable default";
}

TEST_F(CmdsetDiag, SerialSpeedIsAnsweredBeforeItIsStored)
{
    Session s(h_);
    const std::string stored = s.send("#BAUD?\r");
    ASSERT_EQ("~01@BAUD ", stored.substr(0, 9)) << stored;
    // The prefix "~01@BAUD " takes 9 characters and the line end 2, hence 11: a 17-character reply
    // leaves the six digits of 115200.
    const std::string rate = stored.substr(9, stored.size() - 11);
    drain_core();
    EXPECT_EQ("~01@BAUD " + rate + "\r\n", s.send("#BAUD " + rate + "\r"));
    EXPECT_EQ("none", core_event(300)) << "no change, no signal";
    // The stored speed is not known beforehand, so the other one is picked to differ from it;
    // otherwise no signal would follow.
    const std::string other = rate == "9600" ? "57600" : "9600";
    EXPECT_EQ("~01@BAUD " + other + "\r\n", s.send("#BAUD " + other + "\r"));
    EXPECT_EQ(sys_event(0x14), core_event());
    EXPECT_EQ("~01@BAUD " + other + "\r\n", s.send("#BAUD?\r"));
    // 4294976896 is 2^32 + 9600, so it would look like a valid speed if cut to 32 bits.
    run(s, {
               {"BAUD 4800", "~01@BAUD ERR 003\r\n"},
               {"BAUD 4294976896", "~01@BAUD ERR 003\r\n"},
               {"BAUD 9600X", "~01@BAUD ERR 001\r\n"},
               {"BAUD", "~01@BAUD ERR 001\r\n"},
               {"BAUD? 1", "~01@BAUD ERR 001\r\n"},
           });
    // The speed found at the start is put back, so the change does not outlast the test.
    s.send("#BAUD " + rate + "\r");
}

TEST_F(CmdsetDiag, DeviceRequestsWelcomeAndFlush)
{
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    Session s(h_);
    okltest::write_file(flag, "0123456789");
    drain_core();
    EXPECT_EQ("", s.send("#RESET\r"));
    EXPECT_EQ("1\n", okltest::read_file(flag)) << "written whole, truncated";
    // These two requests send no reply. Their event starts with the same number as the flag file,
    // 1 or 2, without the process id that sys_event() mixes in.
    EXPECT_EQ("1 1000", core_event());
    EXPECT_EQ("", s.send("#FACTORY\r"));
    EXPECT_EQ("2\n", okltest::read_file(flag));
    EXPECT_EQ("2 1000", core_event());
    // The flag is removed first, so the access check below shows that the two refused commands did
    // not write it.
    unlink(flag.c_str());
    EXPECT_EQ("~01@RESET ERR 001\r\n", s.send("#RESET 1\r"));
    EXPECT_EQ("~01@FACTORY ERR 001\r\n", s.send("#FACTORY 1\r"));
    EXPECT_NE(0, access(flag.c_str(), F_OK));

    const std::string welcome = okltest::path("/tmp/welbroadcast.txt");
    std::string text;
    // A running alphabet makes a lost or repeated piece visible in the comparison. The text comes
    // back as it is, with no "~01@" header.
    for (int i = 0; i < 400; ++i)
        text += static_cast<char>('A' + i % 26);
    text += "\r\n";
    okltest::write_file(welcome, text);
    EXPECT_EQ(text, s.send("#EXT-WELCOME?\r"));
    unlink(welcome.c_str());
    // A missing welcome file gives an empty reply and not an error code.
    EXPECT_EQ("", s.send("#EXT-WELCOME?\r"));
    EXPECT_EQ("~01@EXT-FFLUSH OK\r\n", s.send("#EXT-FFLUSH\r"));
    EXPECT_EQ("~01@EXT-FFLUSH ERR 001\r\n", s.send("#EXT-FFLUSH 1\r"));
}

}  // namespace
