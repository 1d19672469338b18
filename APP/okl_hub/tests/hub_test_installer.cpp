// The installer watch: a tool that announced its start keeps the upload running while its
// process lives; once it is gone, its upload fails only when the watch's probe is back and
// the tool's own end did not come before it. The upload record shows the failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "okl_hub_installer.h"
#include "okl_test_support.h"
#include "okl_xbar_interrupt.h"
#include "temp_root.h"

namespace {

const char kRecord[] = "/nandflash/config/okl_ferry.upfile.infor";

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

class InstallerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        okl_xbar_irq_open(nullptr);
        okltest::write_file(root_.path(kRecord), std::string(256, 'R'));
    }
    void TearDown() override
    {
        okl_hub_installer_ended();
        okl_xbar_irq_close();
    }
    bool record_exists() const { return access(root_.path(kRecord).c_str(), F_OK) == 0; }
    void probe_back(u32 pid)
    {
        const OKL_XBAR_OBJ_SIGNAL_FLAG ev = upload_event(OKL_HUB_INSTALLER_PROBE, pid);
        okl_hub_installer_probe_back(&ev);
    }
    okltest::TempRoot root_;
};

TEST_F(InstallerWatch, OnlyTheOwnProbeIsAProbe)
{
    const u32 own = static_cast<u32>(getpid());
    OKL_XBAR_OBJ_SIGNAL_FLAG ev = upload_event(OKL_HUB_INSTALLER_PROBE, own);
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
    LockHolder tool(root_.path("/var/run/okl_ferry.pid"));
    ASSERT_TRUE(tool.locked());
    okl_hub_installer_started(static_cast<u32>(tool.pid()) & 0xFFFFu);
    for (int tick = 0; tick < 3; ++tick)
        okl_hub_installer_check();
    probe_back(static_cast<u32>(getpid()));
    EXPECT_TRUE(record_exists()) << "a live tool's upload runs on";
    tool.kill_now();
    okl_hub_installer_check();
    EXPECT_TRUE(record_exists()) << "failed before its events were through";
    probe_back(static_cast<u32>(getpid()) + 1);
    EXPECT_TRUE(record_exists()) << "another sender's probe";
    probe_back(static_cast<u32>(getpid()));
    EXPECT_FALSE(record_exists());
}

// The tool reported its end and exited at once: its exit is seen first, its end comes
// before the probe.
TEST_F(InstallerWatch, EndThatComesBeforeTheProbeIsTheEnd)
{
    okl_hub_installer_started(static_cast<u32>(ended_pid()) & 0xFFFFu);
    okl_hub_installer_check();
    okl_hub_installer_ended();
    probe_back(static_cast<u32>(getpid()));
    EXPECT_TRUE(record_exists());
}

// The starter announces the tool as soon as it runs, the tool itself once its session is
// open: the second announcement keeps the one watch.
TEST_F(InstallerWatch, ToolAnnouncedTwiceIsWatchedOnce)
{
    LockHolder tool(root_.path("/var/run/okl_ferry.pid"));
    ASSERT_TRUE(tool.locked());
    const u32 pid16 = static_cast<u32>(tool.pid()) & 0xFFFFu;
    EXPECT_EQ(1, okl_hub_installer_started(pid16));
    okl_hub_installer_check();
    EXPECT_EQ(1, okl_hub_installer_started(pid16));
    tool.kill_now();
    okl_hub_installer_check();
    probe_back(static_cast<u32>(getpid()));
    EXPECT_FALSE(record_exists());
}

// A starter held up behind the whole run: its announcement comes after the tool's end (the
// tool still exiting, or gone) and must not start a watch that would fail the finished upload.
TEST_F(InstallerWatch, LateAnnouncementOfAnEndedToolStartsNothing)
{
    LockHolder tool(root_.path("/var/run/okl_ferry.pid"));
    ASSERT_TRUE(tool.locked());
    const u32 pid16 = static_cast<u32>(tool.pid()) & 0xFFFFu;
    ASSERT_EQ(1, okl_hub_installer_started(pid16));
    okl_hub_installer_ended();
    EXPECT_EQ(0, okl_hub_installer_started(pid16)) << "still exiting";
    tool.kill_now();
    EXPECT_EQ(0, okl_hub_installer_started(pid16)) << "gone";
    okl_hub_installer_check();
    probe_back(static_cast<u32>(getpid()));
    EXPECT_TRUE(record_exists());
    // The next tool is watched.
    LockHolder next(root_.path("/var/run/okl_ferry.pid"));
    ASSERT_TRUE(next.locked());
    EXPECT_EQ(1, okl_hub_installer_started(static_cast<u32>(next.pid()) & 0xFFFFu));
}

TEST_F(InstallerWatch, ToolGoneBeforeItsStartWasHandledFails)
{
    okl_hub_installer_started(static_cast<u32>(ended_pid()) & 0xFFFFu);
    probe_back(static_cast<u32>(getpid()));
    EXPECT_TRUE(record_exists()) << "no probe was sent yet";
    okl_hub_installer_check();
    probe_back(static_cast<u32>(getpid()));
    EXPECT_FALSE(record_exists());
}

}  // namespace
