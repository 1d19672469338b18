// The installer watch: a tool that announced its start (or that the device's upload names)
// keeps the upload running while its process lives; once it is gone, its upload fails only
// when a probe sent after that is back and the tool's own end did not come before it. The
// upload record shows the failure. Nothing of another tool's announcement, report or probe
// touches the watch of the tool that runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "okl_hub_installer.h"
#include "okl_proc.h"
#include "okl_test_support.h"
#include "okl_xbar_interrupt.h"
#include "temp_root.h"

namespace {

const char kRecord[] = "/nandflash/config/okl_ferry.upfile.infor";
const char kToolLock[] = "/var/run/okl_ferry.pid";

OKL_XBAR_OBJ_SIGNAL_FLAG upload_event(u32 value, u32 pid)
{
    OKL_XBAR_OBJ_SIGNAL_FLAG ev{};
    ev.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    ev.src_parameter = OKL_XBAR_ISIG_PACK(value, em_okl_sys_param_upload_process, pid);
    return ev;
}

// A child that holds the tool's single-instance lock until it is killed.
class LockHolder {
public:
    explicit LockHolder(const std::string &pid_file)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const int fd = open(pid_file.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = 0;
        if (pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1)
            locked_ = true;
        close(ready[0]);
    }
    ~LockHolder() { kill_now(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    bool locked() const { return locked_; }
    pid_t pid() const { return pid_; }
    void kill_now()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// A pid whose process has ended.
pid_t ended_pid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

u64 start_of(pid_t pid)
{
    OKL_PROC_STAT st;
    return okl_proc_stat(pid, &st) ? st.start : 0;
}

// The device's upload handed to the tool pid (start time start).
OBJ_OKL_XBAR_UPLOAD handed_to(pid_t pid, u64 start)
{
    OBJ_OKL_XBAR_UPLOAD u{};
    u.stage = em_okl_xbar_upload_install;
    u.pid = pid;
    u.start = start;
    return u;
}

u32 low16(pid_t pid) { return static_cast<u32>(pid) & 0xFFFFu; }

class InstallerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        okl_hub_installer_reset();
        okl_xbar_irq_open(nullptr);
        okltest::write_file(root_.path(kRecord), std::string(256, 'R'));
    }
    void TearDown() override
    {
        okl_hub_installer_reset();
        okl_xbar_irq_close();
    }
    bool record_exists() const { return access(root_.path(kRecord).c_str(), F_OK) == 0; }
    // The probe with sequence number seq comes back; probes are numbered from 0 after a
    // reset, one each tick of a watch whose tool is gone.
    void probe_back(u32 seq, const OBJ_OKL_XBAR_UPLOAD *hold = nullptr, u32 pid = static_cast<u32>(getpid()))
    {
        const OKL_XBAR_OBJ_SIGNAL_FLAG ev = upload_event(OKL_HUB_INSTALLER_PROBE | seq, pid);
        okl_hub_installer_probe_back(&ev, hold);
    }
    okltest::TempRoot root_;
};

TEST_F(InstallerWatch, OnlyTheOwnProbeIsAProbe)
{
    const u32 own = static_cast<u32>(getpid());
    OKL_XBAR_OBJ_SIGNAL_FLAG ev = upload_event(OKL_HUB_INSTALLER_PROBE | 5, own);
    EXPECT_EQ(1, okl_hub_installer_is_probe(&ev));
    ev = upload_event(OKL_HUB_INSTALLER_PROBE, own + 1);
    EXPECT_EQ(0, okl_hub_installer_is_probe(&ev)) << "another sender";
    ev = upload_event(3, own);
    EXPECT_EQ(0, okl_hub_installer_is_probe(&ev)) << "a failure";
    ev = upload_event(OKL_HUB_INSTALLER_PROBE, own);
    ev.sig_bit_map = OKL_XBAR_ISIG_ALARM;
    EXPECT_EQ(0, okl_hub_installer_is_probe(&ev)) << "another event";
}

TEST_F(InstallerWatch, LiveToolIsWatchedUntilItIsGoneAndItsProbeIsBack)
{
    LockHolder tool(root_.path(kToolLock));
    ASSERT_TRUE(tool.locked());
    EXPECT_EQ(1, okl_hub_installer_started(low16(tool.pid()), nullptr));
    for (int tick = 0; tick < 3; ++tick)
        okl_hub_installer_check(nullptr);
    probe_back(0);
    EXPECT_TRUE(record_exists()) << "a live tool's upload runs on";
    tool.kill_now();
    okl_hub_installer_check(nullptr);  // seen gone: probe 0 goes out
    EXPECT_TRUE(record_exists()) << "failed before its events were through";
    probe_back(0, nullptr, static_cast<u32>(getpid()) + 1);
    EXPECT_TRUE(record_exists()) << "another sender's probe";
    probe_back(0);
    EXPECT_FALSE(record_exists());
    EXPECT_EQ(0, okl_hub_installer_running());
}

// The tool reported its end and exited at once: its exit is seen first, its end comes
// before the probe.
TEST_F(InstallerWatch, EndThatComesBeforeTheProbeIsTheEnd)
{
    const pid_t gone = ended_pid();
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    EXPECT_EQ(1, okl_hub_installer_started(low16(gone), &hold));
    okl_hub_installer_check(&hold);
    EXPECT_EQ(1, okl_hub_installer_ended(low16(gone)));
    probe_back(0, &hold);
    EXPECT_TRUE(record_exists());
}

// The starter announces the tool as soon as it runs, the tool itself once its session is
// open: the second announcement keeps the one watch.
TEST_F(InstallerWatch, ToolAnnouncedTwiceIsWatchedOnce)
{
    LockHolder tool(root_.path(kToolLock));
    ASSERT_TRUE(tool.locked());
    const u32 pid16 = low16(tool.pid());
    EXPECT_EQ(1, okl_hub_installer_started(pid16, nullptr));
    okl_hub_installer_check(nullptr);
    EXPECT_EQ(1, okl_hub_installer_started(pid16, nullptr));
    tool.kill_now();
    okl_hub_installer_check(nullptr);
    probe_back(0);
    EXPECT_FALSE(record_exists());
}

// A starter held up behind the whole run: its announcement comes after the tool's end (the
// tool still exiting, or gone) and must not start a watch that would fail the finished upload.
TEST_F(InstallerWatch, LateAnnouncementOfAnEndedToolStartsNothing)
{
    LockHolder tool(root_.path(kToolLock));
    ASSERT_TRUE(tool.locked());
    const u32 pid16 = low16(tool.pid());
    ASSERT_EQ(1, okl_hub_installer_started(pid16, nullptr));
    EXPECT_EQ(1, okl_hub_installer_ended(pid16));
    EXPECT_EQ(0, okl_hub_installer_started(pid16, nullptr)) << "still exiting";
    tool.kill_now();
    EXPECT_EQ(0, okl_hub_installer_started(pid16, nullptr)) << "gone";
    okl_hub_installer_check(nullptr);
    probe_back(0);
    EXPECT_TRUE(record_exists());
    // The next tool is watched.
    LockHolder next(root_.path(kToolLock));
    ASSERT_TRUE(next.locked());
    EXPECT_EQ(1, okl_hub_installer_started(low16(next.pid()), nullptr));
}

// A tool the upload was handed to that is gone before anyone saw it run: the upload names
// it whole, so its start is watched (and fails) even though it is not running.
TEST_F(InstallerWatch, HandedToolGoneBeforeItsStartWasHandledFails)
{
    const pid_t gone = ended_pid();
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    EXPECT_EQ(1, okl_hub_installer_started(low16(gone), &hold));
    probe_back(0, &hold);
    EXPECT_TRUE(record_exists()) << "no probe was sent yet";
    okl_hub_installer_check(&hold);
    probe_back(0, &hold);
    EXPECT_FALSE(record_exists());
}

// The tick follows the installer the upload names, also when nothing of it was heard.
TEST_F(InstallerWatch, UploadsInstallerIsWatchedWithoutItsAnnouncement)
{
    LockHolder tool(root_.path(kToolLock));
    ASSERT_TRUE(tool.locked());
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(tool.pid(), start_of(tool.pid()));
    okl_hub_installer_check(&hold);
    EXPECT_EQ(1, okl_hub_installer_running());
    tool.kill_now();
    okl_hub_installer_check(&hold);
    probe_back(0, &hold);
    EXPECT_FALSE(record_exists());
}

// Rule: an announcement of a tool that is not running never replaces the watch of a live
// one, whether an upload names it or not.
TEST_F(InstallerWatch, AnnouncementOfAToolNotRunningLeavesTheLiveOnesWatch)
{
    LockHolder live(root_.path(kToolLock));
    ASSERT_TRUE(live.locked());
    ASSERT_EQ(1, okl_hub_installer_started(low16(live.pid()), nullptr));
    const pid_t gone = ended_pid();
    EXPECT_EQ(0, okl_hub_installer_started(low16(gone), nullptr)) << "named by no upload";
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    EXPECT_EQ(0, okl_hub_installer_started(low16(gone), &hold)) << "named by the upload";
    // The live tool is still the one watched: nothing fails while it runs, and its own end
    // ends the watch.
    for (int tick = 0; tick < 3; ++tick)
        okl_hub_installer_check(nullptr);
    probe_back(0);
    EXPECT_TRUE(record_exists());
    EXPECT_EQ(1, okl_hub_installer_running());
    EXPECT_EQ(1, okl_hub_installer_ended(low16(live.pid())));
    EXPECT_EQ(0, okl_hub_installer_running());
}

// Rule: an end or failure report ends only the watch of the tool it came from.
TEST_F(InstallerWatch, EndReportOfAnotherProcessLeavesTheWatch)
{
    LockHolder live(root_.path(kToolLock));
    ASSERT_TRUE(live.locked());
    ASSERT_EQ(1, okl_hub_installer_started(low16(live.pid()), nullptr));
    const u32 other = low16(live.pid()) ^ 0x5A5Au;
    EXPECT_EQ(0, okl_hub_installer_ended(other)) << "a stale report while the tool runs";
    EXPECT_EQ(1, okl_hub_installer_running());
    live.kill_now();
    okl_hub_installer_check(nullptr);
    probe_back(0);
    EXPECT_FALSE(record_exists()) << "the watched tool still fails alone";
}

// Rule: a probe counts only when it was sent after the watched tool was seen gone. The
// probes the watch of an earlier tool sent on its last ticks may still be on their way.
TEST_F(InstallerWatch, ProbeFromBeforeTheToolWasSeenGoneDoesNotCount)
{
    LockHolder first(root_.path(kToolLock));
    ASSERT_TRUE(first.locked());
    ASSERT_EQ(1, okl_hub_installer_started(low16(first.pid()), nullptr));
    first.kill_now();
    okl_hub_installer_check(nullptr);  // probe 0
    okl_hub_installer_check(nullptr);  // probe 1
    probe_back(0);
    ASSERT_FALSE(record_exists());
    okltest::write_file(root_.path(kRecord), std::string(256, 'R'));

    // The next upload's tool; probe 1 of the first one is still on its way.
    const pid_t gone = ended_pid();
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    ASSERT_EQ(1, okl_hub_installer_started(low16(gone), &hold));
    probe_back(1, &hold);
    EXPECT_TRUE(record_exists()) << "not seen gone yet";
    okl_hub_installer_check(&hold);  // seen gone: probe 2
    probe_back(1, &hold);
    EXPECT_TRUE(record_exists()) << "a probe sent before the tool was seen gone";
    probe_back(2, &hold);
    EXPECT_FALSE(record_exists());
}

// Rule: the events limit does not end an upload while the tool's end or a probe waits in
// okl_hub's own event queue (handled one a tick).
TEST_F(InstallerWatch, EventsLimitWaitsForWhatIsQueued)
{
    const pid_t gone = ended_pid();
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    struct Case {
        const char *name;
        OKL_XBAR_OBJ_SIGNAL_FLAG queued;
        bool waits;
    };
    const Case cases[] = {
        {"the tool's end", upload_event(0, low16(gone)), true},
        {"the tool's failure", upload_event(3, low16(gone)), true},
        {"the probe", upload_event(OKL_HUB_INSTALLER_PROBE | 0, static_cast<u32>(getpid())), true},
        {"another tool's end", upload_event(0, low16(gone) ^ 0x5A5Au), false},
        {"a progress line", upload_event(2, low16(gone)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        okl_hub_installer_reset();
        okl_xbar_irq_close();
        okl_xbar_irq_open(nullptr);
        okltest::write_file(root_.path(kRecord), std::string(256, 'R'));
        ASSERT_EQ(1, okl_hub_installer_started(low16(gone), &hold));
        okl_hub_installer_check(&hold);  // seen gone: probe 0
        ASSERT_GT(okl_xbar_irq_enqueue(&c.queued), 0);
        okl_hub_installer_backdate(9000);
        okl_hub_installer_check(&hold);
        EXPECT_EQ(c.waits, record_exists());
    }
}

// Rule: the record of the last ended tool does not make a later tool with the same low pid
// bits be ignored for ever: only that very process (pid and start time) is.
TEST_F(InstallerWatch, LaterToolWithTheSameLowPidBitsIsWatched)
{
    LockHolder tool(root_.path(kToolLock));
    ASSERT_TRUE(tool.locked());
    const pid_t pid = tool.pid();
    const u64 start = start_of(pid);
    ASSERT_EQ(1, okl_hub_installer_started(low16(pid), nullptr));
    ASSERT_EQ(1, okl_hub_installer_ended(low16(pid)));
    tool.kill_now();
    // A later tool given the same pid, gone before it was heard of.
    const OBJ_OKL_XBAR_UPLOAD later = handed_to(pid, start + 1);
    EXPECT_EQ(1, okl_hub_installer_started(low16(pid), &later));
    okl_hub_installer_check(&later);
    probe_back(0, &later);
    EXPECT_FALSE(record_exists());
    // The same process again starts nothing.
    okltest::write_file(root_.path(kRecord), std::string(256, 'R'));
    const OBJ_OKL_XBAR_UPLOAD ended = handed_to(pid, start + 1);
    EXPECT_EQ(0, okl_hub_installer_started(low16(pid), &ended));
}

// An upload another report has ended (a starter's failure, told by its own report) is left
// alone by the watch of its dead tool: the clients hear of the failure once.
TEST_F(InstallerWatch, ToolWhoseUploadIsAlreadyOverEndsQuietly)
{
    const pid_t gone = ended_pid();
    const OBJ_OKL_XBAR_UPLOAD hold = handed_to(gone, 0);
    ASSERT_EQ(1, okl_hub_installer_started(low16(gone), &hold));
    OBJ_OKL_XBAR_UPLOAD failed{};
    failed.stage = em_okl_xbar_upload_failed;
    failed.pid = getpid();
    okl_hub_installer_check(&failed);
    EXPECT_EQ(0, okl_hub_installer_running());
    EXPECT_TRUE(record_exists());
}

}  // namespace
