// The protocol session through the object's operations: the line parser, addressing,
// '|' splitting, the busy gate, the help lists, the reply forms, idle limits, the
// notification echo and the deferred upload answer of the handshake.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Lib;
using cmdsettest::lines_of;
using cmdsettest::Session;

// This is the full reply to a PROT-VER? line that names no address, so the address field reads 01.
// Tests that send another address spell the reply out instead.
const std::string kProt = "~01@PROT-VER 7100:03.00\r\n";

// The tests in this suite share the library handle h_, and each one opens its own Session on it.
// Parser state therefore starts fresh in every test, while device state set through h_ stays until
// it is set back.
class CmdsetSession : public cmdsettest::Chassis {
protected:
    static void SetUpTestSuite() { SetUpChassis(false); }
};

// One line of input and the exact bytes it must produce. An empty out means that the line must be
// consumed in silence.
struct LineCase {
    const char *name;
    // This is a std::string rather than a C string because one case carries a NUL inside the line,
    // and a plain pointer would end there.
    std::string in;
    std::string out;
};

// The expected strings fix the reply grammar: '~', an address of at least two digits, '@', the
// command word, its result and CR LF. An error that belongs to no known command leaves the word
// out, as in "~01@ ERR 002", while a known command that refuses its parameters is named, as in
// "~01@PROT-VER ERR 001".
TEST_F(CmdsetSession, LinesAnswerByteForByte)
{
    // The wrapping addresses are 4294967297 = 2^32 + 1 and 65537 = 2^16 + 1. Cut to 32 or 16 bits,
    // both would become address 1 and be answered with the version, so ERR 002 shows that the
    // range is checked on the full number. The NUL case gives its length, 14, explicitly: '#',
    // nine characters of the word, the NUL, "XX" and CR.
    const std::vector<LineCase> cases = {
        {"handshake", "#\r", "~01@ OK\r\n"},
        {"handshake with blank", "# \r", "~01@ OK\r\n"},
        {"handshake addressed", "#5@\r", "~05@ OK\r\n"},
        {"lower case", "#prot-ver?\r", kProt},
        {"address 5", "#5@PROT-VER?\r", "~05@PROT-VER 7100:03.00\r\n"},
        {"address 255", "#255@PROT-VER?\r", "~255@PROT-VER 7100:03.00\r\n"},
        {"address 0", "#0@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"address 256", "#256@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"address that wraps to 1", "#4294967297@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"address that wraps in 16 bits", "#65537@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"negative address", "#-5@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"address not a number", "#NAME A@B\r", "~01@ ERR 002\r\n"},
        {"address and nothing of the line runs", "#0@PROT-VER?|PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"unknown word", "#7@X\r", "~07@ ERR 002\r\n"},
        {"two commands", "#PROT-VER?|X\r", kProt + "~01@ ERR 002\r\n"},
        {"'@' anywhere takes the address", "#PROT-VER?|5@X\r", "~01@ ERR 002\r\n"},
        {"two commands addressed", "#9@PROT-VER?|PROT-VER?\r",
         "~09@PROT-VER 7100:03.00\r\n~09@PROT-VER 7100:03.00\r\n"},
        {"empty command after bar", "#PROT-VER?|\r", kProt + "~01@ OK\r\n"},
        {"blank before bar silences the line", "#PROT-VER? |PROT-VER?\r", ""},
        {"blank after word before bar", "#PROT-VER?|PROT-VER? |PROT-VER?\r", kProt},
        {"31-character word", "#" + std::string(31, 'A') + "\r", "~01@ ERR 002\r\n"},
        {"long word cut", "#PROT-VER?" + std::string(40, 'X') + "\r", "~01@ ERR 002\r\n"},
        {"word only matches whole", "#PROT-VER\r", "~01@ ERR 002\r\n"},
        {"parameterless command given one", "#PROT-VER? 1\r", "~01@PROT-VER ERR 001\r\n"},
        {"noise and LF between lines", "xyz\n#PROT-VER?\r\n", kProt},
        {"hash restarts", "#SN#PROT-VER?\r", kProt},
        {"NUL ends the line's text", std::string("#PROT-VER?\0XX\r", 14), kProt},
        {"end row is not a command", "#end_of_list\r", "~01@ ERR 002\r\n"},
        {"help with parameters", "#HELP X\r", "~01@HELP ERR 003\r\n"},
        {"notification", "#ext-echo-cmd vid,1>2\r", "~01@VID 1>2 \r\n"},
        {"notification addressed", "#05@EXT-ECHO-CMD VID,1>2\r", "~05@VID 1>2 \r\n"},
        {"notification without comma", "#EXT-ECHO-CMD HELLO\r", ""},
        {"notification blanks lost", "#ext-echo-cmd name,a b\r", "~01@NAME AB \r\n"},
        {"notification first comma and bang", "#ext-echo-cmd x,1,2!a!b\r", "~01@X 1,2 A!B \r\n"},
        {"notification status word", "#ext-echo-cmd load,5,1,3!ok\r", "~01@LOAD 5,1,3 OK \r\n"},
        {"notification error", "#ext-echo-cmd load,ERR!003\r", "~01@LOAD ERR 003 \r\n"},
    };
    // All cases run through one session in the order listed, so each also checks that the line
    // before it left nothing behind. For example, the address 0 case follows one for address 255
    // and must still be answered as 01.
    Session s(h_);
    for (const auto &c : cases)
        EXPECT_EQ(c.out, s.send(c.in)) << c.name;
    // After the last line the parser must be back in its resting state, with no line half
    // collected and none waiting to be run.
    EXPECT_EQ(0, s.stat());
}

// An overlong line is cut and still run, not refused. The '#' does not count towards the 256
// characters, and the carriage return is still recognised after the surplus has been dropped.
TEST_F(CmdsetSession, LongLineRunsWithItsFirst256Characters)
{
    Session s(h_);
    // "EXT-ECHO-CMD A," is 15 characters: 241 of the B's are kept.
    const std::string reply = s.send("#EXT-ECHO-CMD A," + std::string(300, 'B') + "\r");
    // 15 + 241 = 256 characters are kept. The blank before CR LF belongs to the echo's reply form
    // and is added after the cut text.
    EXPECT_EQ("~01@A " + std::string(241, 'B') + " \r\n", reply);
}

// A block can hold more than one line, but only the first is run. The rest of the block is dropped
// and not queued for later.
TEST_F(CmdsetSession, BlockStopsAtTheFirstCarriageReturn)
{
    Session s(h_);
    EXPECT_EQ(kProt, s.send_block("#PROT-VER?\r#SN?\r"));
    // If "#SN?" had been kept from the block, its answer would show up here in front of the
    // version reply.
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
}

// This drives the object's own calls one byte at a time, to show the states a line passes through:
// stat 0 at rest, 1 while a line is being collected, 2 when it is complete and waiting for
// handle_packs, then 0 again.
TEST_F(CmdsetSession, ObjectOperations)
{
    const Lib &lib = Lib::get();
    EXPECT_EQ(0x00010100u, lib.obj->version);
    Session s(h_);
    const u8 b = '#';
    // Null data, a zero length and a null session handle are each refused with -2. That differs
    // from the -1 further down, which means that the bytes were taken but the line is not
    // finished.
    EXPECT_EQ(-2, lib.obj->unpacks(s.handle(), nullptr, 1));
    EXPECT_EQ(-2, lib.obj->unpacks(s.handle(), &b, 0));
    EXPECT_EQ(-2, lib.obj->unpacks(nullptr, &b, 1));
    // Refused calls must not start a line, even though the byte offered with the null handle was a
    // '#'.
    EXPECT_EQ(0, s.stat());
    EXPECT_EQ(-1, lib.obj->unpacks(s.handle(), &b, 1));
    EXPECT_EQ(1, s.stat());
    const u8 cr = '\r';
    // The carriage return completes the line, so unpacks now gives 0. Nothing has been sent yet,
    // because replies are written only when handle_packs runs.
    EXPECT_EQ(0, lib.obj->unpacks(s.handle(), &cr, 1));
    EXPECT_EQ(2, s.stat());
    // The reply goes out through the write function passed in here. Running the line also takes
    // stat from 2 back to 0, which is what makes the second run below send nothing.
    EXPECT_EQ(0, lib.obj->handle_packs(s.handle(), cmdsettest::capture_write));
    EXPECT_EQ(0, s.stat());
    EXPECT_EQ("~01@ OK\r\n", s.take());
    // A second run without a new line sends nothing.
    lib.obj->handle_packs(s.handle(), cmdsettest::capture_write);
    EXPECT_EQ("", s.take());
    EXPECT_EQ(0, s.mode());
    // Unlike unpacks, stat accepts a null handle and reports it as the resting state.
    EXPECT_EQ(0, lib.obj->stat(nullptr));
}

// While the device state is busy or init, a known command is answered with ERR 006 in place of its
// result. Notifications still pass, and a bare handshake gets no answer at all. The word is looked
// up before the gate is applied, so an unknown one still gives ERR 002.
TEST_F(CmdsetSession, BusyDeviceAnswersOnlyNotifications)
{
    Session s(h_);
    ASSERT_EQ(0, okl_xbar_set_devstat(h_, em_matrix_dev_busy));
    EXPECT_EQ("~01@ ERR 006\r\n", s.send("#PROT-VER?\r"));
    EXPECT_EQ("~03@ ERR 006\r\n", s.send("#3@SN?\r"));
    EXPECT_EQ("", s.send("#\r"));
    EXPECT_EQ("~01@VID 1>2 \r\n", s.send("#EXT-ECHO-CMD VID,1>2\r"));
    // The gate applies to each command between the bars, not to the line as a whole. PROT-VER? is
    // refused, the notification is echoed, and the empty command after the last bar counts as a
    // handshake and stays silent.
    EXPECT_EQ("~01@ ERR 006\r\n~01@VID 3>4 \r\n", s.send("#PROT-VER?|EXT-ECHO-CMD VID,3>4|\r"));
    EXPECT_EQ("~01@ ERR 002\r\n", s.send("#XYZ\r")) << "an unknown word is still unknown";
    ASSERT_EQ(0, okl_xbar_set_devstat(h_, em_matrix_dev_init));
    EXPECT_EQ("~01@ ERR 006\r\n", s.send("#PROT-VER?\r"));
    // The state is held by the shared handle and not by the session, so it has to be set back to
    // normal or later tests would also get ERR 006.
    ASSERT_EQ(0, okl_xbar_set_devstat(h_, em_matrix_dev_normal));
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
}

// Without a library handle there is no device state to ask, and the session treats that as busy.
// Notifications need no device and are answered as before.
TEST_F(CmdsetSession, SessionWithoutLibraryHandleIsBusy)
{
    Session s(nullptr);
    EXPECT_EQ("~01@ ERR 006\r\n", s.send("#PROT-VER?\r"));
    EXPECT_EQ("~01@A B \r\n", s.send("#EXT-ECHO-CMD A,B\r"));
}

// HELP sends one heading, one line for each of the table rows 0 to 95, an empty line and a closing
// hint. That makes 96 + 3 = 99 lines.
TEST_F(CmdsetSession, HelpListsSortedRowsWithTheirTexts)
{
    Session s(h_);
    const std::vector<std::string> lines = lines_of(s.send("#HELP\r"));
    ASSERT_EQ(96u + 3u, lines.size());
    EXPECT_EQ("~01@Device available protocol 7100 commands:", lines.front());
    EXPECT_EQ("", lines[lines.size() - 2]);
    EXPECT_EQ("To get help for command use: HELP", lines.back());
    // This drops the heading in front and the empty line and the hint at the end, so the checks
    // below see command rows only. The hint itself contains the word HELP and would not sort with
    // the rows.
    const std::vector<std::string> rows(lines.begin() + 1, lines.end() - 2);
    EXPECT_EQ(0u, rows.front().rfind("# ", 0));
    char handshake[128];
    // A row without a syntax text has the word padded to 16 columns and the help text padded to
    // 64. A row with one pads the help text to 48 and then adds a tab and "syntax:", as the VID
    // row below does.
    std::snprintf(handshake, sizeof(handshake), "%-16s%-64s", "# ", "Protocol handshaking");
    EXPECT_EQ(handshake, rows.front());
    // The order is by byte value, not by table position. That is why the handshake row comes
    // first: '#' sorts before the letters.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    const auto has = [&](const std::string &line) { return std::find(rows.begin(), rows.end(), line) != rows.end(); };
    char vid[256];
    std::snprintf(vid, sizeof(vid), "%-16s%-48s\tsyntax:%s", "VID ", "Switch video matrix",
                  "<input port id>,<output port id> or *");
    EXPECT_TRUE(has(vid));
    std::snprintf(vid, sizeof(vid), "%-16s%-64s", "PROT-VER? ", "Get device protocol version");
    EXPECT_TRUE(has(vid));
    char lvl[256];
    std::snprintf(lvl, sizeof(lvl), "%-16s%-48s\tsyntax:%s", "AUD-LVL ", "Set volume value for port",
                  "<stage 0=in,1=out>,<port_id [1,34]>,<volume [0,100]>");
    EXPECT_TRUE(has(lvl));
    for (const auto &r : rows)
        EXPECT_EQ(std::string::npos, r.find("HELP ")) << "HELP is row 96: " << r;
    // TEST-MODE is row 95, the last one HELP may show. Together with the check that HELP is
    // absent, it pins both sides of the cut.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("TEST-MODE ", 0) == 0; }));
}

// EXT-HELP lists rows 0 to 145, which gives 146 + 3 lines with the same heading and closing lines
// as HELP. The end_of_list row, number 146, stops the list and must not appear in it.
TEST_F(CmdsetSession, ExtHelpListsEveryCommandRow)
{
    Session s(h_);
    const std::vector<std::string> lines = lines_of(s.send("#EXT-HELP\r"));
    ASSERT_EQ(146u + 3u, lines.size());
    const std::vector<std::string> rows(lines.begin() + 1, lines.end() - 2);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    char mdbg[256];
    std::snprintf(mdbg, sizeof(mdbg), "%-16s%-48s\tsyntax:%s", "MODULE-DBG ", "Oklen DBG command",
                  "<slot_id [1,20]>,<cmd_id>,<cmd_value HEX value>");
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), std::string(mdbg)));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("EXT-ENM-STEP ", 0) == 0; }));
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const std::string &r) { return r.find("end_of_list") != std::string::npos; }));
}

