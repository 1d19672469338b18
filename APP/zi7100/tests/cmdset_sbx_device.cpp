// Device and service commands: the front-panel lock and its signal, file download, the
// key test, telnet and the log daemon through their stand-ins, card programming, the web
// security state and password, the configuration-file flag.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

const char kSerial[] = "okl_seriald 40 0 /dev/ttyPSC2 115200";

// The line is given without the leading "#" and the closing carriage return, which run() adds; the
// reply is the complete text, line end included.
struct Case {
    std::string line, reply;
};

void write_script(const std::string &file, const std::string &body)
{
    okltest::write_file(file, "#!/bin/sh\n" + body);
    // The mode is set explicitly because the commands under test execute these files.
    chmod(file.c_str(), 0755);
}

// A child process whose command name is name (a copy of sleep under that name).
pid_t start_named(const std::string &name)
{
    const std::string dir = okltest::path("/tmp/named");
    mkdir(dir.c_str(), 0755);
    // The kernel takes a process's command name from the file that is executed, so sleep is copied
    // under the wanted name; changing argv[0] alone would not be enough.
    const std::string exe = dir + "/" + name;
    {
        // The inner block closes both streams before the fork. Until then data may sit in the
        // buffer, and executing a file still open for writing fails.
        std::ifstream src("/bin/sleep", std::ios::binary);
        std::ofstream dst(exe, std::ios::binary);
        dst << src.rdbuf();
    }
    chmod(exe.c_str(), 0755);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), name.c_str(), "30", static_cast<char *>(nullptr));
        // _exit leaves the child without running the test process's exit handlers or flushing its
        // copied output buffers.
        _exit(127);
    }
    return pid;
}

// Waits for a child; true when SIGKILL ended it within the time.
bool killed(pid_t pid)
{
    // Polls 100 times, 20 ms apart, so it gives up after about two seconds. A child found here has
    // also been reaped, so the caller must not wait for it again.
    for (int i = 0; i < 100; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid)
            return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
        usleep(20000);
    }
    return false;
}

std::string standin_log() { return okltest::read_file(okltest::path("/tmp/standin.log")); }

class CmdsetDevice : public cmdsettest::Chassis {
protected:
    // Hides the base class's set-up so that the core agent opens the library without bringing the
    // cards up.
    static void SetUpTestSuite() { SetUpChassis(false); }
    // Builds the text core_event() returns: the code in the upper 16 bits, the low 16 bits of this
    // process's id below. With process id 4660, code 0 gives "4660 2000" and code 1 gives "70196
    // 2000".
    static std::string sys_event(u32 code) { return std::to_string(code << 16 | (getpid() & 0xFFFF)) + " 2000"; }

    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const Case &c : cases)
            EXPECT_EQ(c.reply, s.send("#" + c.line + "\r")) << c.line;
    }
};

