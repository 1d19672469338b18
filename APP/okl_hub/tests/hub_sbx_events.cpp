// Events that reach okl_hub's main loop through the real hardware server: port directions
// changed by another program, card network parameters (told at once, or held back while
// the device is busy), the network and preset system codes, the switch-group file, the
// key-test hook and reboot-flag values that must ask for nothing.
#include "hub_sbx_support.h"

#include <sys/wait.h>

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

// What the main loop shows of its work in the stand-ins' files, for time-out messages.
std::string seen(const std::string &fifo)
{
    std::string s;
    for (const std::string &l : fake_lines(root(), fifo))
        s += "  " + l + "\n";
    return s.empty() ? "  (nothing)\n" : s;
}

// A line from a sender other than okl_hub: bare on the serial servers, behind the
// sender's pid (and whatever thread) on the network servers.
bool wait_line_from(long pid, const std::string &line, std::chrono::milliseconds limit = 30s)
{
    const auto &f = fifo_names();
    const std::string head = "$P" + std::to_string(pid) + "T";
    for (size_t i = 0; i < f.size(); ++i) {
        const bool ok = okltest::eventually(
            [&] {
                for (const std::string &l : fake_lines(root(), f[i]))
                    if (i < 2 ? l == line
                              : l.rfind(head, 0) == 0 && l.size() > line.size() &&
                                    l.compare(l.size() - line.size(), line.size(), line) == 0 &&
                                    l.find('#') == l.size() - line.size())
                        return true;
                return false;
            },
            limit);
        if (!ok) {
            ADD_FAILURE() << "waited for \"" << line << "\" from pid " << pid << " at " << f[i] << "; it got:\n"
                          << seen(f[i]);
            return false;
        }
    }
    return true;
}

size_t count_containing(const std::string &fifo, const std::string &part)
{
    size_t n = 0;
    for (const std::string &l : fake_lines(root(), fifo))
        n += l.find(part) != std::string::npos;
    return n;
}

// A text through the command FIFO reaches the servers only in a supervision tick that
// ran to its end: its arrival proves such a tick passed after it was written.
bool tick_marker(const std::string &mark, std::chrono::milliseconds limit = 30s)
{
    if (!write_command_fifo("#" + mark + "\r"))
        return false;
    return wait_fake_line(fifo_names()[0], "#" + mark, limit);
}