// One expected table row. The handler is kept as a symbol name, so the test can look it up in the
// loaded library and compare addresses without linking against each function.
struct TableRow {
    // Repeats the position in the array, so that a row inserted or moved by mistake in the
    // expected table is noticed.
    int id;
    const char *word;
    const char *handler;
};

// Every row: its number, its word with the one trailing blank, and the exported handler
// that the row must call.
const TableRow kTable[] = {
    {0, "# ", "okl_cmdset_get_ok"},
    {1, "MODEL? ", "okl_cmdset_get_model"},
    {2, "NAME? ", "okl_cmdset_get_name"},
    {3, "NAME ", "okl_cmdset_set_name"},
    {4, "NAME-RST ", "okl_cmdset_set_defname"},
    {5, "BUILD-DATE? ", "okl_cmdset_get_build_date"},
    {6, "VERSION? ", "okl_cmdset_get_version"},
    {7, "PROT-VER? ", "okl_cmdset_get_prot_version"},
    {8, "SN? ", "okl_cmdset_get_sn"},
    {9, "INFO-IO? ", "okl_cmdset_get_info_io"},
    {10, "FPGA-VER? ", "okl_cmdset_get_fpga_ver"},
    {11, "LOG-TAIL? ", "okl_cmdset_get_log_tail"},
    {12, "TIME? ", "okl_cmdset_get_time"},
    {13, "TIME ", "okl_cmdset_set_time"},
    {14, "BAUD ", "okl_cmdset_set_uart_baud"},
    {15, "BAUD? ", "okl_cmdset_get_uart_baud"},
    {16, "RESET ", "okl_cmdset_set_reset"},
    {17, "FACTORY ", "okl_cmdset_set_factory"},
    {18, "NET-GATE? ", "okl_cmdset_get_net_gate"},
    {19, "NET-GATE ", "okl_cmdset_set_net_gate"},
    {20, "NET-MASK? ", "okl_cmdset_get_net_mask"},
    {21, "NET-MASK ", "okl_cmdset_set_net_mask"},
    {22, "NET-IP? ", "okl_cmdset_get_net_ip"},
    {23, "NET-IP ", "okl_cmdset_set_net_ip"},
    {24, "NET-MAC? ", "okl_cmdset_get_net_mac"},
    {25, "ETH-PORT? ", "okl_cmdset_get_eth_port"},
    {26, "ETH-PORT ", "okl_cmdset_set_eth_port"},
    {27, "NET-CONFIG? ", "okl_cmdset_get_net_cfg"},
    {28, "NET-CONFIG ", "okl_cmdset_set_ext_net_cfg"},
    {29, "NET-DHCP? ", "okl_cmdset_get_net_dhcp"},
    {30, "NET-DHCP ", "okl_cmdset_set_net_dhcp"},
    {31, "VID? ", "okl_cmdset_get_vid"},
    {32, "VID ", "okl_cmdset_set_vid"},
    {33, "ROUTE? ", "okl_cmdset_get_route"},
    {34, "ROUTE ", "okl_cmdset_set_route"},
    {35, "AUD? ", "okl_cmdset_get_aud"},
    {36, "AUD ", "okl_cmdset_set_aud"},
    {37, "AV ", "okl_cmdset_set_av"},
    {38, "INFO-PRST? ", "okl_cmdset_get_info_prst"},
    {39, "PRST-AUD? ", "okl_cmdset_get_prst_aud"},
    {40, "PRST-VID? ", "okl_cmdset_get_prst_vid"},
    {41, "PRST-LST? ", "okl_cmdset_get_prst_list"},
    {42, "PRST-RCL ", "okl_cmdset_set_prst_rcl"},
    {43, "PRST-STO ", "okl_cmdset_set_prst_sto"},
    {44, "HDCP-MOD ", "okl_cmdset_set_hdcp_mode"},
    {45, "HDCP-MOD? ", "okl_cmdset_get_hdcp_mode"},
    {46, "HW-TEMP? ", "okl_cmdset_get_ext_temperature"},
    {47, "PORT-DIRECTION? ", "okl_cmdset_get_portdir"},
    {48, "HDCP-STAT? ", "okl_cmdset_get_hdcp_stat"},
    {49, "SIGNAL? ", "okl_cmdset_get_signal"},
    {50, "DISPLAY? ", "okl_cmdset_get_display"},
    {51, "H-PHASE ", "okl_cmdset_set_h_phase"},
    {52, "H-PHASE? ", "okl_cmdset_get_h_phase"},
    {53, "VFRZ ", "okl_cmdset_set_v_frz"},
    {54, "VFRZ? ", "okl_cmdset_get_v_frz"},
    {55, "VID-PATTERN ", "okl_cmdset_set_v_pattern"},
    {56, "VID-PATTERN? ", "okl_cmdset_get_v_pattern"},
    {57, "VID-RES ", "okl_cmdset_set_vid_res"},
    {58, "VID-RES? ", "okl_cmdset_get_vid_res"},
    {59, "DETAIL-TIMING? ", "okl_cmdset_get_detailtiming"},
    {60, "BRIGHTNESS ", "okl_cmdset_set_brightness"},
    {61, "BRIGHTNESS? ", "okl_cmdset_get_brightness"},
    {62, "CONTRAST ", "okl_cmdset_set_contrast"},
    {63, "CONTRAST? ", "okl_cmdset_get_contrast"},
    {64, "AUD-LVL? ", "okl_cmdset_get_audlvl"},
    {65, "AUD-LVL ", "okl_cmdset_set_audlvl"},
    {66, "BALANCE? ", "okl_cmdset_get_balance"},
    {67, "BALANCE ", "okl_cmdset_set_balance"},
    {68, "BASS? ", "okl_cmdset_get_bass"},
    {69, "BASS ", "okl_cmdset_set_bass"},
    {70, "TREBLE? ", "okl_cmdset_get_treble"},
    {71, "TREBLE ", "okl_cmdset_set_treble"},
    {72, "MUTE? ", "okl_cmdset_get_mute"},
    {73, "MUTE ", "okl_cmdset_set_mute"},
    {74, "MIX? ", "okl_cmdset_get_mix"},
    {75, "MIX ", "okl_cmdset_set_mix"},
    {76, "EQ-LVL? ", "okl_cmdset_get_eq_lvl"},
    {77, "EQ-LVL ", "okl_cmdset_set_eq_lvl"},
    {78, "X-MUTE? ", "okl_cmdset_get_xcmd_signal_id"},
    {79, "X-MUTE ", "okl_cmdset_set_xcmd_signal_id"},
    {80, "GEDID ", "okl_cmdset_get_gedid"},
    {81, "CPEDID ", "okl_cmdset_set_cpedid"},
    {82, "LDEDID ", "okl_cmdset_set_ldedid"},
    {83, "EXT-DEF-VIDIN? ", "okl_cmdset_get_def_vidin"},
    {84, "EXT-DEF-VIDIN ", "okl_cmdset_set_def_vidin"},
    {85, "LOAD ", "okl_cmdset_set_load"},
    {86, "LOCK-FP ", "okl_cmdset_set_fp_lock"},
    {87, "LOCK-FP? ", "okl_cmdset_get_fp_lock"},
    {88, "EXT-FAN-LEVEL ", "okl_cmdset_set_fan_level"},
    {89, "EXT-FAN-LEVEL? ", "okl_cmdset_get_fan_level"},
    {90, "MODULE-INFO? ", "okl_cmdset_module_info"},
    {91, "MODULE-TYPE? ", "okl_cmdset_module_type"},
    {92, "MODULE-VER? ", "okl_cmdset_module_ver"},
    {93, "EXT-INFO-IO? ", "okl_cmdset_get_ext_info_io"},
    {94, "GET ", "okl_cmdset_get_getfile"},
    {95, "TEST-MODE ", "okl_cmdset_set_kbtest"},
    {96, "HELP ", "okl_cmdset_get_help"},
    {97, "EXT-HELP ", "okl_cmdset_get_ext_help"},
    {98, "EXT-COMMIT? ", "okl_cmdset_get_ext_commit"},
    {99, "MODULE-FUNC ", "okl_cmdset_set_ext_port_para"},
    {100, "MODULE-FUNC? ", "okl_cmdset_get_ext_port_para"},
    {101, "FCT-MANUFACTURE ", "okl_cmdset_fct_manufacture"},
    {102, "GET-MANUFACTURE? ", "okl_cmdset_get_manufacture"},
    {103, "FCT-SN ", "okl_cmdset_fct_sn"},
    {104, "FCT-MODEL ", "okl_cmdset_fct_model"},
    {105, "FCT-MAC ", "okl_cmdset_set_net_mac"},
    {106, "MODULE-HELP? ", "okl_cmdset_module_help"},
    {107, "EXT-WELCOME? ", "okl_cmdset_ext_welcome"},
    {108, "EXT-FFLUSH ", "okl_cmdset_set_ext_fflush"},
    {109, "EXT-DISPLAY? ", "okl_cmdset_get_extdisplay"},
    {110, "MODULE-DBG ", "okl_cmdset_get_module_dbg"},
    {111, "MODULE-REG? ", "okl_cmdset_get_module_reg"},
    {112, "MODULE-REG ", "okl_cmdset_set_module_reg"},
    {113, "EXT-MODULE-VER? ", "okl_cmdset_get_ext_module_version"},
    {114, "EXT-ECHO-CMD ", "okl_cmdset_echo_command"},
    {115, "EXT-TELNETD ", "okl_cmdset_ext_telnetd"},
    {116, "EXT-PRST-VID ", "okl_cmdset_ext_prst_vid"},
    {117, "EXT-MATRIX-TYPE? ", "okl_cmdset_ext_matrix_type"},
    {118, "EXT-SWITCH-REG? ", "okl_cmdset_ext_switch_reg"},
    {119, "EXT-VOLT? ", "okl_cmdset_get_ext_volt"},
    {120, "EXT-PSU? ", "okl_cmdset_get_ext_psu"},
    {121, "EXT-PSU-BUZZER? ", "okl_cmdset_get_ext_psu_buzzer"},
    {122, "EXT-PSU-BUZZER ", "okl_cmdset_set_ext_psu_buzzer"},
    {123, "EXT-POE? ", "okl_cmdset_get_ext_poe"},
    {124, "EXT-POE ", "okl_cmdset_set_ext_poe"},
    {125, "EXT-NET-MAC? ", "okl_cmdset_get_ext_net_mac"},
    {126, "EXT-FCT-MAC ", "okl_cmdset_set_ext_net_mac"},
    {127, "EXT-ETH-PORT? ", "okl_cmdset_get_ext_eth_port"},
    {128, "EXT-ETH-PORT ", "okl_cmdset_set_ext_eth_port"},
    {129, "EXT-SLOT-VID ", "okl_cmdset_set_ext_slot_vid"},
    {130, "EXT-LOG ", "okl_cmdset_set_ext_log"},
    {131, "MODULE-ISP ", "okl_cmdset_set_fct_isp"},
    {132, "EXT-GVID? ", "okl_cmdset_get_ext_gvid"},
    {133, "EXT-GVID ", "okl_cmdset_set_ext_gvid"},
    {134, "EXT-GROUP? ", "okl_cmdset_get_ext_group"},
    {135, "EXT-GROUP ", "okl_cmdset_set_ext_group"},
    {136, "EXT-PING ", "okl_cmdset_set_ext_ping"},
    {137, "EXT-SECUR? ", "okl_cmdset_get_security"},
    {138, "EXT-PASSWORD? ", "okl_cmdset_get_webpassword"},
    {139, "EXT-AUTO-NETCFG ", "okl_cmdset_force_netcfg"},
    {140, "EXT-CFGFILE? ", "okl_cmdset_get_ext_cfgfile"},
    {141, "MODULE-UART? ", "okl_cmdset_get_module_uart"},
    {142, "EXT-HDCP-MOD? ", "okl_cmdset_get_ext_hdcp_mode"},
    {143, "EXT-HDCP-MOD ", "okl_cmdset_set_ext_hdcp_mode"},
    {144, "EXT-GEDID ", "okl_cmdset_get_ext_gedid"},
    {145, "EXT-ENM-STEP ", "okl_cmdset_set_ext_enm_step"},
    {146, "end_of_list ", "okl_cmdset_no_cmd"},
};

