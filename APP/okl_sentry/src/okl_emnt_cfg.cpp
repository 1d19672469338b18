// The tuning file: created with the built-in values, read at start and on every change
// the inotify watch reports (one pass of the loop at most later).
#include "okl_emnt_cfg.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "okl_root.h"

// Keeps four tuning values in globals in step with a text file. okl_emnt_emonitor_cfg_init creates
// the file if it is missing, watches it with inotify and reads it; sys_check_emonitor_cfg then
// waits for a change and lets handle_events read it again. Reading goes through okl_emnt_cfg_scan
// and apply, writing through okl_emnt_cfg_text. fd_info carries the descriptors between the calls,
// and its nfds stays 0 until the watch stands.
OKL_EMNT_POLL_FD_INFO_OBJ fd_info = {0, -1, -1};
// These starting values are also what a newly created file is filled with.
int okl_emnt_temp_base_val = 50;
int okl_emnt_temp_retain_time = 10;
int okl_emnt_temp_set_fanlevel_step = 5;
int okl_emnt_variance_threshold = 10;

namespace {

const char kCfgPath[] = "/nandflash/config/temperature_check.cfg";
const char kFormat[] = "temp_base_val=%d\ntemp_retain_time=%d\ntemp_step=%d\nvariance_threshold=%d\n";
// Same names and order as in kFormat; a change to one needs the other, or a file written here
// would not scan.
const char *const kKeys[4] = {"temp_base_val=", "temp_retain_time=", "temp_step=", "variance_threshold="};
constexpr size_t kEventBlock = 65536;

void skip_space(const char *&p, const char *end)
{
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
}

// %d as the format reads it, refusing values beyond int.
bool scan_int(const char *&p, const char *end, int &out)
{
    // Spaces after the equals sign are accepted, so "temp_step= 5" gives 5.
    skip_space(p, end);
    const char *q = p;
    bool neg = false;
    if (q < end && (*q == '+' || *q == '-'))
        neg = *q++ == '-';
    if (q >= end || !std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    long long v = 0;
    for (; q < end && std::isdigit(static_cast<unsigned char>(*q)); ++q) {
        v = v * 10 + (*q - '0');
        // 2147483648 is let through because with a minus sign it is a valid int; the range test
        // below refuses it without one. Stopping here also keeps v from overflowing on long runs
        // of digits.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    out = static_cast<int>(v);
    p = q;
    return true;
}

void apply(const int values[4], int found)
{
    int *targets[4] = {&okl_emnt_temp_base_val, &okl_emnt_temp_retain_time, &okl_emnt_temp_set_fanlevel_step,
                       &okl_emnt_variance_threshold};
    // Only the values found are set: a file that breaks off at its third line still changes the
    // first two.
    for (int i = 0; i < found; ++i)
        *targets[i] = values[i];
}

}  // namespace

int okl_emnt_cfg_scan(const char *text, size_t len, int values[4])
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    const char *end = text + len;
    // Keys must come in this order. Space is skipped before every key but the first, so a leading
    // blank line gives 0. "temp_base_val=50\ntemp_retain_time=x" returns 1, with values[1] left
    // alone.
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            skip_space(p, end);
        const size_t klen = std::strlen(kKeys[i]);
        // The length is tested first so that memcmp stays inside the text, which need not end in a
        // NUL.
        if (static_cast<size_t>(end - p) < klen || std::memcmp(p, kKeys[i], klen) != 0)
            return i;
        p += klen;
        if (!scan_int(p, end, values[i]))
            return i;
    }
    return 4;
}

std::string okl_emnt_cfg_text(int base, int retain, int step, int variance)
{
    char buf[2 * sizeof kFormat + 64];
    std::snprintf(buf, sizeof buf, kFormat, base, retain, step, variance);
    return buf;
}

int sys_read_emonitor_cfg()
{
    const std::string path = okl_root_path(kCfgPath);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open /nandflash/config/temperature_check.cfg err:%s", __func__, strerror(errno));
        return -1;
    }
    // Twice the format's 72 characters is 144; four values of 11 characters make a text of 108 at
    // most. What lies beyond the buffer is not read.
    std::vector<char> buf(2 * (sizeof kFormat - 1));
    ssize_t n;
    do {
        n = read(fd, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        syslog(LOG_ERR, "func=[%s]read /nandflash/config/temperature_check.cfg err:%s", __func__, strerror(errno));
        return -1;
    }
    int values[4] = {0, 0, 0, 0};
    const int found = okl_emnt_cfg_scan(buf.data(), static_cast<size_t>(n), values);
    apply(values, found);
    // An empty file also ends here: nothing is found and the globals stay as they were.
    if (found != 4) {
        syslog(LOG_ERR, "func=[%s]sscanf data err ", __func__);
        return -1;
    }
    syslog(LOG_DEBUG, "func=[%s] %s", __func__, std::string(buf.data(), static_cast<size_t>(n)).c_str());
    return 0;
}