std::string ifcfg(const std::string &key)
{
    std::string out;
    okltest::run({"okl_ifcfg", "eth0", key}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

using Events = SharedSystemTest;

// ---- port directions ------------------------------------------------------------------

TEST_F(Events, AVideoInputTurnedOutputHandsItsOutputsToTheirDefaults)
{
    OBJ_OKL_XBAR_HANDLE *h = session_->get();
    // Input 5 (slot 3) feeds output 17; output 17 falls back to input 1.
    std::string cfg = read_file("/nandflash/config/okl_hub.cfg");
    const size_t at = cfg.find("OUTPORT017=");
    ASSERT_NE(std::string::npos, at);
    cfg.replace(at, cfg.find('\n', at) - at, "OUTPORT017=1");
    okltest::write_file(path("/nandflash/config/okl_hub.cfg"), cfg);
    ASSERT_EQ(0, raise_sys_param(24, 0));
    ASSERT_GE(session_->switch_video(5, 17), 0);
    ASSERT_TRUE(okltest::eventually([] { return hub_db_int("select up_pipe_id from tabconnect where type=0 and down_pipe_id=17;") == 5; }, 30s))
        << "okl_hub did not record 5>17";
    hub_db_exec("update tabpipe set output_delay=9 where phy_index=5 and type=0;");

    ASSERT_EQ(0, okl_xbar_set_video_pipe_io(h, 5, em_matrix_out, em_matrix_poweron));
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#vid? 17", 30s)) << seen(fifo_names()[0]);
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#vid? 5", 30s)) << seen(fifo_names()[0]);
    EXPECT_EQ(1, hub_db_int("select up_pipe_id from tabconnect where type=0 and down_pipe_id=17;"));
    EXPECT_TRUE(okltest::eventually([] { return xpt_input(17) == 1; }, 10s)) << "output 17 on " << xpt_input(17);
    EXPECT_EQ(1, hub_db_int("select direction from tabpipe where phy_index=5 and type=0;"));
    EXPECT_EQ(0, hub_db_int("select output_delay from tabpipe where phy_index=5 and type=0;"));

    // Back to an input: the port loses its route; nothing is asked.
    const size_t asked = count_fake_line(fifo_names()[0], "#vid? 5");
    ASSERT_EQ(0, okl_xbar_set_video_pipe_io(h, 5, em_matrix_in, em_matrix_poweron));
    EXPECT_TRUE(okltest::eventually([] { return hub_db_int("select direction from tabpipe where phy_index=5 and type=0;") == 0; }, 30s));
    EXPECT_EQ(0, hub_db_int("select up_pipe_id from tabconnect where type=0 and down_pipe_id=5;"));
    ASSERT_TRUE(tick_marker("DIR-VIDEO-DONE"));
    EXPECT_EQ(asked, count_fake_line(fifo_names()[0], "#vid? 5"));
}

TEST_F(Events, AnAudioInputTurnedOutputClosesItsOutputs)
{
    OBJ_OKL_XBAR_HANDLE *h = session_->get();
    ASSERT_EQ(0, okl_xbar_set_audio_switch(h, 6, 19));
    ASSERT_EQ(0, okl_xbar_stash_audio_switch_data(h, 6, 19));
    ASSERT_GE(okl_xbar_set_audio_switch_done(h), 0);
    ASSERT_TRUE(okltest::eventually([] { return hub_db_int("select up_pipe_id from tabconnect where type=1 and down_pipe_id=19;") == 6; }, 30s))
        << "okl_hub did not record the audio route 6>19";

    ASSERT_EQ(0, okl_xbar_set_audio_pipe_io(h, 6, em_matrix_out));
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#aud? 19", 30s)) << seen(fifo_names()[0]);
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#aud? 6", 30s)) << seen(fifo_names()[0]);
    EXPECT_EQ(0, hub_db_int("select up_pipe_id from tabconnect where type=1 and down_pipe_id=19;"));
    EXPECT_EQ(0, hub_db_int("select up_pipe_id from tabconnect where type=1 and down_pipe_id=6;"));
    EXPECT_EQ(1, hub_db_int("select direction from tabpipe where phy_index=6 and type=1;"));
    EXPECT_EQ(1, hub_db_int("select force_set from tabpipe where phy_index=6 and type=1;"));
    // Video is not touched by an audio direction.
    EXPECT_EQ(0, hub_db_int("select direction from tabpipe where phy_index=6 and type=0;"));

    ASSERT_EQ(0, okl_xbar_set_audio_pipe_io(h, 6, em_matrix_in));
    EXPECT_TRUE(okltest::eventually([] { return hub_db_int("select direction from tabpipe where phy_index=6 and type=1;") == 0; }, 30s));
}

// ---- card network parameters ----------------------------------------------------------

struct CardParamCase {
    unsigned kind;
    std::string line;  // "" when nothing is told
};

TEST_F(Events, CardNetworkParametersAreTold)
{
    // Slot 2 holds the networked input card (TCP 5000, UDP 50000).
    const unsigned pid16 = 4321;
    const CardParamCase cases[] = {
        {1, "#ext-echo-cmd ext-net-mac,2,"},
        {5, "#ext-echo-cmd ext-eth-port,tcp,2, 5000"},
        {6, "#ext-echo-cmd ext-eth-port,udp,2,50000"},
        {2, "#ext-echo-cmd net-config,2,"},
        {7, "#ext-echo-cmd net-config,2,"},
    };
    for (const CardParamCase &c : cases) {
        const size_t before = count_containing(fifo_names()[0], c.line);
        ASSERT_EQ(0, raise_isig(0x4000, (c.kind << 24) | (2u << 16) | pid16));
        EXPECT_TRUE(okltest::eventually([&] { return count_containing(fifo_names()[0], c.line) > before; }, 30s))
            << "kind " << c.kind << ": waited for " << c.line << "; the serial server got:\n" << seen(fifo_names()[0]);
        // The network servers get it behind the sender, so its client is skipped.
        EXPECT_TRUE(okltest::eventually(
            [&] {
                for (const std::string &l : fake_lines(root(), fifo_names()[3]))
                    if (l.rfind("$P4321T", 0) == 0 && l.find(c.line) != std::string::npos)
                        return true;
                return false;
            },
            10s))
            << c.kind;
    }
    // The addresses that net-config tells are the card's, all three.
    for (const std::string &l : fake_lines(root(), fifo_names()[0]))
        if (l.rfind("#ext-echo-cmd net-config,2,", 0) == 0) {
            EXPECT_EQ(9, std::count(l.begin(), l.end(), '.')) << l;
        }
}

TEST_F(Events, CardResetAndUnknownKindsTellNothing)
{
    // The card network notifications the serial server got so far.
    const auto told_net = [] {
        size_t n = 0;
        for (const std::string &l : fake_lines(root(), fifo_names()[0]))
            n += l.rfind("#ext-echo-cmd ", 0) == 0 &&
                 (l.find("net-") != std::string::npos || l.find("eth-port") != std::string::npos);
        return n;
    };
    const size_t told = told_net();
    // Kind 0 rebuilds the slot's segments; a kind past the last selector is refused.
    const std::string before = segment("card_2_cfg.segment");
    ASSERT_EQ(0, raise_isig(0x4000, (0u << 24) | (2u << 16)));
    ASSERT_EQ(0, raise_isig(0x4000, (8u << 24) | (2u << 16)));
    ASSERT_EQ(0, raise_isig(0x4000, (0xFFu << 24) | (2u << 16)));
    ASSERT_EQ(0, raise_isig(0x4000, (1u << 24) | (0u << 16)));
    ASSERT_EQ(0, raise_isig(0x4000, (1u << 24) | (99u << 16)));
    // Events are handled in order: once the alarm's query is out, the five are done.
    ASSERT_EQ(0, raise_isig(0x100, (1u << 24) | (6u << 16)));
    ASSERT_TRUE(wait_fake_line(fifo_names()[0], "#EXT-FAN-LEVEL? 6", 30s)) << seen(fifo_names()[0]);
    EXPECT_EQ(told, told_net()) << seen(fifo_names()[0]);
    EXPECT_EQ(before, segment("card_2_cfg.segment"));
    std::string errs;
    EXPECT_FALSE(parse_json(segment("card_2_cfg.segment"), &errs).isNull()) << errs;
}

TEST_F(Events, CardNetworkNewsWaitsWhileBusyAndComesOutAfter)
{
    const std::string line = "#ext-echo-cmd ext-eth-port,tcp,2, 5000";
    // A session entered packet mode: it holds the device's upload (busy) and says so.
    Session uploader;
    ASSERT_EQ(0, okl_xbar_upload_claim(uploader.get(), 1, 0));
    ASSERT_EQ(0, raise_sys_param(28, 1));
    ASSERT_EQ(0, raise_isig(0x4000, (5u << 24) | (2u << 16) | 777u));
    // While busy the card's news waits in tabECHO.
    ASSERT_TRUE(okltest::eventually([] { return echo_rows() > 0; }, 30s)) << "nothing was held back";
    const size_t before = count_containing(fifo_names()[3], "$P777T");
    EXPECT_EQ(0u, before);
    ASSERT_EQ(0, okl_xbar_upload_release(uploader.get(), 1, 0));
    ASSERT_EQ(0, raise_sys_param(28, 0));
    EXPECT_TRUE(okltest::eventually([&] { return count_containing(fifo_names()[3], "$P777T") > 0; }, 30s))
        << seen(fifo_names()[3]);
    EXPECT_EQ(1u, count_containing(fifo_names()[3], "$P777T"));
    EXPECT_TRUE(any_fake_line_contains(fifo_names()[3], line));
}

// The notice that a session left packet mode gives back no busy state: the one session's
// upload ends with that session, and another may hold the device (another upload, okl_hub
// itself).
TEST_F(Events, PacketModeNoticeLeavesTheDeviceStateToItsHolders)
{
    Session uploader;
    ASSERT_EQ(0, okl_xbar_upload_claim(uploader.get(), 1, 0));
    okltest::Log log;
    ASSERT_EQ(0, raise_sys_param(28, 1));
    ASSERT_EQ(0, raise_sys_param(28, 0, 4242));  // another session's end
    ASSERT_FALSE(log.wait_for("PRTL BUSY flag = 0", 30s).empty());
    EXPECT_EQ(em_matrix_dev_busy, okl_xbar_get_devstat(uploader.get()));
    ASSERT_EQ(0, okl_xbar_upload_release(uploader.get(), 1, 0));
    ASSERT_EQ(0, raise_sys_param(28, 0));
    EXPECT_EQ(em_matrix_dev_normal, okl_xbar_get_devstat(uploader.get()));
}

// ---- system codes ----------------------------------------------------------------------

struct SysCase {
    int code;
    std::string told;      // the notification, from the sender
    std::string followup;  // a query sent afterwards with sender 0 ("" none)
};

TEST_F(Events, NetworkSystemCodesTellTheNewSettings)
{
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "IP", "10.20.30.40"}));
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "MASK", "255.255.0.0"}));
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "GATEWAY", "10.20.0.1"}));
    std::string mac = ifcfg("MAC");
    ASSERT_FALSE(mac.empty());
    std::replace(mac.begin(), mac.end(), ':', '-');
    const std::string cfg = "#ext-echo-cmd net-config,0,10.20.30.40,255.255.0.0,10.20.0.1";
    const SysCase cases[] = {
        {1, cfg, "#net-dhcp? "},
        {2, "#ext-echo-cmd net-mac," + mac, ""},
        {3, cfg, "#net-dhcp? "},
        {4, cfg, ""},
        {5, cfg, ""},
        {8, "#ext-echo-cmd net-dhcp," + ifcfg("DHCP"), "#net-config? 0"},
    };
    int pid = 3000;
    for (const SysCase &c : cases) {
        ++pid;
        const size_t dhcp_q = count_fake_line(fifo_names()[0], "#net-dhcp? ");
        const size_t cfg_q = count_fake_line(fifo_names()[0], "#net-config? 0");
        ASSERT_EQ(0, raise_sys_param(c.code, 0, pid));
        EXPECT_TRUE(wait_line_from(pid, c.told)) << "code " << c.code;
        if (!c.followup.empty()) {
            EXPECT_TRUE(wait_line_from(0, c.followup)) << "code " << c.code;
        }
        ASSERT_TRUE(tick_marker("SYS-" + std::to_string(c.code)));
        // Only the codes that ask for it query the clients.
        EXPECT_EQ(dhcp_q + (c.followup == "#net-dhcp? " ? 1 : 0), count_fake_line(fifo_names()[0], "#net-dhcp? "))
            << c.code;
        EXPECT_EQ(cfg_q + (c.followup == "#net-config? 0" ? 1 : 0), count_fake_line(fifo_names()[0], "#net-config? 0"))
            << c.code;
    }
    EXPECT_TRUE(okltest::eventually(
        [] { return segment("matrix_cfg.segment").find("010.020.030.040") != std::string::npos ||
                    segment("matrix_cfg.segment").find("10.20.30.40") != std::string::npos; },
        10s))
        << segment("matrix_cfg.segment");
}