// Compares the library's command table with kTable row by row, by position. A command added to the
// library needs its row at the same index here, and the row counts in this test and in the help
// tests have to follow.
TEST_F(CmdsetSession, TableHasEveryRowInPlace)
{
    const Lib &lib = Lib::get();
    const OKL_STRUCT_Q7_CMD_ARRAY *t = lib.table;
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(147u, sizeof(kTable) / sizeof(kTable[0]));
    for (int r = 0; r < 147; ++r) {
        const TableRow &e = kTable[r];
        // This checks kTable against itself first. It stops the test, because with a shifted
        // expected table each later comparison would fail for the wrong reason.
        ASSERT_EQ(r, e.id) << "the expected table is out of order";
        EXPECT_EQ(r, t[r].cmd_id) << e.word;
        ASSERT_NE(nullptr, t[r].cmdname) << r;
        EXPECT_STREQ(e.word, t[r].cmdname) << r;
        // The handler has to be exported under this name for dlsym to find it. A null result stops
        // the test before the address comparison.
        void *handler = dlsym(lib.dl, e.handler);
        ASSERT_NE(nullptr, handler) << e.handler << " is not exported";
        EXPECT_EQ(handler, reinterpret_cast<void *>(t[r].function_handel)) << r << " " << e.word << " should run " << e.handler;
        // The null checks come before the text checks because the string assertions treat a null
        // pointer as different from "", so EXPECT_STRNE below would pass on a missing help text.
        ASSERT_NE(nullptr, t[r].help_func) << r;
        ASSERT_NE(nullptr, t[r].help_syn) << r;
        // HELP itself (96) and the end row (146) carry empty help texts. Each other row has to say
        // something.
        if (r != 96 && r != 146) {
            EXPECT_STRNE("", t[r].help_func) << r;
        }
    }
    // The help texts that clients rely on, byte for byte.
    struct Help {
        int row;
        const char *func;
        // A null pointer here means that the syntax text is not compared, which is different from
        // "", where the text must be empty.
        const char *syn;
    };
    const Help helps[] = {
        {0, "Protocol handshaking", ""},
        {31, "Get the states for video switcher", "<output port id> or *"},
        {32, "Switch video matrix", "<input port id>,<output port id> or *"},
        {65, "Set volume value for port", "<stage 0=in,1=out>,<port_id [1,34]>,<volume [0,100]>"},
        {78, "Get mute ON/OFF state on a specific signal", nullptr},
        {79, "Get mute ON/OFF state on a specific signal",
         "<IO 0=in,1=out>.ANALOG_AUDIO.<channel [1,34]>.AUDIO.1,<mute_mode 0/OFF, 1/ON>"},
        {96, "", ""},
        {110, "Oklen DBG command", "<slot_id [1,20]>,<cmd_id>,<cmd_value HEX value>"},
        {146, "", ""},
    };
    for (const Help &h : helps) {
        EXPECT_STREQ(h.func, t[h.row].help_func) << h.row;
        if (h.syn != nullptr)
            EXPECT_STREQ(h.syn, t[h.row].help_syn) << h.row;
    }
}

