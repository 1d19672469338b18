// How an upload's installer run ends, through the whole system (hardware server, okl_hub,
// its control servers, okl_ferry started by the protocol library, real clients): a run that
// reports its end ends with its OK line alone; a slow card update keeps the device busy for
// as long as the tool lives; a tool that cannot be started, or is killed before or during
// its card update, ends its upload as a failed one: every client hears the failure notice,
// the upload record goes and every server answers again.
#include <signal.h>
#include <sys/stat.h>

#include <memory>

#include "ferry_sbx_clients.h"

namespace {

using namespace std::chrono_literals;
using namespace hubtest;
using namespace ferrytest;

const char kRecord[] = "/nandflash/config/okl_ferry.upfile.infor";

bool record_exists() { return exists(kRecord); }

pid_t installer() { return find_process({"okl_ferry"}); }

// Replaces the installer by another file (a script); puts the program back when it goes.
class ReplacedInstaller {
public:
    explicit ReplacedInstaller(const std::string &content) : file_(path("/nandflash/bin/okl_ferry"))
    {
        char target[4096];
        const ssize_t n = readlink(file_.c_str(), target, sizeof target - 1);
        if (n > 0)
            target_.assign(target, static_cast<size_t>(n));
        unlink(file_.c_str());
        okltest::write_file(file_, content);
        chmod(file_.c_str(), 0755);
    }
    ~ReplacedInstaller()
    {
        unlink(file_.c_str());
        if (symlink(target_.c_str(), file_.c_str()) != 0)
            ADD_FAILURE() << "okl_ferry not put back";
    }
    bool replaced() const { return !target_.empty(); }

private:
    std::string file_;
    std::string target_;
};

// Slot 2's replies come late while it lives.
class SlowCard {
public:
    SlowCard() { okltest::simctl({"fault", "2", "delay", "400"}, &status_); }
    ~SlowCard() { okltest::simctl({"fault", "2", "clear"}); }
    bool set() const { return status_ == 0; }

private:
    int status_ = -1;
};

class FerryEnds : public TwoClients {
protected:
    bool other_answered_again(std::chrono::milliseconds limit = 10s)
    {
        return answered_again(other(), [&](const std::string &s) { other().send(s); }, limit);
    }
};

TEST_F(FerryEnds, ReportedEndIsTheOnlyEnd)
{
    okltest::Log log;
    const std::string bytes = image(20000);
    ASSERT_TRUE(upload(up(), kSlot2Package, bytes));
    const std::string done = "~01@LOAD " + std::string(kSlot2Package) + "," + std::to_string(bytes.size()) + " OK";
    ASSERT_TRUE(other().expect("~01@LOAD 2,1,1 OK", 120s)) << other().pending();
    ASSERT_TRUE(other().expect(done, 60s)) << other().pending();
    EXPECT_EQ(std::string::npos, other().skipped().find("ERR 003")) << other().skipped();
    // okl_hub took the tool's own end: it no longer watches the tool, whose exit follows.
    EXPECT_FALSE(log.wait_for("reported its end", 10s).empty());
    EXPECT_TRUE(okltest::eventually([] { return installer() < 0; }, 30s));
    EXPECT_TRUE(other_answered_again());
    EXPECT_EQ(0u, count(other().skipped() + other().pending(), "ERR 003"));
    EXPECT_FALSE(log.contains("without reporting its end"));
    // The record is left for the uploader's next handshake.
    up().take(0ms);
    up().send("#\r");
    EXPECT_TRUE(up().expect(kOk, 10s)) << up().pending();
    EXPECT_TRUE(up().expect(done, 10s)) << up().pending();
}

TEST_F(FerryEnds, SlowCardUpdateKeepsTheDeviceBusyForAsLongAsTheToolRuns)
{
    okltest::Log log;
    okltest::Log card_log;
    const std::string bytes = image(20000);
    ASSERT_TRUE(upload(up(), kSlot2Package, bytes));
    ASSERT_FALSE(log.wait_for(kStartHandled, 60s).empty());
    const auto busy_from = std::chrono::steady_clock::now();
    ASSERT_FALSE(card_log.wait_for(kCardUpdateStarts, 60s).empty());
    {
        SlowCard slow;
        ASSERT_TRUE(slow.set());
        // Well past the 10 s after which an ended tool's upload has to be over.
        std::this_thread::sleep_until(busy_from + 12s);
        ASSERT_GT(installer(), 0) << "the update ended before the test could look";
        other().take(0ms);
        other().send(query());
        EXPECT_TRUE(other().expect(kBusy, 10s)) << other().pending();
        srvtest::UdpPeer udp;
        udp.send_to(50000, query());
        EXPECT_TRUE(udp.expect(kBusy, 10s)) << udp.pending();
        EXPECT_FALSE(log.contains("without reporting its end"));
    }
    const std::string done = "~01@LOAD " + std::string(kSlot2Package) + "," + std::to_string(bytes.size()) + " OK";
    EXPECT_TRUE(other().expect(done, 180s)) << other().pending();
    EXPECT_EQ(std::string::npos, other().skipped().find("ERR 003")) << other().skipped();
    EXPECT_TRUE(other_answered_again());
    up().take(0ms);
    up().send("#\r");
    EXPECT_TRUE(up().expect(done, 10s)) << up().pending();
}

TEST_F(FerryEnds, ToolThatCannotBeExecutedEndsTheUploadAsFailed)
{
    // Passes the starter's check but cannot be executed.
    ReplacedInstaller broken("#!/nonexistent/interpreter\n");
    ASSERT_TRUE(broken.replaced());
    ASSERT_TRUE(upload(up(), "FW[IN2_3_1.2.3]_1.XPKA", image(2048)));
    EXPECT_TRUE(up().expect("~01@LOAD ERR 003\r\n", 10s)) << up().pending();
    EXPECT_TRUE(other().expect(kFailNotice, 10s)) << other().pending();
    EXPECT_TRUE(okltest::eventually([] { return !record_exists(); }, 10s));
    EXPECT_TRUE(other_answered_again());
}

// The tool runs but ends before it announces its own start: as it does when it cannot open
// its library session, or when it is killed or crashes that early.
TEST_F(FerryEnds, ToolThatEndsBeforeItsOwnStartEndsTheUploadAsFailed)
{
    const std::string pid_file = path("/tmp/early_installer.pid");
    struct Case {
        const char *name;
        std::string script;
        bool kill;
    };
    const Case cases[] = {
        {"exits at once", "#!/bin/sh\nexit 1\n", false},
        {"killed while it starts", "#!/bin/sh\necho $$ > '" + pid_file + "'\nwhile :; do sleep 0.1; done\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(pid_file.c_str());
        ReplacedInstaller early(c.script);
        ASSERT_TRUE(early.replaced());
        okltest::Log log;
        ASSERT_TRUE(upload(up(), "FW[IN2_3_1.2.3]_1.XPKA", image(2048)));
        if (c.kill) {
            // The device is busy once okl_hub has the start its starter announced.
            ASSERT_FALSE(log.wait_for(kStartHandled, 60s).empty());
            pid_t tool = 0;
            ASSERT_TRUE(okltest::eventually(
                [&] {
                    tool = static_cast<pid_t>(std::atol(okltest::read_file(pid_file).c_str()));
                    return tool > 0;
                },
                60s));
            other().take(0ms);
            other().send(query());
            EXPECT_TRUE(other().expect(kBusy, 10s)) << other().pending();
            ASSERT_EQ(0, kill(tool, SIGKILL));
        }
        EXPECT_TRUE(up().expect(kFailNotice, 10s)) << up().pending();
        EXPECT_TRUE(other().expect(kFailNotice, 10s)) << other().pending();
        EXPECT_TRUE(okltest::eventually([] { return !record_exists(); }, 10s));
        EXPECT_TRUE(other_answered_again());
        // The uploader's next handshake no longer takes the upload for a successful one.
        // (A record left behind is answered right after the handshake, before the query.)
        up().take(0ms);
        up().send("#\r");
        up().send(query());
        ASSERT_TRUE(up().expect("~01@VID ", 10s)) << up().pending();
        EXPECT_NE(std::string::npos, up().skipped().find(kOk)) << up().skipped();
        EXPECT_EQ(std::string::npos, up().skipped().find("LOAD")) << up().skipped();
    }
}

// Killed as the issue found it (in its pause before the boards, the device busy for it), in
// the middle of its card update, which it leaves open, and while a system package's update
// script runs.
TEST_F(FerryEnds, KilledToolEndsItsUploadAsFailed)
{
    // The script runs until the test lets it go.
    const std::string waiting_script =
        "#!/bin/sh\ntouch \"$1/running\"\nwhile [ ! -e \"$1/go\" ]; do sleep 0.1; done\n";
    const std::string system = ferrytest::system_package("/tmp/ferry_stage_ends", waiting_script);
    ASSERT_FALSE(system.empty());
    struct Case {
        const char *name;
        std::string package;
        std::string bytes;
        const char *kill_after;  // a log line, or a file that appears
        bool file;
        bool card_update;
    };
    const Case cases[] = {
        {"before its card update", "FW[IN2_3_1.2.3]_1.XPKA", image(2048), kStartHandled, false, false},
        {"during a system package's script", "SYS_PPC32_1.0.2.XPKB", system, "/tmp/okl_ferry_xpkb/running", true,
         false},
        {"during its card update", kSlot2Package, image(20000), kCardUpdateStarts, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        srvtest::UdpPeer udp;
        srvtest::SerialPeer serial("/dev/client-ttyPSC2");
        ASSERT_TRUE(serial.ok());
        ASSERT_TRUE(greet(udp, [&](const std::string &s) { udp.send_to(50000, s); }));
        ASSERT_TRUE(greet(serial, [&](const std::string &s) { serial.send(s); }));
        okltest::Log log;
        okltest::Log busy_log;
        ASSERT_TRUE(upload(up(), c.package, c.bytes));
        ASSERT_FALSE(busy_log.wait_for(kStartHandled, 60s).empty());
        if (c.file)
            ASSERT_TRUE(okltest::eventually([&] { return exists(c.kill_after); }, 60s));
        else
            ASSERT_FALSE(log.wait_for(c.kill_after, 60s).empty());
        const pid_t tool = installer();
        ASSERT_GT(tool, 0);
        other().take(0ms);
        other().send(query());
        EXPECT_TRUE(other().expect(kBusy, 10s)) << other().pending();
        ASSERT_EQ(0, kill(tool, SIGKILL));
        const auto killed = std::chrono::steady_clock::now();

        EXPECT_TRUE(other().expect(kFailNotice, 10s)) << other().pending();
        EXPECT_TRUE(up().expect(kFailNotice, 10s)) << up().pending();
        EXPECT_TRUE(okltest::eventually([] { return !record_exists(); }, 10s));
        EXPECT_TRUE(other_answered_again());
        EXPECT_LT(std::chrono::steady_clock::now() - killed, okltest::patient(10s));
        EXPECT_TRUE(answered_again(udp, [&](const std::string &s) { udp.send_to(50000, s); }));
        EXPECT_TRUE(answered_again(serial, [&](const std::string &s) { serial.send(s); }));
        if (c.file)
            okltest::write_file(path("/tmp/okl_ferry_xpkb/go"), "");
        if (!c.card_update)
            continue;
        // The card update it left open is over: okl_hub hears route changes again, and the
        // card is no longer taken for one in update.
        const int in = xpt_input(kOut) == 1 ? 2 : 1;
        const std::string route = "VID " + std::to_string(in) + ">" + std::to_string(kOut);
        other().take(0ms);
        up().send("#" + route + "\r");
        EXPECT_TRUE(other().expect("~01@" + route + " \r\n", 10s)) << other().pending();
        Session s;
        ASSERT_NE(nullptr, s.get());
        EXPECT_TRUE(okltest::eventually(
            [&] { return okl_xbar_get_card_infor_workstatus(s.get(), 2) != em_matrix_card_iap; }, 30s));
    }
}

}  // namespace