TEST_F(Events, AStoredPresetIsTold)
{
    ASSERT_GE(session_->switch_video(1, 21), 0);
    ASSERT_TRUE(okltest::eventually([] { return xpt_input(21) == 1; }, 10s));
    hub_db_exec("update tabmacro set used=1 where tab_id=5;");
    ASSERT_EQ(0, raise_sys_param(21, 5, 2222));
    EXPECT_TRUE(wait_line_from(2222, "#ext-echo-cmd prst-sto,5"));
    // Preset numbers outside 1..60 are refused: nothing is told.
    const size_t told = count_containing(fifo_names()[0], "prst-sto");
    ASSERT_EQ(0, raise_sys_param(21, 61, 2222));
    ASSERT_EQ(0, raise_sys_param(21, 0, 2222));
    ASSERT_TRUE(tick_marker("PRESET-DONE"));
    EXPECT_EQ(told, count_containing(fifo_names()[0], "prst-sto"));
}

struct GroupCase {
    int group;  // 0 frees the ports
    std::vector<int32_t> ports;
    std::string line;
};

TEST_F(Events, SwitchGroupChangesRewriteTheGroupFile)
{
    OBJ_OKL_XBAR_HANDLE *h = session_->get();
    const std::string file = "/nandflash/config/matrix_app_switchgroup.cfg";
    ASSERT_NE(std::string::npos, read_file(file).find("G003=")) << read_file(file);
    // The library tells every change (code 26 with the group, 0 for a release).
    const GroupCase cases[] = {
        {3, {17, 19}, "G003=2,17,19"}, {7, {21}, "G007=1,21"}, {9, {23, 24}, "G009=2,23,24"}, {0, {17, 19}, "G003=0"}};
    for (const GroupCase &c : cases) {
        ASSERT_EQ(0, okl_xbar_set_switch_group(h, em_matrix_port_v, c.group, c.ports.data(),
                                               static_cast<int>(c.ports.size())));
        EXPECT_TRUE(okltest::eventually([&] { return read_file(file).find(c.line + "\n") != std::string::npos; }, 30s))
            << "waited for " << c.line << " in:\n" << read_file(file);
    }
    EXPECT_NE(std::string::npos, read_file(file).find("G007=1,21\n")) << read_file(file);
    // A group number past the port count changes nothing.
    const std::string before = read_file(file);
    ASSERT_EQ(0, raise_sys_param(26, 35));
    ASSERT_TRUE(tick_marker("GROUP-BAD"));
    EXPECT_EQ(before, read_file(file));
    const std::vector<int32_t> rest = {21, 23, 24};
    ASSERT_EQ(0, okl_xbar_set_switch_group(h, em_matrix_port_v, 0, rest.data(), 3));
    EXPECT_TRUE(okltest::eventually([&] { return read_file(file).find("G009=0\n") != std::string::npos; }, 30s));
}