// Uses the real clock: the session gets a limit of 200, and the wait of 400 ms is long enough to
// pass it. The check just before the wait shows that a line still within its limit is left alone.
TEST_F(CmdsetSession, IdleLineTimesOut)
{
    Session s(h_, "okl_streamd 1 2 127.0.0.1 5", 200);
    EXPECT_EQ("", s.send("#VI"));
    EXPECT_EQ(0, s.timeout_check());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The check reports 1 once, sends ERR 008 and drops the half line, so stat returns to 0. A
    // second check finds no open line and reports 0.
    EXPECT_EQ(1, s.timeout_check());
    EXPECT_EQ("~01@ ERR 008\r\n", s.take());
    EXPECT_EQ(0, s.stat());
    EXPECT_EQ(0, s.timeout_check());
    // The "#VI" must be gone completely. The next line is parsed from its own '#'.
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
}

// This session uses the default limit, and age() makes its last byte look older, so no real
// waiting is needed. The steps place the limit between 2900 and 3100.
TEST_F(CmdsetSession, IdleLimitCountsFromTheLastByte)
{
    Session s(h_);
    s.send("#7@PROT");
    s.age(2900);
    EXPECT_EQ(0, s.timeout_check());
    s.send("-VER");  // the limit starts again
    // Counted from the first byte the line would now be 5800 old and timed out. It is not, because
    // "-VER" restarted the count. Another 200 brings the age to 3100 and over the limit.
    s.age(2900);
    EXPECT_EQ(0, s.timeout_check());
    s.age(200);
    EXPECT_EQ(1, s.timeout_check());
    // The unfinished line began with "#7@", but its address is read only when the line is run, so
    // the error still goes out as 01.
    EXPECT_EQ("~01@ ERR 008\r\n", s.take()) << "the reply address is 1 until a line is run";
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
    // The address of the last line run.
    EXPECT_EQ("~04@PROT-VER 7100:03.00\r\n", s.send("#4@PROT-VER?\r"));
    s.send("#PR");
    s.age(3100);
    EXPECT_EQ(1, s.timeout_check());
    // The last line that ran was addressed to 4, and the time-out error reuses that address
    // although "#PR" named none.
    EXPECT_EQ("~04@ ERR 008\r\n", s.take());
}

