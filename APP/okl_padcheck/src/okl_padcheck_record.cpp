/* The record file: replaced by rename, so the main application, which reads it every
 * second, never sees it empty or half written. */
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_padcheck.h"
#include "okl_root.h"

// A length of 0 is accepted and leaves an empty record file.
int okl_kbbutton_set_record(const char *text, int len)
{
    if (text == nullptr || len < 0)
        return -1;
    const std::string path = okl_root_path(OKL_PADCHECK_RECORD);
    // The temporary file lies in the same directory, because rename cannot move a file to another
    // file system.
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s error:%s", __func__, tmp.c_str(), strerror(errno));
        return -1;
    }
    size_t off = 0;
    bool ok = true;
    while (off < static_cast<size_t>(len)) {
        const ssize_t n = write(fd, text + off, static_cast<size_t>(len) - off);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure, otherwise the loop could spin forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        off += static_cast<size_t>(n);
    }
    close(fd);
    // The rename comes only after all bytes were written, so on a failure the previous record
    // stays in place and just the temporary file is removed.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        syslog(LOG_ERR, "func=[%s]write %s error:%s", __func__, path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