// ---- the key-test hook and the reboot flag ----------------------------------------------

TEST_F(Events, AKeyTestTellsEachNewKeyOnceAndHoldsTheTick)
{
    const std::string flag = path("/tmp/test_kb.flag");
    const std::string record = path("/tmp/test_kb.record");
    okltest::write_file(record, "BUTTON: NUM0,DOWN");
    okltest::write_file(flag, "");
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd ext-keybutton,NUM0,DOWN", 30s))
        << seen(fifo_names()[0]);
    // While the test runs the tick ends at the hook: the command FIFO waits.
    ASSERT_TRUE(write_command_fifo("#KBTEST-HELD\r"));
    okltest::write_file(record, "BUTTON: NUM3,DOWN");
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd ext-keybutton,NUM3,DOWN", 30s))
        << seen(fifo_names()[0]);
    EXPECT_EQ(0u, count_fake_line(fifo_names()[0], "#KBTEST-HELD"));
    // A flag without a record holds the tick as well.
    unlink(record.c_str());
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(0u, count_fake_line(fifo_names()[0], "#KBTEST-HELD"));
    // A record that would end the line early and smuggle a command is not passed on.
    okltest::write_file(record, "BUTTON: X\r#RESET");
    std::this_thread::sleep_for(2s);  // a supervision tick or more (no event marks it)
    okltest::write_file(record, "BUTTON: NUM5,DOWN");
    EXPECT_TRUE(wait_own_line_everywhere(hub(), "#ext-echo-cmd ext-keybutton,NUM5,DOWN", 30s));
    EXPECT_EQ(0u, count_fake_line(fifo_names()[0], "#RESET"));
    EXPECT_EQ(0u, count_containing(fifo_names()[0], "ext-keybutton,X"));
    // The same key again after another one is told again; a repeated record is not.
    okltest::write_file(record, "BUTTON: NUM0,DOWN");
    EXPECT_TRUE(okltest::eventually(
        [] { return count_fake_line(fifo_names()[0], "#ext-echo-cmd ext-keybutton,NUM0,DOWN") == 2; }, 30s));
    unlink(flag.c_str());
    EXPECT_TRUE(wait_fake_line(fifo_names()[0], "#KBTEST-HELD", 30s)) << "the tick did not resume";
    EXPECT_EQ(2u, count_fake_line(fifo_names()[0], "#ext-echo-cmd ext-keybutton,NUM0,DOWN"));
    EXPECT_EQ(1u, count_fake_line(fifo_names()[0], "#ext-echo-cmd ext-keybutton,NUM3,DOWN"));
    unlink(record.c_str());
}

TEST_F(Events, RebootFlagValuesOtherThanOneOrTwoAskForNothing)
{
    const std::string flag = path("/tmp/okl_q7_reboot.flag");
    unlink(path("/tmp/test_kb.flag").c_str());  // a key test holds the tick
    const char *values[] = {"3\n", "0\n", "A\n", "-1\n", "", "\n", "12\n", "99999999999\n", "+\n"};
    okltest::Log log;
    int n = 0;
    for (const char *v : values) {
        okltest::write_file(flag, v);
        ASSERT_TRUE(tick_marker("REBOOT-FLAG-" + std::to_string(n++))) << "value \"" << v << "\"";
        ASSERT_TRUE(sys_->hub()->running()) << "value \"" << v << "\"";
    }
    unlink(flag.c_str());
    EXPECT_FALSE(log.contains("Set Parameters to factory"));
    EXPECT_FALSE(log.contains("Nelvor APP other destory"));
}

}  // namespace