// A limit of 0 switches the time-out off. Even after an age of 100000 the line stays open, with
// stat still at 1 and waiting for its carriage return.
TEST_F(CmdsetSession, NoBoundaryNoTimeOut)
{
    Session s(h_, "okl_streamd 1 2 127.0.0.1 5", 0);
    s.send("#VI");
    s.age(100000);
    EXPECT_EQ(0, s.timeout_check());
    EXPECT_EQ(1, s.stat());
}

// Eight threads share the library handle, each with its own Session and its own address. A reply
// with a foreign address or mixed text would mean that sessions share parser or reply state.
TEST_F(CmdsetSession, ManySessionsOnThreadsAnswerTheirOwnClients)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock. They are read after
    // all threads have been joined.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Session s(h_);
            // Addresses run from 1 to 8. A single digit lets the expected reply be built with a
            // fixed "~0" in front.
            const std::string addr = std::to_string(t + 1);
            for (int i = 0; i < 50; ++i)
                if (s.send("#" + addr + "@PROT-VER?\r") != "~0" + addr + "@PROT-VER 7100:03.00\r\n")
                    ++bad[static_cast<size_t>(t)];
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(0, bad[static_cast<size_t>(t)]) << t;
}

// ---- the deferred upload answer ---------------------------------------------------------