TEST_F(CmdsetDevice, FrontPanelLock)
{
    const std::string lock = okltest::path("/nandflash/config/.okl_lock_fp");
    unlink(lock.c_str());
    Session s(h_);
    // Under this mask a plainly created file would end up as 0600. The 0644 expected below
    // therefore shows that the mode does not depend on the caller's mask.
    const mode_t old = umask(077);
    // Earlier events must go first, or the check below could read one of them instead of the
    // lock's own signal.
    drain_core();
    EXPECT_EQ("~01@LOCK-FP UNLOCK\r\n", s.send("#LOCK-FP?\r")) << "no file is unlocked";
    EXPECT_EQ("~01@LOCK-FP LOCK\r\n", s.send("#LOCK-FP lock\r"));
    umask(old);
    struct stat st {};
    ASSERT_EQ(0, stat(lock.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777) << "a created lock file";
    // The panel reads the file when signalled: the new state is there by then.
    EXPECT_EQ(sys_event(0), core_event());
    EXPECT_EQ("1", okltest::read_file(lock));
    EXPECT_EQ("~01@LOCK-FP 1\r\n", s.send("#LOCK-FP 1\r"));
    // The numeric form is answered with the number, and repeating the current state must stay
    // silent for the 300 ms waited here.
    EXPECT_EQ("none", core_event(300)) << "no change, no signal";
    // The words must match as a whole: LOCKED is accepted and answered as LOCK, while LOCKING, LOC
    // and 1X are refused. The lock stays on throughout, which the UNLOCK step below relies on to
    // see a change.
    run(s, {
               {"LOCK-FP?", "~01@LOCK-FP LOCK\r\n"},
               {"LOCK-FP? 1", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP 2", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP LOCKING", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP UNLOCKX", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP LOC", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP 1X", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP", "~01@LOCK-FP ERR 003\r\n"},
               {"LOCK-FP LOCKED", "~01@LOCK-FP LOCK\r\n"},
           });
    drain_core();
    EXPECT_EQ("~01@LOCK-FP UNLOCK\r\n", s.send("#LOCK-FP UNLOCK\r"));
    EXPECT_EQ(sys_event(0), core_event());
    EXPECT_EQ("0", okltest::read_file(lock));
    EXPECT_EQ("~01@LOCK-FP 0\r\n", s.send("#LOCK-FP 0\r"));
    EXPECT_EQ("~01@LOCK-FP UNLOCK\r\n", s.send("#LOCK-FP?\r"));
    // A lock file that cannot be opened for writing.
    unlink(lock.c_str());
    // A directory in the file's place makes opening for writing fail even for root, whom
    // permission bits would not stop. The query then reports unlocked.
    ASSERT_EQ(0, mkdir(lock.c_str(), 0755));
    EXPECT_EQ("~01@LOCK-FP ERR 012\r\n", s.send("#LOCK-FP 1\r"));
    EXPECT_EQ("~01@LOCK-FP UNLOCK\r\n", s.send("#LOCK-FP?\r"));
    rmdir(lock.c_str());
}

TEST_F(CmdsetDevice, GetStreamsTheFile)
{
    const std::string www = okltest::path("/nandflash/webserver/thttpd/www");
    std::string body;
    // Multiplying by 7 runs through all 256 byte values before repeating, so the download must
    // carry zero bytes and line ends unchanged, and the announced length of 300 must hold.
    for (int i = 0; i < 300; ++i)
        body += static_cast<char>(i * 7);
    okltest::write_file(www + "/configuration.json", body);
    okltest::write_file(www + "/metadata.json", "");
    unlink((www + "/config_log.json").c_str());
    okltest::write_file(okltest::path("/nandflash/log/messages"), "line\n");
    Session s(h_);
    // The name is asked for in upper case and answered in the file's own lower case. The raw bytes
    // stand between the READY and OK lines.
    EXPECT_EQ("~01@GET configuration.json,300 READY\r\n" + body + "~01@GET configuration.json OK\r\n",
              s.send("#GET CONFIGURATION.JSON\r"));
    // The machine number from the request comes back in both lines, as two digits.
    EXPECT_EQ("~05@GET messages,5 READY\r\nline\n~05@GET messages OK\r\n", s.send("#5@GET messages\r"));
    // A name not on offer, a missing name and a path with ".." all give 034. The empty file and
    // the absent one are known names and give 012.
    run(s, {
               {"GET ABC", "~01@GET ERR 034\r\n"},
               {"GET", "~01@GET ERR 034\r\n"},
               {"GET ../CONFIGURATION.JSON", "~01@GET ERR 034\r\n"},
               {"GET METADATA.JSON", "~01@GET ERR 012\r\n"},
               {"GET CONFIG_LOG.JSON", "~01@GET ERR 012\r\n"},
           });
}

TEST_F(CmdsetDevice, DownloadStepsAndWeekdaysAreExported)
{
    void *dl = cmdsettest::Lib::get().dl;
    // These functions are looked up by name and called directly, so the signatures in the casts
    // must match the library's.
    const auto json = reinterpret_cast<int (*)(OBJ_Q7_MSG *)>(dlsym(dl, "okl_cmdset_get_getfile_json"));
    const auto other =
        reinterpret_cast<void (*)(OBJ_Q7_MSG *, const char *, const char *)>(dlsym(dl, "okl_cmdset_get_getfile_other"));
    const auto data = reinterpret_cast<void (*)(OBJ_Q7_MSG *, const char *, long)>(dlsym(dl, "okl_cmdset_get_getfile_data"));
    const auto days = static_cast<const char *const *>(dlsym(dl, "m_okl_cmdset_day_of_week_list"));
    ASSERT_NE(nullptr, json);
    ASSERT_NE(nullptr, other);
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, days);
    const char *const week[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(week[i], days[i]) << i;

    okltest::write_file(okltest::path("/nandflash/log/messages"), "line\n");
    Session s(h_);
    // Makes a command without a download name the session's last one, which the next check depends
    // on.
    ASSERT_EQ("~01@LOCK-FP UNLOCK\r\n", s.send("#LOCK-FP?\r"));
    EXPECT_EQ(1, json(s.msg())) << "no download name in the last command";
    EXPECT_EQ("", s.take());
    other(s.msg(), "messages", "/nandflash/log");
    EXPECT_EQ("~01@GET messages,5 READY\r\nline\n~01@GET messages OK\r\n", s.take());
    // The data step sends raw bytes with no READY or OK line, and only as many as asked for: 3 of
    // the 5 in the file.
    data(s.msg(), "/nandflash/log/messages", 3);
    EXPECT_EQ("lin", s.take());
    other(s.msg(), "none", "/nandflash/log");
    const std::string err = s.take();
    // Only the error code and the absence of a READY line are fixed here, not how the line begins.
    EXPECT_NE(std::string::npos, err.find(" ERR 012\r\n")) << err;
    EXPECT_EQ(std::string::npos, err.find("READY")) << err;
}

TEST_F(CmdsetDevice, KeyTestStopsThePanelOnly)
{
    const std::string flag = okltest::path("/tmp/test_kb.flag");
    unlink(flag.c_str());
    const std::string pad = okltest::path("/nandflash/bin/okl_padcheck");
    unlink(pad.c_str());
    write_script(pad, "echo okl_padcheck \"$@\" >>\"$OKL_ROOT/tmp/padcheck.log\"\n");
    const pid_t panel = start_named("okl_panel");
    const pid_t other = start_named("okl_panelx");
    // Gives the children time to reach execl; before that they still carry the test program's
    // command name.
    usleep(100000);
    Session s(h_);
    // The refused form comes first, while no flag exists, so the next request still has to do the
    // full work.
    EXPECT_EQ("~01@TEST-MODE ERR 001\r\n", s.send("#TEST-MODE 1\r"));
    EXPECT_EQ("~01@TEST-MODE OK\r\n", s.send("#TEST-MODE\r"));
    EXPECT_EQ("test_kb", okltest::read_file(flag));
    EXPECT_TRUE(killed(panel));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(0, kill(other, 0)) << "another program's name only begins alike";
    // The key-test program may finish after the reply, so its log is polled instead of read once.
    EXPECT_TRUE(okltest::eventually(
        [] { return okltest::read_file(okltest::path("/tmp/padcheck.log")) == "okl_padcheck\n"; }));
    // The flag is there: only the answer.
    const pid_t again = start_named("okl_panel");
    EXPECT_EQ("~01@TEST-MODE OK\r\n", s.send("#TEST-MODE\r"));
    EXPECT_EQ(0, kill(again, 0));
    // The first panel was already reaped by killed(); these two are still running and would
    // otherwise last out their 30 seconds.
    for (pid_t p : {other, again}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    unlink(flag.c_str());
}

TEST_F(CmdsetDevice, TelnetAndLogDaemonRequests)
{
    const pid_t telnetd = start_named("telnetd");
    const pid_t near = start_named("telnetd2");
    usleep(100000);
    Session s(h_);
    // The log is shared and only grows, so remembering its size lets the check look at just the
    // lines this command adds.
    const size_t before = standin_log().size();
    EXPECT_EQ("", s.send("#EXT-TELNETD\r")) << "telnetd asks for its own login";
    EXPECT_TRUE(killed(telnetd));
    EXPECT_EQ(0, kill(near, 0));
    kill(near, SIGKILL);
    waitpid(near, nullptr, 0);
    EXPECT_EQ("telnetd\n", standin_log().substr(before));

    const std::string start = "start-stop-daemon -S -b -x /sbin/syslogd -- -n -O /nandflash/log/messages -L";
    const std::string stop_sys = "start-stop-daemon -K --name syslogd";
    const std::string stop_k = "start-stop-daemon -K --name klogd";
    struct LogCase {
        std::string line, reply, argv;
    };
    const std::vector<LogCase> cases = {
        {"EXT-LOG ON", "~01@EXT-LOG " + start + "\r\n", stop_sys + "\n" + stop_k + "\n" + start + "\n"},
        {"EXT-LOG ON,5", "~01@EXT-LOG " + start + " -b5\r\n", stop_sys + "\n" + stop_k + "\n" + start + " -b5\n"},
        {"EXT-LOG ON,5,10.0.0.1:514", "~01@EXT-LOG " + start + " -b5 -R 10.0.0.1:514\r\n",
         stop_sys + "\n" + stop_k + "\n" + start + " -b5 -R 10.0.0.1:514\n"},
        {"EXT-LOG ON,X,10.0.0.1", "~01@EXT-LOG " + start + " -R 10.0.0.1\r\n",
         stop_sys + "\n" + stop_k + "\n" + start + " -R 10.0.0.1\n"},
        {"EXT-LOG ON,2,H;REBOOT", "~01@EXT-LOG " + start + " -b2 -R H;REBOOT\r\n",
         stop_sys + "\n" + stop_k + "\n" + start + " -b2 -R H;REBOOT\n"},
        {"EXT-LOG OFF", "~01@EXT-LOG " + stop_sys + "\r\n", stop_k + "\n" + stop_sys + "\n"},
        {"EXT-LOG MAYBE", "~01@EXT-LOG ERR 003\r\n", ""},
        {"EXT-LOG", "~01@EXT-LOG ERR 003\r\n", ""},
    };
    for (const LogCase &c : cases) {
        const size_t at = standin_log().size();
        EXPECT_EQ(c.reply, s.send("#" + c.line + "\r")) << c.line;
        EXPECT_EQ(c.argv, standin_log().substr(at)) << c.line;
    }
}

TEST_F(CmdsetDevice, CardProgramming)
{
    const std::string start_file = okltest::path("/nandflash/config/okl_flashnet.start.info");
    const std::string tools = okltest::path("/tmp/isp.log");
    for (const char *tool : {"okl_flasher", "okl_flashnet"}) {
        const std::string f = okltest::path(std::string("/nandflash/bin/") + tool);
        unlink(f.c_str());
        write_script(f, std::string("echo ") + tool + " \"$@\" >>\"$OKL_ROOT/tmp/isp.log\"\n");
    }
    unlink(tools.c_str());
    Session s(h_);
    EXPECT_EQ("~01@MODULE-ISP POWERON,* OK\r\n", s.send("#MODULE-ISP POWERON,*\r"));
    EXPECT_EQ("~01@MODULE-ISP POWEROFF,3 OK\r\n", s.send("#MODULE-ISP POWEROFF,3\r"));
    // The star must reach the tool as it is, not expanded to file names. The log is read at once,
    // so the power commands must have finished their tool before they answer.
    EXPECT_EQ("okl_flasher --power on *\nokl_flasher --power off 3\n", okltest::read_file(tools));
    unlink(tools.c_str());
    // Well-formed numbers outside their range give 003, while a wrong field count or a non-number
    // gives 001. Card numbers 0 and 18 are both out of range. 4294967296 is 2 to the 32nd and
    // would become 0 if cut to 32 bits, so it has to be refused at full width.
    run(s, {
               {"MODULE-ISP POWERON,18", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP POWERON,0", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP POWERON,X", "~01@MODULE-ISP ERR 001\r\n"},
               {"MODULE-ISP 3,4800,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 18,115200,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,115200,9,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,115200,8,3,1,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,115200,8,0,3,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,115200,8,0,1,61", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,4294967296,8,0,1,10", "~01@MODULE-ISP ERR 003\r\n"},
               {"MODULE-ISP 3,115200,8,0,1", "~01@MODULE-ISP ERR 001\r\n"},
               {"MODULE-ISP 3,115200,8,0,1,10,1", "~01@MODULE-ISP ERR 001\r\n"},
               {"MODULE-ISP", "~01@MODULE-ISP ERR 001\r\n"},
           });
    EXPECT_NE(0, access(start_file.c_str(), F_OK)) << "nothing written for a refused request";
    std::string expect = "3,115200,8,0,1,10 ";
    // The start file has a fixed size of 128 bytes: the 18 characters of text, closing blank
    // included, then 110 zero bytes.
    expect.resize(128, '\0');
    EXPECT_EQ("~01@MODULE-ISP 3,115200,8,0,1,10 OK\r\n", s.send("#MODULE-ISP 3,115200,8,0,1,10\r"));
    EXPECT_EQ(expect, okltest::read_file(start_file));
    // Unlike the power commands, this tool may still be running when the reply arrives.
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(tools) == "okl_flashnet\n"; }));
    // Leading zeros: the same start file.
    const std::string padded = "0003,0115200,08,00,01," + std::string(100, '0') + "10";
    EXPECT_EQ("~01@MODULE-ISP " + padded + " OK\r\n", s.send("#MODULE-ISP " + padded + "\r"));
    EXPECT_EQ(expect, okltest::read_file(start_file));
    // A start file that cannot be written.
    unlink(start_file.c_str());
    ASSERT_EQ(0, mkdir(start_file.c_str(), 0755));
    EXPECT_EQ("~01@MODULE-ISP ERR 005\r\n", s.send("#MODULE-ISP 3,115200,8,0,1,10\r"));
    rmdir(start_file.c_str());
}