int sys_creat_emonitor_cfg()
{
    const std::string path = okl_root_path(kCfgPath);
    // The file is rewritten in place, which keeps the inode and so the inotify watch on it.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s,errno=%d", __func__, strerror(errno), errno);
        return -1;
    }
    const std::string text = okl_emnt_cfg_text(okl_emnt_temp_base_val, okl_emnt_temp_retain_time,
                                               okl_emnt_temp_set_fanlevel_step, okl_emnt_variance_threshold);
    // Cut to the text: a shorter text must not leave the old tail behind.
    const bool ok = pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                    ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (!ok)
        syslog(LOG_ERR, "func=[%s]lseek  or  write err %s", __func__, strerror(errno));
    close(fd);
    return ok ? 0 : -1;
}

void okl_emnt_emonitor_cfg_init()
{
    const std::string path = okl_root_path(kCfgPath);
    if (access(path.c_str(), F_OK) != 0 && sys_creat_emonitor_cfg() != 0) {
        syslog(LOG_DEBUG, "func=[%s]/nandflash/config/temperature_check.cfg file does not exit!", __func__);
        return;
    }
    // IN_NONBLOCK is needed by handle_events, which reads until EAGAIN; a blocking descriptor
    // would hang it.
    fd_info.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_info.fd < 0) {
        syslog(LOG_ERR, "func=[%s]%s,errno=%d", __func__, strerror(errno), errno);
        return;
    }
    fd_info.watch_fd = inotify_add_watch(fd_info.fd, path.c_str(), IN_MODIFY);
    if (fd_info.watch_fd < 0) {
        syslog(LOG_ERR, "func=[%s]%s,errno=%d", __func__, strerror(errno), errno);
        return;
    }
    // Set only once both descriptors are good; after a failure above, the later polls just wait.
    fd_info.nfds = 1;
    // A file that does not scan is written anew from the globals. apply has already taken its
    // leading good values, so those survive and the rest get the current ones.
    if (sys_read_emonitor_cfg() != 0 && sys_creat_emonitor_cfg() != 0)
        syslog(LOG_DEBUG, "func=[%s]/nandflash/config/temperature_check.cfg file does not exit!", __func__);
}

void handle_events(int fd, int watch, int count, unsigned mask)
{
    (void)watch;
    (void)count;
    std::vector<char> block(kEventBlock);
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // Anything else ends this pass's drain; the next pass polls again.
            if (n < 0)
                syslog(LOG_ERR, "func=[%s]%s,errno=%d", __func__, strerror(errno), errno);
            return;
        }
        size_t off = 0;
        while (off + sizeof(inotify_event) <= static_cast<size_t>(n)) {
            inotify_event ev;
            // Copied out because the char buffer does not promise the alignment of the struct.
            std::memcpy(&ev, block.data() + off, sizeof ev);
            if (ev.mask & mask) {
                // One read per block is enough, however many changes it reports, since it takes
                // the file as it is now.
                sys_read_emonitor_cfg();
                break;
            }
            // Each event is followed by ev.len bytes of name, which must be stepped over to reach
            // the next.
            off += sizeof(inotify_event) + ev.len;
        }
    }
}

void sys_check_emonitor_cfg()
{
    pollfd p{fd_info.fd, POLLIN, 0};
    // With nfds 0 poll ignores p and simply sleeps for the 500 ms, so the call takes its time even
    // without a watch.
    const int rc = poll(&p, static_cast<nfds_t>(fd_info.nfds), 500);
    if (rc < 0) {
        if (errno != EINTR)
            syslog(LOG_ERR, "func=[%s]%s,errno=%d", __func__, strerror(errno), errno);
        return;
    }
    if (rc > 0 && fd_info.nfds > 0 && (p.revents & POLLIN))
        handle_events(fd_info.fd, fd_info.watch_fd, fd_info.nfds, IN_MODIFY);
}

void okl_emnt_emonitor_cfg_close()
{
    if (fd_info.fd >= 0)
        close(fd_info.fd);
    // Closing the inotify descriptor drops its watch as well. The reset makes a second close
    // harmless and leaves later polls idle.
    fd_info = {0, -1, -1};
}