std::string record_path() { return okltest::path("/nandflash/config/okl_ferry.upfile.infor"); }

// Writes the record that a handshake looks for after an upload. Bytes 0 to 127 hold the LOAD
// parameters and bytes 128 to 255 the text of the connection that made the upload, both padded
// with NULs. A smaller size cuts the file short for the tests of damaged records.
void write_record(const std::string &params, const std::string &clinfo, size_t size = 256)
{
    std::string rec(256, '\0');
    // The copy is limited to 128 bytes so that a long text cannot run into the next block. A text
    // of exactly 128 bytes leaves no NUL behind it, which one of the tests below relies on.
    std::memcpy(&rec[0], params.data(), std::min<size_t>(params.size(), 128));
    std::memcpy(&rec[128], clinfo.data(), std::min<size_t>(clinfo.size(), 128));
    // The cut comes after both blocks are in place. With size 200, 72 bytes of the connection
    // block remain; with 128, none do.
    rec.resize(size);
    okltest::write_file(record_path(), rec);
}

bool record_exists() { return access(record_path().c_str(), F_OK) == 0; }

// A serial connection has no network address to match, so the first handshake from any session
// collects the answer, here one from a network client. The LOAD line follows the handshake's OK
// and carries that handshake's address, 03.
TEST_F(CmdsetSession, SerialUploadIsAnsweredOnAnyFirstHandshake)
{
    write_record("FW.XPKA,2048 ", "okl_seriald 55 0 /dev/ttyPSC2 115200");
    Session s(h_, "okl_streamd 60 61 10.0.0.9 4000");
    EXPECT_EQ("~03@ OK\r\n~03@LOAD FW.XPKA,2048 OK\r\n", s.send("#3@\r"));
    EXPECT_FALSE(record_exists());
    // The record was removed when it was answered, so the upload is reported only once.
    EXPECT_EQ("~01@ OK\r\n", s.send("#\r"));
}