TEST_F(CmdsetDevice, WebSecurityAndPassword)
{
    const std::string sec = okltest::path("/nandflash/webserver/thttpd/bin/security.json");
    Session tcp(h_, "okl_streamd 40 41 10.1.2.3 5000");
    Session udp(h_, "okl_dgramd 40 0 10.1.2.3 50000");
    Session serial(h_, kSerial);
    // Has the serial server's name in a later field while the program is okl_streamd. The password
    // must stay refused, so finding that name somewhere in the connection text is not enough.
    Session fake(h_, "okl_streamd 40 41 okl_seriald 5000");
    unlink(sec.c_str());
    // Without the file both queries give 014, while the configuration-file flag is still answered.
    run(serial, {
                    {"EXT-SECUR?", "~01@EXT-SECUR ERR 014\r\n"},
                    {"EXT-PASSWORD?", "~01@EXT-PASSWORD ERR 014\r\n"},
                    {"EXT-CFGFILE?", "~01@EXT-CFGFILE 1\r\n"},
                    {"EXT-CFGFILE? 1", "~01@EXT-CFGFILE ERR 001\r\n"},
                });
    okltest::write_file(sec, "{\"security\":1,\"password\":\"Secret-42\"}");
    run(serial, {
                    {"EXT-SECUR?", "~01@EXT-SECUR ON\r\n"},
                    {"EXT-SECUR? 1", "~01@EXT-SECUR ERR 001\r\n"},
                    {"EXT-PASSWORD?", "~01@EXT-PASSWORD Secret-42\r\n"},
                    {"EXT-PASSWORD? X", "~01@EXT-PASSWORD ERR 001\r\n"},
                });
    // Over the network the password is nobody's business.
    for (Session *s : {&tcp, &udp, &fake})
        EXPECT_EQ("~01@EXT-PASSWORD ERR 014\r\n", s->send("#EXT-PASSWORD?\r"));
    EXPECT_EQ("~01@EXT-SECUR ON\r\n", tcp.send("#EXT-SECUR?\r"));
    struct File {
        std::string text, secur, password;
    };
    // A password of 31 characters is returned and one of 32 is refused, without affecting the
    // security state. An empty password is answered with a blank, so two blanks follow the command
    // name. In the last case the opening 8 characters and 120 blanks fill 128 bytes, and the
    // "security" key behind them is not found.
    const std::vector<File> files = {
        {"{\"security\":0,\"password\":\"\"}", "~01@EXT-SECUR OFF\r\n", "~01@EXT-PASSWORD  \r\n"},
        {"{\"security\": 1, \"password\": \"" + std::string(31, 'p') + "\"}", "~01@EXT-SECUR ON\r\n",
         "~01@EXT-PASSWORD " + std::string(31, 'p') + "\r\n"},
        {"{\"security\":1,\"password\":\"" + std::string(32, 'p') + "\"}", "~01@EXT-SECUR ON\r\n",
         "~01@EXT-PASSWORD ERR 034\r\n"},
        {"{\"password\":\"abc", "~01@EXT-SECUR ERR 034\r\n", "~01@EXT-PASSWORD ERR 034\r\n"},
        {"{}", "~01@EXT-SECUR ERR 034\r\n", "~01@EXT-PASSWORD ERR 034\r\n"},
        {"{\"pad\":\"" + std::string(120, ' ') + "\",\"security\":1}", "~01@EXT-SECUR ERR 034\r\n",
         "~01@EXT-PASSWORD ERR 034\r\n"},
    };
    for (const File &f : files) {
        // The file changes under an open session, so each query must read it again instead of
        // keeping an earlier value.
        okltest::write_file(sec, f.text);
        EXPECT_EQ(f.secur, serial.send("#EXT-SECUR?\r")) << f.text;
        EXPECT_EQ(f.password, serial.send("#EXT-PASSWORD?\r")) << f.text;
    }
    unlink(sec.c_str());
}

}  // namespace
