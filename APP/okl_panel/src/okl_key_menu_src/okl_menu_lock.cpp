// The panel lock and its file /nandflash/config/.okl_lock_fp: one character at offset 0,
// "1" locked, "0" unlocked (anything else counts as unlocked). The ASCII protocol reads and
// writes the same file, so it is written in place and never truncated.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "okl_menu_ctl.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_root.h"

namespace {

const char kLockFile[] = "/nandflash/config/.okl_lock_fp";

class LockFile {
public:
    LockFile() : fd_(open(okl_root_path(kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    ~LockFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    bool ok() const { return fd_ >= 0; }
    bool write_state(bool locked) const
    {
        const char c = locked ? '1' : '0';
        return pwrite(fd_, &c, 1, 0) == 1;
    }
    // An empty file reads as unlocked.
    bool read_state() const
    {
        char c = '0';
        if (pread(fd_, &c, 1, 0) != 1)
            c = '0';
        return c == '1';
    }

private:
    int fd_;
};

}  // namespace

void okl_poweron_resetlock(void)
{
    LockFile f;
    if (f.ok())
        f.write_state(false);
}

void okl_update_to_lock(int update_or_press)
{
    LockFile f;
    if (!f.ok())
        return;
    if (update_or_press == OKL_LOCK_TOGGLE) {
        g_okl_lock = !g_okl_lock;
        f.write_state(g_okl_lock != 0);
        okl_xbar_set_inner_signal_lock_fp_opt(pmatrixDllHandle);
    } else if (update_or_press == OKL_LOCK_REREAD) {
        const bool locked = f.read_state();
        if (locked == (g_okl_lock != 0))
            return;
        g_okl_lock = locked;
    }
    okl_video_status_redraw();
    if (g_okl_lock) {
        // Locked: page 22 at once, without a page change event.
        g_okl_menu = menu_lock;
        okl_bdl_menu_showleds(menu_lock, false);
    } else {
        okl_menu_update(menu_vid_display);
    }
}