// For an upload over the network the peer's IP address decides who gets the answer. Handshakes
// from other peers get a plain OK and must leave the record for its owner.
TEST_F(CmdsetSession, NetworkUploadIsAnsweredToItsOwnPeerOnly)
{
    write_record("CONFIGURATION.JSON,1234 ", "okl_streamd 55 77 192.168.1.1 5000");
    {
        Session other(h_, "okl_streamd 60 61 192.168.1.10 4000");
        EXPECT_EQ("~01@ OK\r\n", other.send("#\r"));
        Session prefix(h_, "okl_dgramd 60 0 92.168.1.1 4001");
        EXPECT_EQ("~01@ OK\r\n", prefix.send("#\r"));
    }
    EXPECT_TRUE(record_exists());
    // The address matches while the server name and the port differ from the record, so neither of
    // those takes part in the comparison.
    Session peer(h_, "okl_dgramd 60 0 192.168.1.1 4001");
    EXPECT_EQ("~01@ OK\r\n~01@LOAD CONFIGURATION.JSON,1234 OK\r\n", peer.send("#\r"));
    EXPECT_FALSE(record_exists());
}

// A record that cannot be used is deleted at the next handshake and the client sees only the
// normal OK. Left in place, it would be read again at each handshake.
TEST_F(CmdsetSession, BadRecordsAreRemovedSilently)
{
    struct Bad {
        const char *name;
        std::string params, clinfo;
        size_t size;
    };
    const std::vector<Bad> cases = {
        {"short record", "A.XPKA,100 ", "okl_seriald 1 0 /dev/ttyPSC2 9600", 200},
        {"no connection block", "A.XPKA,100 ", "", 128},
        {"empty file", "", "", 0},
        {"foreign server", "A.XPKA,100 ", "okl_other 1 0 1.2.3.4 5", 256},
        {"network record without fourth blank", "A.XPKA,100 ", "okl_streamd 1 2 1.2.3.4", 256},
        {"network record with empty address", "A.XPKA,100 ", "okl_streamd 1 2  5", 256},
    };
    Session s(h_, "okl_streamd 1 2 1.2.3.4 5");
    for (const auto &c : cases) {
        write_record(c.params, c.clinfo, c.size);
        EXPECT_EQ("~01@ OK\r\n", s.send("#\r")) << c.name;
        EXPECT_FALSE(record_exists()) << c.name;
    }
    // A record without any NUL is read as bounded texts.
    write_record(std::string(128, 'P'), "okl_seriald " + std::string(116, 'Q'));
    EXPECT_EQ("~01@ OK\r\n~01@LOAD " + std::string(128, 'P') + "OK\r\n", s.send("#\r"));
    EXPECT_FALSE(record_exists());
}

// Both readers take their values from single characters of a status file. The first gives 0 or 1
// for a position and -1 for anything else; the second fills three values and passes other digits
// through.
TEST_F(CmdsetSession, MonitorStatusReaders)
{
    auto *get = reinterpret_cast<int (*)(int)>(dlsym(Lib::get().dl, "okl_cmdset_get_pemonitor_status"));
    auto *psu = reinterpret_cast<void (*)(int *, int *, int *)>(dlsym(Lib::get().dl, "okl_cmdset_get_pemonitor_status_psu"));
    ASSERT_TRUE(get && psu);
    const std::string file = okltest::path("/tmp/tmp_emonitor_status.cfg");
    // Starts without the file, to show what the readers give when there is none.
    unlink(file.c_str());
    // 9 is none of the expected results, so a value the function failed to set would be noticed.
    int hw = 9, p1 = 9, p2 = 9;
    psu(&hw, &p1, &p2);
    EXPECT_EQ(0, hw);
    EXPECT_EQ(-1, p1);
    EXPECT_EQ(-1, p2);
    EXPECT_EQ(-1, get(0));
    // The positions hold 0,1,2,0,3,0,1. Positions 2 and 4 hold '2' and '3', which are neither 0
    // nor 1, and position 7 is past the end, so all three give -1.
    okltest::write_file(file, "0120301");
    EXPECT_EQ(0, get(0));
    EXPECT_EQ(1, get(1));
    EXPECT_EQ(-1, get(2));
    EXPECT_EQ(0, get(3));
    EXPECT_EQ(-1, get(4));
    EXPECT_EQ(1, get(6));
    EXPECT_EQ(-1, get(7));
    psu(&hw, &p1, &p2);
    EXPECT_EQ(1, hw);
    // The only '3' in the file is at position 4. Here it comes back as 3, while get(4) reports the
    // same character as -1.
    EXPECT_EQ(3, p1);
    EXPECT_EQ(0, p2);
    okltest::write_file(file, "010");
    EXPECT_EQ(-1, get(3)) << "shorter than 4 characters";
    unlink(file.c_str());
}

}  // namespace
